#include "base/web_page.h"

#include <windows.h>

#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {
namespace {

// RFC 3986's unreserved and reserved characters and the percent sign.
bool AllowedInUrl(wchar_t c) {
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return true;
  constexpr std::wstring_view kOthers = L"-._~:/?#[]@!$&'()*+,;=%";
  return kOthers.find(c) != std::wstring_view::npos;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A thread that already has an apartment keeps it.
class ComScope {
 public:
  ComScope() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (initialised_) ::CoUninitialize();
  }

 private:
  bool initialised_;
};

// The step of the desktop's chain that failed and how; S_OK throughout when
// the desktop took the address.
struct ShellStep {
  const char* step = nullptr;
  HRESULT result = S_OK;
};

// The browser is chosen through the signed-in user's own classes and may live
// in a folder the user writes, so it must never start as a child of this
// elevated process: the address goes to the desktop's shell, which runs as
// the user and starts the handler itself, unelevated.
ShellStep ExecuteThroughDesktop(const std::wstring& url) {
  const ComScope com;
  ScopedComPtr<IShellWindows> windows;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                  reinterpret_cast<void**>(windows.Receive()));
  if (FAILED(hr)) return {"ShellWindows", hr};

  VARIANT desktop_folder;
  ::VariantInit(&desktop_folder);
  V_VT(&desktop_folder) = VT_I4;
  V_I4(&desktop_folder) = CSIDL_DESKTOP;
  VARIANT no_root;
  ::VariantInit(&no_root);
  long window = 0;
  ScopedComPtr<IDispatch> desktop;
  hr = windows.Get()->FindWindowSW(&desktop_folder, &no_root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                                   desktop.Receive());
  // S_FALSE: no desktop window.
  if (hr != S_OK || !desktop.IsValid()) return {"FindWindowSW", hr == S_OK ? E_NOINTERFACE : hr};

  ScopedComPtr<IServiceProvider> services;
  hr = desktop.Get()->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(services.Receive()));
  if (FAILED(hr)) return {"IServiceProvider", hr};
  ScopedComPtr<IShellBrowser> browser;
  hr = services.Get()->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                    reinterpret_cast<void**>(browser.Receive()));
  if (FAILED(hr)) return {"IShellBrowser", hr};
  ScopedComPtr<IShellView> view;
  hr = browser.Get()->QueryActiveShellView(view.Receive());
  if (FAILED(hr) || !view.IsValid()) return {"QueryActiveShellView", FAILED(hr) ? hr : E_NOINTERFACE};
  ScopedComPtr<IDispatch> background;
  hr = view.Get()->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.Receive()));
  if (FAILED(hr)) return {"GetItemObject", hr};
  ScopedComPtr<IShellFolderViewDual> folder_view;
  hr = background.Get()->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(folder_view.Receive()));
  if (FAILED(hr)) return {"IShellFolderViewDual", hr};
  ScopedComPtr<IDispatch> application;
  hr = folder_view.Get()->get_Application(application.Receive());
  if (FAILED(hr) || !application.IsValid()) return {"get_Application", FAILED(hr) ? hr : E_NOINTERFACE};
  ScopedComPtr<IShellDispatch2> shell;
  hr = application.Get()->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(shell.Receive()));
  if (FAILED(hr)) return {"IShellDispatch2", hr};

  const ScopedBstr file(::SysAllocString(url.c_str()));
  if (!file.IsValid()) return {"SysAllocString", E_OUTOFMEMORY};
  VARIANT none;
  ::VariantInit(&none);
  VARIANT show;
  ::VariantInit(&show);
  V_VT(&show) = VT_I4;
  V_I4(&show) = SW_SHOWNORMAL;
  hr = shell.Get()->ShellExecute(file.Get(), none, none, none, show);
  if (FAILED(hr)) return {"ShellExecute", hr};
  return {};
}

}  // namespace

bool IsWebUrl(std::wstring_view url) {
  size_t after_scheme = 0;
  if (StartsWithNoCase(url, L"https://")) {
    after_scheme = 8;
  } else if (StartsWithNoCase(url, L"http://")) {
    after_scheme = 7;
  } else {
    return false;
  }
  // A host, not an empty authority or a path ("http:///C:/...").
  if (after_scheme >= url.size() || url[after_scheme] == L'/' || url[after_scheme] == L'?' ||
      url[after_scheme] == L'#') {
    return false;
  }
  for (const wchar_t c : url) {
    if (!AllowedInUrl(c)) return false;
  }
  return true;
}

bool OpenWebPage(const std::wstring& url) {
  if (!IsWebUrl(url)) {
    PRODUCT_LOG("page not opened, not a web address: {}", WideToUtf8(url));
    return false;
  }
  // Without the desktop's shell the page stays closed: opening it here would
  // start the user's handler with this process's rights.
  const ShellStep failed = ExecuteThroughDesktop(url);
  if (failed.step != nullptr) {
    PRODUCT_LOG("page not opened, the desktop did not take it ({} 0x{:08x}): {}", failed.step,
                static_cast<uint32_t>(failed.result), WideToUtf8(url));
    return false;
  }
  return true;
}

}  // namespace base
