// Test support: the real telemetry collector (a native program of the host
// build) run from a Windows test under Wine, on the client's fixed port 8081.
// Wine starts native programs but gives no handle to them, so the collector
// runs under /bin/sh, which leaves its pid and exit code in files of a
// folder under /tmp that both sides see (as Z:\tmp\... from Windows).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace telemetry_rig {

using namespace std::chrono_literals;

// Polls `done` every 20 ms until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Whether the client's collector host name leads to this machine; the rig's
// hosts file must map it to a loopback address (127.0.0.1, or one of a test
// worker's own).
bool CollectorHostIsLoopback();
std::string CollectorHostAddress();

// The host build's collector program (a Unix path), and whether it is there.
std::string CollectorProgram();
bool CollectorProgramExists();

class CollectorRig {
 public:
  CollectorRig();
  // Stops a running collector and removes the folder.
  ~CollectorRig();
  CollectorRig(const CollectorRig&) = delete;
  CollectorRig& operator=(const CollectorRig&) = delete;

  // Starts the collector on port 8081 of the address the client's collector
  // host name leads to, with one of its answer modes (ok, reject, close,
  // garbage, hang, refuse), and waits until it listens. Every start keeps the
  // same event file. False when it did not come up.
  bool Start(const std::string& mode, const std::string& extra_options = {});
  // Ends it (SIGTERM) and waits for its exit.
  bool Stop();
  bool running() const { return running_; }

  // The stored events, one JSON object each (app_key, event_code, params,
  // deliveries, ...), in arrival order.
  std::vector<nlohmann::json> Events();
  // What the collector printed about each connection.
  std::string Log() const;

 private:
  bool RunShell(const std::string& script);
  std::string Unix(const std::string& name) const { return unix_folder_ + "/" + name; }
  std::wstring Dos(const std::string& name) const;

  std::string unix_folder_;
  std::wstring dos_folder_;
  int runs_ = 0;
  bool running_ = false;
};

// Waits (up to |timeout|) until the collector has stored |count| events of
// |app_key| after its first |seen| events, and gives those of |app_key| in
// the order the client raised them (their "seq" parameter); |seen| then moves
// past every event stored so far, so the next call sees only newer ones.
std::vector<nlohmann::json> NextEventsOf(CollectorRig& collector, const std::string& app_key, size_t& seen,
                                         size_t count, std::chrono::milliseconds timeout);

// A temporary folder under the rig's Wine prefix, removed afterwards.
class TempDir {
 public:
  // Who may still hold files of the folder when it goes: a process that is
  // ending (waited for), or this process itself until it ends, as this
  // process's telemetry client holds its store (late events still go
  // there after its shutdown): what it holds stays, and nothing waits for
  // a release that comes only with the process's end.
  enum class Holder { kEndingProcess, kThisProcess };
  explicit TempDir(Holder holder = Holder::kEndingProcess);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::string utf8() const;

 private:
  std::wstring path_;
  Holder holder_;
};

// Full Windows path of a program of this folder's build.
std::wstring RigProgram(const std::wstring& file_name);

}  // namespace telemetry_rig
