// What an install of the product left in the Wine prefix this program runs
// in, for tests that drive the installer in a prefix of its own (one whose
// wineserver they kill) and so cannot read its registry themselves:
//   ql_install_state snapshot OUT.json
//     the product's registry keys (values with their types and data, and the
//     keys themselves), the files under the install and data folders (MD5),
//     and the product's shell links (their fields), as one JSON object;
//   ql_install_state clear
//     removes all of that, leaving a machine that never had the product;
//   ql_install_state use-test-web-api
//     points the installer at the web API's test endpoint (the switch lives
//     under the product's key, so it follows a clear).
// Commands can follow one another on one command line. Exit code 0 when
// done, 1 when something could not be read, written or removed.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_md5.h"
#include "base/path_manager.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "testing/shell_link/link_reader.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillorane";
constexpr const wchar_t* kShellKeys[] = {L"Software\\Classes\\Quillorane", L"Software\\Classes\\Zephris.apk",
                                         L"Software\\Classes\\.apk"};

struct RootKey {
  HKEY root;
  const char* name;
};
const RootKey kRoots[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};

std::wstring ProductKey() {
  return base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
}

// The keys an install writes: the product's (its settings and components
// live below it), the uninstall entry, the URL protocol and the .apk
// association.
std::vector<std::wstring> ProductKeys() {
  std::vector<std::wstring> keys = {ProductKey(), kUninstallKey};
  keys.insert(keys.end(), std::begin(kShellKeys), std::end(kShellKeys));
  return keys;
}

std::string Hex(const BYTE* data, DWORD size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (DWORD i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

std::string ValueText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      return (type == REG_SZ ? "sz:" : "expand_sz:") + base::WideToUtf8(text);
    }
    case REG_DWORD:
      return size == 4 ? "dword:" + std::to_string(*reinterpret_cast<const DWORD*>(data.data())) : "dword?";
    case REG_QWORD:
      return size == 8 ? "qword:" + std::to_string(*reinterpret_cast<const uint64_t*>(data.data())) : "qword?";
    default:
      return "type" + std::to_string(type) + ":" + Hex(data.data(), size);
  }
}

// Something could not be read, written or removed: said on standard error,
// and the program ends with 1 once its commands have run.
bool g_incomplete = false;
void Incomplete(const std::string& what) {
  std::fprintf(stderr, "install_state: %s\n", what.c_str());
  g_incomplete = true;
}

// A walk of `folder` that stopped on `error`. Only a folder that is not
// there at all (no install yet) is nothing missed: asked of the system, since
// the library reports most failures of a listing as a missing folder.
void NoteWalkError(const fs::path& folder, const std::error_code& error) {
  if (!error) return;
  if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = ::GetLastError();
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return;
  }
  Incomplete("cannot list " + base::WideToUtf8(folder.wstring()) + ": " + error.message());
}

// Every key and value at and below `path`, into `out`.
void DumpKey(HKEY root, const char* root_name, const std::wstring& path, json& keys, json& values) {
  const std::string name = std::string(root_name) + "\\" + base::WideToUtf8(path);
  base::ScopedRegKey key;
  // A key that is not there is the product's absence; any other refusal
  // leaves its values out.
  if (const LSTATUS opened = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Receive());
      opened != ERROR_SUCCESS) {
    if (opened != ERROR_FILE_NOT_FOUND) Incomplete("cannot open " + name + ": " + std::to_string(opened));
    return;
  }
  keys.push_back(name);
  for (DWORD i = 0;; ++i) {
    wchar_t value_name[16384];
    DWORD name_length = 16384;
    DWORD type = 0;
    DWORD size = 0;
    const LSTATUS listed = ::RegEnumValueW(key.Get(), i, value_name, &name_length, nullptr, &type, nullptr, &size);
    if (listed != ERROR_SUCCESS) {
      if (listed != ERROR_NO_MORE_ITEMS) Incomplete("cannot list the values of " + name + ": " + std::to_string(listed));
      break;
    }
    std::vector<BYTE> data(size + sizeof(wchar_t));
    name_length = 16384;
    if (const LSTATUS read =
            ::RegEnumValueW(key.Get(), i, value_name, &name_length, nullptr, &type, data.data(), &size);
        read != ERROR_SUCCESS) {
      Incomplete("cannot read value " + std::to_string(i) + " of " + name + ": " + std::to_string(read));
      continue;
    }
    values[name + "\\" + base::WideToUtf8(std::wstring(value_name, name_length))] = ValueText(type, data, size);
  }
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t subkey[256];
    DWORD length = 256;
    const LSTATUS listed = ::RegEnumKeyExW(key.Get(), i, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (listed != ERROR_SUCCESS) {
      if (listed != ERROR_NO_MORE_ITEMS) Incomplete("cannot list the keys of " + name + ": " + std::to_string(listed));
      break;
    }
    subkeys.emplace_back(subkey, length);
  }
  for (const std::wstring& subkey : subkeys) DumpKey(root, root_name, path + L"\\" + subkey, keys, values);
}

// The install and data folders that the product's key names.
std::vector<std::pair<std::string, fs::path>> ProductFolders() {
  std::vector<std::pair<std::string, fs::path>> folders;
  for (const wchar_t* value : {L"InstallPath", L"QuilloraneData"}) {
    const std::wstring folder = base::ReadRegString(HKEY_LOCAL_MACHINE, ProductKey(), value, L"");
    if (!folder.empty()) folders.emplace_back(base::WideToUtf8(value), fs::path(folder));
  }
  return folders;
}

