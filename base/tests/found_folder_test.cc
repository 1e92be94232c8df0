// A folder found where the elevated installer makes its own may be a user's,
// made beforehand, with a handle of theirs still open on it. Access is
// checked when a handle is opened: one opened with the right to change the
// list keeps that right whatever list the folder is given later. Under Wine
// a folder a user made reads exactly as one the installer made (the running
// account shows as every owner, lists are kept as mode bits), so no look at
// the found folder's list can tell: it is never what is handed out.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/delete_tree.h"
#include "base/folder.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::OpenUp;
using testing::OtherWriters;
using testing::RemoveTreeOnHost;

const std::vector<std::wstring> kNoOtherWriter;

std::vector<std::wstring> FoundListing(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().wstring());
  return names;
}

// The accounts besides the system, administrators and the owner that the
// list read through `handle` lets change the folder.
std::vector<std::wstring> OtherWritersOf(HANDLE handle) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return {L"<unreadable>"};
  }
  const ScopedLocalMemory descriptor(raw);
  if (dacl == nullptr) return {L"<no list: everyone>"};
  std::vector<std::wstring> writers;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & (FILE_WRITE_DATA | FILE_ADD_SUBDIRECTORY | WRITE_DAC | WRITE_OWNER | DELETE)) == 0 ||
        ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
        (owner != nullptr && ::EqualSid(sid, owner))) {
      continue;
    }
    writers.push_back(L"<other>");
  }
  return writers;
}

class FoundFolderTest : public testing::CaseFolderTest {
 protected:
  FoundFolderTest() : CaseFolderTest(L"ql-found-") {}
};

// The user makes the folder (and one in it), gives it a list that reads as
// an administrator's, and keeps a handle that may change its list. Whichever
// way the installer makes the folder its own, what it hands out is a folder
// that handle cannot change: the user's handle, giving its folder a list
// open to everyone, changes nothing of the folder handed out, as read by
// name and through the handle handed out.
TEST_F(FoundFolderTest, AFolderTheUserMadeAndStillHoldsIsNotHandedOut) {
  struct Way {
    const char* what;
    std::function<ScopedKernelHandle(const fs::path&)> make;
  };
  const Way ways[] = {
      {"admin-only folder", [](const fs::path& path) { return MakeAdminOnlyFolder(path.wstring()); }},
      {"admin-only work folder", [](const fs::path& path) { return MakeAdminOnlyWorkFolder(path.wstring()); }},
      {"folder with its own list",
       [](const fs::path& path) { return MakeFolderWithOwnList(path.wstring(), kProgramFilesOwnedFolderSddl); }},
      {"folder taken over",
       [](const fs::path& path) { return TakeOverFolder(path.wstring(), kProgramFilesOwnedFolderSddl); }},
      {"held folder with an admin-only last element",
       [](const fs::path& path) {
         FolderCreation how;
         how.leaf = FolderLeaf::kAdminOnly;
         Folder held = HoldFolder(path.parent_path().wstring(), path.wstring(), how);
         // The folder's own handle, duplicated: the hold keeps it open as well.
         HANDLE copy = nullptr;
         if (held && !::DuplicateHandle(::GetCurrentProcess(), held.Get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                                        DUPLICATE_SAME_ACCESS)) {
           copy = nullptr;
         }
         return ScopedKernelHandle(copy);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    const fs::path folder = dir_ / L"target";
    fs::create_directories(folder / L"Application");
    ASSERT_TRUE(OpenUp(folder.wstring(), testing::kReadableSddl));
    ScopedKernelHandle users(::CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(users.IsValid());

    ScopedKernelHandle handed = way.make(folder);

    ASSERT_TRUE(handed.IsValid()) << ::GetLastError();
    EXPECT_TRUE(fs::is_directory(folder / L"Application")) << "the folders it held are made anew";
    // The user gives the folder of their handle an open list.
    ScopedLocalMemory open;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(testing::kOpenSddl, SDDL_REVISION_1,
                                                                       open.Receive(), nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(open.Get(), &present, &dacl, &defaulted));
    (void)::SetSecurityInfo(users.Get(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                            nullptr);
    EXPECT_EQ(OtherWriters(folder.wstring()), kNoOtherWriter);
    EXPECT_EQ(OtherWritersOf(handed.Get()), kNoOtherWriter);
    users.Reset();
    handed.Reset();
    ASSERT_TRUE(DeleteTree(folder.wstring()).Succeeded());
    EXPECT_EQ(FoundListing(dir_), std::vector<std::wstring>{}) << "the user's folder, renamed away, is gone";
  }
}

// Renamed away, the folder found takes a name beside it that nobody can
// have taken before. A name made of the process id and the clock can be:
// a user makes every such name of the next seconds first, and a takeover
// that cannot rename the folder away refuses it. Set up so that the names
// cover the whole time of the takeover; when the machine is too slow for
// that, the case says so (and then cannot tell such names from any other).
TEST_F(FoundFolderTest, NamesTakenBesideTheFolderDoNotKeepItFromBeingReplaced) {
  const fs::path folder = dir_ / L"Quillorane";
  fs::create_directories(folder / L"Application");
  ASSERT_TRUE(OpenUp(folder.wstring()));
  ASSERT_NE(OtherWriters(folder.wstring()), kNoOtherWriter);

  // One name for each millisecond of a second to come, made before it
  // comes: how long that takes is measured on the first names made.
  const std::wstring prefix = folder.wstring() + L".replaced-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  const auto take = [&](ULONGLONG tick) {
    const ScopedKernelHandle taken(::CreateFileW((prefix + std::to_wstring(tick)).c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return taken.IsValid();
  };
  constexpr ULONGLONG kCovered = 1000;
  constexpr ULONGLONG kMeasured = 100;
  const ULONGLONG start = ::GetTickCount64();
  const ULONGLONG far_ahead = start + 3600 * 1000;
  for (ULONGLONG tick = far_ahead; tick < far_ahead + kMeasured; ++tick) ASSERT_TRUE(take(tick)) << ::GetLastError();
  const ULONGLONG per_hundred = ::GetTickCount64() - start + 1;
  // Twice the time the names are expected to take, and half a second more.
  const ULONGLONG from = ::GetTickCount64() + 2 * per_hundred * kCovered / kMeasured + 500;
  for (ULONGLONG tick = from; tick < from + kCovered; ++tick) ASSERT_TRUE(take(tick)) << ::GetLastError();
  const ULONGLONG made = ::GetTickCount64();
  if (made < from) ::Sleep(static_cast<DWORD>(from - made));
  const size_t names = FoundListing(dir_).size();

  const ScopedKernelHandle taken_over = TakeOverFolder(folder.wstring(), kProgramFilesOwnedFolderSddl);
  const ULONGLONG until = ::GetTickCount64();
  if (made > from || until >= from + kCovered) {
    std::printf("the names taken beside the folder covered the clock's %llu to %llu, the names were made by %llu "
                "and the takeover ended at %llu: a takeover that names its folder by the clock was not kept out by "
                "them in this run\n",
                from, from + kCovered, made, until);
  }

  ASSERT_TRUE(taken_over.IsValid()) << ::GetLastError();
  EXPECT_EQ(OtherWriters(folder.wstring()), kNoOtherWriter);
  EXPECT_TRUE(fs::is_directory(folder / L"Application"));
  EXPECT_EQ(FoundListing(dir_).size(), names) << "the names taken beside are the user's and stay";
}

}  // namespace
}  // namespace base
