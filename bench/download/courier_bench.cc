// Times one download by the downloader:
//   courier_bench URL TARGET THREADS [SLICES]
// With SLICES the file is cut into that many equal slices (one long request
// per connection); without it the installer's own slicing applies. Prints
// "<result> <bytes> <seconds> <md5>": the file's MD5 as the installer takes it
// after a download (the one the downloader computed while writing the file,
// else a pass over the file), within the seconds. With COURIER_BENCH_LOG set,
// the download log goes to stderr, each line with its time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/folder.h"
#include "downloader/courier.h"
#include "downloader/file_hash.h"
#include "downloader/file_util.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: courier_bench URL TARGET THREADS [SLICES]\n");
    return 2;
  }
  courier::Courier courier;
  courier.setThreadNum(std::atoi(argv[3]));
  if (argc == 5) {
    courier.options().slice_policy = courier::FixedCount;
    courier.options().slice_policy_value = std::atoll(argv[4]);
  }
  // The downloader's own log, each line with its time, for a look at a slow
  // or failed run.
  const auto start = std::chrono::steady_clock::now();
  if (std::getenv("COURIER_BENCH_LOG") != nullptr) {
    courier.options().verbose_functor = [start](const std::string& line) {
      const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "%9.3f %s", at, line.c_str());
    };
  }
  // The target's folder, held as the installer holds the archive folder.
  const std::string target = argv[2];
  const size_t slash = target.find_last_of("\\/");
  const std::wstring folder = courier::Utf8ToWide(target.substr(0, slash));
  const base::Folder held = base::HoldFolder(base::VolumeRootOf(folder), folder);
  const courier::Result result = courier.start(argv[1], held, target.substr(slash + 1), nullptr, nullptr,
      nullptr).get();
  std::string md5 = courier.deliveredMd5(argv[2]);
  if (result == courier::SUCCESSED && md5.empty()) courier::FileMd5(argv[2], nullptr, &md5);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long long bytes = 0;
  if (courier::UniqueFile f = courier::OpenFileUtf8(argv[2], "rb")) {
    _fseeki64(f.get(), 0, SEEK_END);
    bytes = _ftelli64(f.get());
  }
  std::printf("%d %lld %.3f %s\n", static_cast<int>(result), bytes, seconds, md5.empty() ? "-" : md5.c_str());
  return result == courier::SUCCESSED ? 0 : 1;
}
