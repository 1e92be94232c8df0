#include "base/shell_link_file.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "base/path_text.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {

namespace {

HRESULT PersistStreamOf(IUnknown* link, ScopedComPtr<IPersistStream>& persist) {
  if (link == nullptr) return E_POINTER;
  const HRESULT hr = link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.Receive()));
  if (FAILED(hr)) return hr;
  return persist ? S_OK : E_NOINTERFACE;
}

bool WriteAllTo(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    if (!::WriteFile(file, bytes.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

}  // namespace

std::optional<std::string> ShellLinkBytes(IUnknown* link) {
  ScopedComPtr<IPersistStream> persist;
  if (FAILED(PersistStreamOf(link, persist))) return std::nullopt;
  ScopedComPtr<IStream> stream;
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive())) || !stream) return std::nullopt;
  if (FAILED(persist.Get()->Save(stream.Get(), TRUE))) return std::nullopt;
  STATSTG stat{};
  if (FAILED(stream.Get()->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxShellLinkBytes) {
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER start{};
  if (FAILED(stream.Get()->Seek(start, STREAM_SEEK_SET, nullptr))) return std::nullopt;
  ULONG read = 0;
  if (!bytes.empty() &&
      (FAILED(stream.Get()->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) || read != bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

HRESULT LoadShellLinkBytes(IUnknown* link, std::string_view bytes) {
  ScopedComPtr<IPersistStream> persist;
  HRESULT hr = PersistStreamOf(link, persist);
  if (FAILED(hr)) return hr;
  if (bytes.size() > kMaxShellLinkBytes) return E_INVALIDARG;
  ScopedComPtr<IStream> stream(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                                   static_cast<UINT>(bytes.size())));
  if (!stream) return E_OUTOFMEMORY;
  return persist.Get()->Load(stream.Get());
}

HRESULT SaveShellLinkIn(IUnknown* link, const Folder& folder, const std::wstring& name) {
  if (!folder) return E_INVALIDARG;
  const std::optional<std::string> bytes = ShellLinkBytes(link);
  if (!bytes) {
    PRODUCT_LOG("shell link not made: {}", WideToUtf8(name));
    return E_FAIL;
  }
  const std::optional<PlainName> plain = PlainName::Of(name);
  if (!plain || !FreeNameIn(folder, *plain)) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("shell link not saved, its name is not free: {} (error {})", WideToUtf8(name), error);
    return HRESULT_FROM_WIN32(error);
  }
  const ScopedKernelHandle file = CreateNewFileIn(folder, *plain, GENERIC_WRITE | DELETE);
  if (!file) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("shell link not saved: {} (error {})", WideToUtf8(name), error);
    return HRESULT_FROM_WIN32(error);
  }
  if (!WriteAllTo(file.Get(), *bytes)) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("shell link not written: {} (error {})", WideToUtf8(name), error);
    // A part of a link is no link: the file goes through its own handle.
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &gone, sizeof(gone));
    return HRESULT_FROM_WIN32(error);
  }
  // The shell learns of the new link as it does after its own save; a
  // notice only, nothing is opened by the path.
  const std::wstring path = JoinPath(folder.path(), name);
  ::SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, path.c_str(), nullptr);
  return S_OK;
}

HRESULT LoadShellLinkFrom(IUnknown* link, const HeldFile& file) {
  if (!file) return E_INVALIDARG;
  const std::optional<std::string> bytes = ReadHeldFile(file, kMaxShellLinkBytes);
  if (!bytes) return E_FAIL;
  return LoadShellLinkBytes(link, *bytes);
}

}  // namespace base
