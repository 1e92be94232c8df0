// Shell links read back through the shell's own link object, and the
// folders the product puts its links in, for tests that check what was
// saved. The caller has COM started on its thread.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "base/scoped_handle.h"

namespace shell_link_testing {

struct LinkFields {
  std::wstring target{};
  std::wstring arguments{};
  std::wstring working_folder{};
  std::wstring description{};
  std::wstring icon{};
  int icon_index = -1;
  bool operator==(const LinkFields&) const = default;
};

inline void PrintTo(const LinkFields& f, std::ostream* os) {
  *os << "target=" << testing::PrintToString(f.target) << " arguments=" << testing::PrintToString(f.arguments)
      << " working=" << testing::PrintToString(f.working_folder) << " icon=" << testing::PrintToString(f.icon);
}

// nullopt when the file is not a shell link the shell can load.
inline std::optional<LinkFields> ReadLink(const std::filesystem::path& path) {
  base::ScopedComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.Receive())))) {
    return std::nullopt;
  }
  base::ScopedComPtr<IPersistFile> file;
  if (FAILED(link.Get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Receive()))) ||
      FAILED(file.Get()->Load(path.c_str(), STGM_READ))) {
    return std::nullopt;
  }
  LinkFields fields;
  wchar_t text[1024];
  text[0] = 0;
  link.Get()->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
  fields.target = text;
  text[0] = 0;
  link.Get()->GetArguments(text, 1024);
  fields.arguments = text;
  text[0] = 0;
  link.Get()->GetWorkingDirectory(text, 1024);
  fields.working_folder = text;
  text[0] = 0;
  link.Get()->GetDescription(text, 1024);
  fields.description = text;
  text[0] = 0;
  link.Get()->GetIconLocation(text, 1024, &fields.icon_index);
  fields.icon = text;
  return fields;
}

// The user's desktop.
inline std::filesystem::path DesktopFolder() {
  wchar_t folder[MAX_PATH] = {};
  EXPECT_TRUE(::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOP, TRUE));
  return folder;
}

// The all-users Programs folder of the start menu.
inline std::filesystem::path StartMenuFolder() {
  wchar_t folder[MAX_PATH] = {};
  EXPECT_EQ(::SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
  return folder;
}

}  // namespace shell_link_testing
