// The installer's layers doing a silent install's work without the program
// around them: the system DLLs an install had loaded at its highest working
// set (the list peak_run took of it), one signed HTTPS request to the web
// API's test host (the bench's stand-in) through the request layer, the
// download of each archive by the downloader as the install stage sets it up
// (one slice per hardware thread, the MD5 taken while it writes, checked
// against the one given), then the archive layer's extraction of each, one
// engine load each. Run under peak_run, its peak and its time are what Wine,
// the libraries and these layers of the project cost for that work: not a
// floor of the platform, since the layers are the project's own code and
// could cost less; what the installer has above them is its program's.
//   installer_layers <module list> <engine dll> <output folder> (<url> <md5>)...
// Each archive goes to <output folder>\<name>.7z and is extracted into
// <output folder>\<name>. Prints the in-process milliseconds of each part:
//   "request_ms <n> download_ms <n> extract_ms <n>"
// Exit code 0 when every listed system DLL loaded, the request got an answer,
// every archive arrived with its MD5 and was extracted.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/archive_exception.h"
#include "archive/archive_extractor.h"
#include "archive/archive_format.h"
#include "archive/seven_zip_library.h"
#include "base/path_text.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "downloader/courier.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"

namespace {

bool IsIn(const std::wstring& path, const std::wstring& folder) {
  const int length = static_cast<int>(folder.size());
  return path.size() > folder.size() &&
         ::CompareStringOrdinal(path.data(), length, folder.data(), length, TRUE) == CSTR_EQUAL;
}

// Loads every module of the list that lies in the system folder (the
// installer's own image and its engine copy are not platform). False when one
// of them does not load.
bool LoadSystemModules(const wchar_t* list_path, std::vector<base::ScopedModule>& loaded) {
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::wstring folder = std::wstring(system, length) + L"\\";
  // Plain C stdio: the installer has no iostreams, whose code and locale
  // set-up would count in this program's image and heap.
  std::unique_ptr<FILE, decltype(&std::fclose)> list(_wfopen(list_path, L"rb"), &std::fclose);
  if (!list) {
    std::fwprintf(stderr, L"cannot read %ls\n", list_path);
    return false;
  }
  bool all = true;
  int count = 0;
  for (char line[MAX_PATH * 3]; std::fgets(line, sizeof(line), list.get()) != nullptr;) {
    const std::wstring path = base::Utf8ToWide(std::string_view(line).substr(0, std::strcspn(line, "\r\n")));
    if (!IsIn(path, folder)) continue;
    base::ScopedModule module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!module) {
      std::fwprintf(stderr, L"cannot load %ls: error %lu\n", path.c_str(), ::GetLastError());
      all = false;
      continue;
    }
    loaded.push_back(std::move(module));
    ++count;
  }
  if (count == 0) std::fwprintf(stderr, L"%ls names no system DLL\n", list_path);
  return all && count > 0;
}

struct Archive {
  std::string url;
  std::string md5;
  std::wstring path;    // where it is downloaded
  std::wstring folder;  // where it is extracted
};

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 6 || (argc - 4) % 2 != 0) {
    std::fputs("usage: installer_layers <module list> <engine dll> <output folder> (<url> <md5>)...\n", stderr);
    return 2;
  }
  std::vector<Archive> archives;
  for (int i = 4; i < argc; i += 2) {
    Archive archive{base::WideToUtf8(argv[i]), base::WideToUtf8(argv[i + 1]), {}, {}};
    std::wstring name = argv[i];
    name = name.substr(name.find_last_of(L'/') + 1);
    name = name.substr(0, name.find_last_of(L'.'));
    archive.folder = std::wstring(argv[3]) + L"\\" + name;
    archive.path = archive.folder + L".7z";
    archives.push_back(std::move(archive));
  }
  std::vector<base::ScopedModule> modules;
  if (!LoadSystemModules(argv[1], modules)) return 1;

  auto start = std::chrono::steady_clock::now();
  net::PrepareForRequests();
  const net::HttpResult answer =
      net::CurlPostSigned(net::WebApiTestOrigin() + std::string(net::kPathClientUpdate), "{}");
  if (answer.error_code != 0 || answer.http_code == 0) {
    std::fprintf(stderr, "the web API request failed: libcurl %d, HTTP %d\n", answer.error_code, answer.http_code);
    return 1;
  }
  const long long request_ms = MillisecondsSince(start);

  start = std::chrono::steady_clock::now();
  courier::Courier courier;
  courier.setThreadNum(static_cast<int32_t>(std::thread::hardware_concurrency()));
  for (const Archive& archive : archives) {
    const std::string target = base::WideToUtf8(archive.path);
    // Held as the install holds its archive folder.
    const std::wstring folder = base::ParentPath(archive.path);
    const base::Folder held = base::HoldFolder(base::VolumeRootOf(folder), folder);
    const courier::Result result =
        courier.start(archive.url, held, base::WideToUtf8(base::FileNameOf(archive.path)), nullptr, nullptr, nullptr)
            .get();
    const std::string md5 = courier.deliveredMd5(target);
    if (result != courier::SUCCESSED || md5 != archive.md5) {
      std::fprintf(stderr, "%s: result %d, MD5 %s, expected %s\n", archive.url.c_str(), static_cast<int>(result),
                   md5.empty() ? "none" : md5.c_str(), archive.md5.c_str());
      return 1;
    }
  }
  const long long download_ms = MillisecondsSince(start);

  start = std::chrono::steady_clock::now();
  try {
    for (const Archive& archive : archives) {
      arc::SevenZipLibrary library(argv[2]);
      arc::ArchiveExtractor extractor(library, arc::ArchiveFormats::SevenZipFormat);
      // Held as the install stage holds its component folder.
      extractor.ExtractArchive(archive.path, base::HoldFolder(base::VolumeRootOf(archive.folder), archive.folder));
    }
  } catch (const arc::ArchiveException& e) {
    std::fprintf(stderr, "archive failure %d: %s\n", e.ErrorCode(), e.what());
    return 1;
  }
  std::printf("request_ms %lld download_ms %lld extract_ms %lld\n", request_ms, download_ms, MillisecondsSince(start));
  return 0;
}
