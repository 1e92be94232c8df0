// What the installer's tests read back: the product log of one test
// (base/tests/product_log_capture.h), files a started program writes, the
// packets a peer records, a recorded command line.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/scoped_handle.h"
#include "base/tests/product_log_capture.h"

namespace install_testing {

using base::testing::LogCapture;

// Waits up to `ms` for a file to be there whole and returns its bytes (empty
// when it never was). A file that exists is not yet whole: its writer may
// create it some time before it writes, and a program that moves a finished
// file into place holds it open a moment after the move. So the file is read
// only once nobody else holds it open to change, move or delete it.
inline std::string WaitForFile(const std::wstring& path, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    // Shared for reading only: the open fails while such a handle is open.
    base::ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      std::string bytes;
      char buffer[4096];
      DWORD read = 0;
      while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
      return bytes;
    }
    if (GetTickCount64() >= deadline) return {};
    Sleep(50);
  }
}

// The packets a rig peer recorded (one JSON line each) that this process
// sent: other tests may send to the same client type meanwhile.
inline std::vector<nlohmann::json> OwnPackets(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::vector<nlohmann::json> packets;
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json packet = nlohmann::json::parse(line, nullptr, false);
    if (packet.is_object() && packet.value("from_process_id", uint64_t{0}) == GetCurrentProcessId()) {
      packets.push_back(packet);
    }
  }
  return packets;
}

// Waits up to `ms` until the peer recorded `count` packets of this process.
inline std::vector<nlohmann::json> WaitForOwnPackets(const std::wstring& path, size_t count, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  std::vector<nlohmann::json> packets = OwnPackets(path);
  while (packets.size() < count && GetTickCount64() < deadline) {
    Sleep(50);
    packets = OwnPackets(path);
  }
  return packets;
}

// The arguments of a recorded command line: what follows the program name
// (quoted or not), without the blanks around it.
inline std::string ArgumentsOf(const std::string& command_line) {
  size_t at = 0;
  if (!command_line.empty() && command_line[0] == '"') {
    at = command_line.find('"', 1);
    at = at == std::string::npos ? command_line.size() : at + 1;
  } else {
    at = command_line.find(' ');
    if (at == std::string::npos) at = command_line.size();
  }
  std::string rest = command_line.substr(at);
  const size_t first = rest.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = rest.find_last_not_of(' ');
  return rest.substr(first, last - first + 1);
}

}  // namespace install_testing
