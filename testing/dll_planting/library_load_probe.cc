// Loads a library the way one part of the product does, from the folder the
// test copied it into, and prints where the library came from.
//   ql_library_load_probe <start> <load> <name>
// <start>: "entry" narrows the search as the installer's entry does first
//          thing, "none" leaves the system's order.
// <load>:  "bare" (LoadLibraryW by name, as a delay-loaded import or another
//          library's code loads), "system" (the product's system-folder
//          load), "toast" (the toast functions' loader, which takes shell32,
//          propsys and combase), "control" (a skin control's module named by
//          the skin), "delayed" (a call into wevtapi.dll, which this program
//          delay-loads as the installer does, with the installer's hook).
// Prints the full path of the module <name> in the process, or "none".
#include <windows.h>
#include <winevt.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "base/library_search.h"
#include "src/zephris_install/src/toast/toast_lib/toast_apis.h"
#include "ui_toolkit/controls/activex.h"

namespace {

void Load(const std::wstring& how, const wchar_t* name) {
  if (how == L"bare") {
    ::LoadLibraryW(name);
  } else if (how == L"system") {
    base::LoadSystemLibrary(name);
  } else if (how == L"toast") {
    ToastLib::LoadToastApis();
  } else if (how == L"delayed") {
    ::EvtClose(nullptr);  // the first call loads the library
  } else if (how == L"control") {
    // The module is loaded when the control is made; with no class named,
    // the making stops right after.
    SkinUI::CActiveXUI control;
    control.SetModuleName(name);
    control.DoCreateControl();
  }
}

}  // namespace

QL_LOAD_DELAYED_IMPORTS_FROM_THE_SYSTEM_FOLDER();

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  if (std::wcscmp(argv[1], L"entry") == 0) base::LoadLibrariesFromSystemFolderOnly();
  Load(argv[2], argv[3]);
  const HMODULE module = ::GetModuleHandleW(argv[3]);
  wchar_t path[MAX_PATH] = {};
  if (module == nullptr || ::GetModuleFileNameW(module, path, MAX_PATH) == 0) {
    std::printf("none\n");
  } else {
    std::printf("%ls\n", path);
  }
  std::fflush(stdout);
  return 0;
}
