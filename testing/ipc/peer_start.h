// What the IPC rig's peer programs share around their own work: reading
// their "--key value" arguments, and taking part in IPC as a client type of
// the product from the ready signal to the quit signal.
#pragma once

#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "ipc/ipc_manager.h"
#include "testing/ipc/child_process.h"

namespace ipc_testing {

using PeerArgs = std::map<std::string, std::string>;

// A key without a value (the next word is a key too, or there is none)
// holds "1"; words that are no keys are passed over.
inline PeerArgs ParsePeerArgs(int argc, char** argv) {
  PeerArgs args;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key.rfind("--", 0) != 0) continue;
    key = key.substr(2);
    args[key] = (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) ? argv[++i] : "1";
  }
  return args;
}

inline bool HasPeerArgs(const PeerArgs& args, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!args.count(key)) return false;
  }
  return true;
}

// Runs the IPC manager as `type` with the handlers registered so far: tells
// the test through `ready` once it listens, and stops when `quit` is set (a
// test that died is given up after two minutes).
inline void ServeUntilQuit(ipc::ClientType type, NamedEvent& ready, NamedEvent& quit) {
  auto& manager = ipc::IpcManager::Instance();
  manager.Init(type);
  ready.Set();
  quit.Wait(120000);
  manager.Uninit();
}

}  // namespace ipc_testing
