// A download in a process of its own, for tests that kill it mid-way:
//   courier_child URL TARGET THREADS SLICE_SIZE
// Exits with the run's result code.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/folder.h"
#include "downloader/courier.h"
#include "downloader/file_util.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: courier_child URL TARGET THREADS SLICE_SIZE\n");
    return 100;
  }
  courier::Courier courier;
  courier.setThreadNum(std::atoi(argv[3]));
  courier.options().slice_policy = courier::FixedSize;
  courier.options().slice_policy_value = std::atoll(argv[4]);
  // The target's folder, held as the installer holds the archive folder.
  const std::string target = argv[2];
  const size_t slash = target.find_last_of("\\/");
  const std::wstring folder = courier::Utf8ToWide(target.substr(0, slash));
  const base::Folder held = base::HoldFolder(base::VolumeRootOf(folder), folder);
  auto run = courier.start(argv[1], held, target.substr(slash + 1), nullptr, nullptr, nullptr);
  return static_cast<int>(run.get());
}