std::vector<fs::path> LinkFolders() {
  std::vector<fs::path> folders;
  for (const KNOWNFOLDERID* id : {&FOLDERID_Desktop, &FOLDERID_PublicDesktop, &FOLDERID_Programs,
                                  &FOLDERID_CommonPrograms}) {
    PWSTR folder = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(*id, 0, nullptr, &folder))) folders.emplace_back(folder);
    ::CoTaskMemFree(folder);
  }
  return folders;
}

// The product's links: those that carry its name.
std::vector<fs::path> ProductLinks() {
  std::vector<fs::path> links;
  for (const fs::path& folder : LinkFolders()) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == L".lnk" && it->path().filename().wstring().find(L"Quillorane") != std::wstring::npos) {
        links.push_back(it->path());
      }
    }
    NoteWalkError(folder, error);
  }
  return links;
}

// A link's fields as the shell reads them back, in the snapshot's form.
std::optional<json> LinkFields(const fs::path& path) {
  const std::optional<shell_link_testing::LinkFields> link = shell_link_testing::ReadLink(path);
  if (!link) return std::nullopt;
  return json{{"target", base::WideToUtf8(link->target)},
              {"arguments", base::WideToUtf8(link->arguments)},
              {"working_folder", base::WideToUtf8(link->working_folder)},
              {"description", base::WideToUtf8(link->description)},
              {"icon", base::WideToUtf8(link->icon) + "," + std::to_string(link->icon_index)}};
}

int Snapshot(const fs::path& out) {
  json state = {{"keys", json::array()}, {"values", json::object()}, {"files", json::object()},
                {"links", json::object()}};
  for (const RootKey& root : kRoots) {
    for (const std::wstring& key : ProductKeys()) DumpKey(root.root, root.name, key, state["keys"], state["values"]);
  }
  for (const auto& [name, folder] : ProductFolders()) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code type_error;
      if (!it->is_regular_file(type_error)) continue;
      const std::string relative = base::WideToUtf8(fs::relative(it->path(), folder).generic_wstring());
      state["files"][name + "/" + relative] = base::FileMd5Hex(it->path().wstring());
    }
    NoteWalkError(folder, error);
  }
  for (const fs::path& link : ProductLinks()) {
    const std::optional<json> fields = LinkFields(link);
    state["links"][base::WideToUtf8(link.wstring())] = fields ? *fields : json("unreadable");
  }
  errno = 0;
  std::ofstream file(out, std::ios::binary);
  const int open_error = file.is_open() ? 0 : errno;
  errno = 0;
  file << state.dump(1);
  file.close();
  if (!file) {
    const int why = open_error != 0 ? open_error : errno;
    std::fprintf(stderr, "install_state: cannot write %s: %s\n", base::WideToUtf8(out.wstring()).c_str(),
                 why != 0 ? std::strerror(why) : "the stream failed");
    return 1;
  }
  return 0;
}

int Clear() {
  int code = 0;
  std::error_code error;
  for (const auto& [name, folder] : ProductFolders()) {
    fs::remove_all(folder, error);
    if (error) {
      std::fprintf(stderr, "install_state: cannot remove %s: %s\n", base::WideToUtf8(folder.wstring()).c_str(),
                   error.message().c_str());
      code = 1;
    }
  }
  for (const fs::path& link : ProductLinks()) {
    if (!fs::remove(link, error) && error) {
      std::fprintf(stderr, "install_state: cannot remove %s: %s\n", base::WideToUtf8(link.wstring()).c_str(),
                   error.message().c_str());
      code = 1;
    }
  }
  for (const RootKey& root : kRoots) {
    for (const std::wstring& key : ProductKeys()) {
      if (!base::DeleteRegTree(root.root, key)) {
        std::fprintf(stderr, "install_state: cannot remove %s\\%s\n", root.name, base::WideToUtf8(key).c_str());
        code = 1;
      }
    }
  }
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) {
    std::fprintf(stderr, "install_state: COM not started: %#lx\n", static_cast<unsigned long>(hr));
    return 1;
  }
  base::PathManager::GetInstance().Init(L"Quillorane");
  int code = argc > 1 ? 0 : 2;
  // The commands run in the order given, so that one start of the program
  // (a second or more in a fresh prefix) does what a case needs.
  for (int i = 1; i < argc && code == 0; ++i) {
    const std::wstring command = argv[i];
    if (command == L"snapshot" && i + 1 < argc) {
      code = Snapshot(argv[++i]);
    } else if (command == L"clear") {
      code = Clear();
    } else if (command == L"use-test-web-api") {
      code = base::WriteRegQword(HKEY_CURRENT_USER, ProductKey(), L"api_debug_mode", 1) ? 0 : 1;
      if (code != 0) std::fprintf(stderr, "install_state: cannot set the test web API\n");
    } else {
      code = 2;
    }
  }
  if (code == 2) std::fprintf(stderr, "usage: ql_install_state [clear] [use-test-web-api] [snapshot OUT.json]\n");
  if (code == 0 && g_incomplete) code = 1;
  ::CoUninitialize();
  return code;
}
