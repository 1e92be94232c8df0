// Extracts one archive with the product's archive layer and prints, on one
// line, the milliseconds each in-process part took: loading the engine
// library, the extraction itself, and freeing the library:
//   "load_ms <n> extract_ms <n> unload_ms <n>"
//   extract_bench <engine dll> <archive> <output folder>
#include <windows.h>

#include <cstdio>
#include <optional>

#include "archive/archive_exception.h"
#include "archive/archive_extractor.h"
#include "archive/archive_format.h"
#include "archive/seven_zip_library.h"
#include "bench/extract/stopwatch.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: extract_bench <engine dll> <archive> <output folder>\n", stderr);
    return 2;
  }
  try {
    Stopwatch watch;
    std::optional<arc::SevenZipLibrary> library(std::in_place, argv[1]);
    const long long load_ms = watch.Lap();
    {
      arc::ArchiveExtractor extractor(*library, arc::ArchiveFormats::SevenZipFormat);
      watch.Lap();
      extractor.ExtractArchive(argv[2], base::HoldFolder(base::VolumeRootOf(argv[3]), argv[3]));
    }
    const long long extract_ms = watch.Lap();
    library.reset();
    const long long unload_ms = watch.Lap();
    std::printf("load_ms %lld extract_ms %lld unload_ms %lld\n", load_ms, extract_ms, unload_ms);
  } catch (const arc::ArchiveException& e) {
    std::fprintf(stderr, "archive failure %d: %s\n", e.ErrorCode(), e.what());
    return 1;
  }
  return 0;
}
