// Splits the extraction bench's time into decoding and writing:
//   extract_probe decode <engine dll> <archive>
//     the layer's engine and callbacks decode every item into a stream that
//     discards the bytes; prints "decode_ms <n> bytes <n>"
//   extract_probe write <file> <MiB> <KiB per call>
//     writes <MiB> MiB to a new <file> in WriteFile calls of the given size,
//     closes and deletes it; prints "write_ms <n> close_ms <n>"
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "archive/archive_exception.h"
#include "archive/archive_extractor.h"
#include "archive/archive_format.h"
#include "archive/extract_callback.h"
#include "archive/input_archive.h"
#include "archive/seven_zip_library.h"
#include "base/scoped_handle.h"
#include "bench/extract/stopwatch.h"

namespace {

class NullStream final : public arc::ISequentialOutStream, public arc::CMyUnknownImp {
 public:
  explicit NullStream(unsigned long long& total) : total_(total) {}
  virtual ~NullStream() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    if (iid != IID_IUnknown && iid != arc::IID_ISequentialOutStream) return E_NOINTERFACE;
    *out = static_cast<arc::ISequentialOutStream*>(this);
    AddRef();
    return S_OK;
  }
  ARC_IMPLEMENT_ADDREF_RELEASE
  HRESULT STDMETHODCALLTYPE Write(const void*, UINT32 size, UINT32* processed) noexcept override {
    total_ += size;
    if (processed != nullptr) *processed = size;
    return S_OK;
  }

 private:
  unsigned long long& total_;
};

class NullExtractCallback final : public arc::ExtractCallback {
 public:
  using ExtractCallback::ExtractCallback;
  HRESULT STDMETHODCALLTYPE GetStream(UINT32, arc::ISequentialOutStream** out, INT32 mode) noexcept override {
    *out = nullptr;
    if (mode != arc::kAskExtract) return S_OK;
    *out = new NullStream(bytes_);
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrepareOperation(INT32) noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOperationResult(INT32 result) noexcept override {
    return result == arc::kOpResultOk ? S_OK : E_FAIL;
  }
  unsigned long long bytes_ = 0;
};

int Decode(const wchar_t* dll, const wchar_t* archive_path) {
  arc::SevenZipLibrary library(dll);
  arc::ArchiveExtractor handler(library, arc::ArchiveFormats::SevenZipFormat);
  Stopwatch watch;
  arc::InputArchive archive(handler, archive_path);
  arc::ComPtr<NullExtractCallback> callback(new NullExtractCallback(handler, archive));
  archive.ExtractItems({}, callback.Get());
  std::printf("decode_ms %lld bytes %llu\n", watch.Lap(), callback->bytes_);
  return 0;
}

int Write(const wchar_t* path, unsigned mib, unsigned kib_per_call) {
  std::vector<char> block(static_cast<size_t>(kib_per_call) << 10, 'q');
  Stopwatch watch;
  base::ScopedKernelHandle file(
      ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return 1;
  const unsigned long long total = static_cast<unsigned long long>(mib) << 20;
  for (unsigned long long done = 0; done < total; done += block.size()) {
    DWORD written = 0;
    if (!::WriteFile(file.Get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) return 1;
  }
  const long long write_ms = watch.Lap();
  if (!::CloseHandle(file.Take())) return 1;
  const long long close_ms = watch.Lap();
  ::DeleteFileW(path);
  std::printf("write_ms %lld close_ms %lld\n", write_ms, close_ms);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    if (argc == 4 && std::wcscmp(argv[1], L"decode") == 0) return Decode(argv[2], argv[3]);
    if (argc == 5 && std::wcscmp(argv[1], L"write") == 0) {
      return Write(argv[2], static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10)),
                   static_cast<unsigned>(std::wcstoul(argv[4], nullptr, 10)));
    }
  } catch (const arc::ArchiveException& e) {
    std::fprintf(stderr, "archive failure %d: %s\n", e.ErrorCode(), e.what());
    return 1;
  }
  std::fputs("usage: extract_probe decode <engine dll> <archive> | write <file> <MiB> <KiB per call>\n", stderr);
  return 2;
}
