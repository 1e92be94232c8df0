// Whether the folders above one the installer makes its own keep it in place:
// judged from their owner and list, and walked from the drive down.
#include "base/folder_chain_trust.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;

ScopedLocalMemory Sid(const wchar_t* text) {
  PSID sid = nullptr;
  if (text == nullptr || !::ConvertStringSidToSidW(text, &sid)) return {};
  return ScopedLocalMemory(sid);
}

ScopedLocalMemory Descriptor(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return {};
  return ScopedLocalMemory(descriptor);
}

constexpr wchar_t kSomeUser[] = L"S-1-5-21-1-2-3-1001";

TEST(FolderChainTrustTest, OwnerAndEntriesThatLetOthersMoveWhatTheFolderHolds) {
  struct Case {
    const char* what;
    const wchar_t* sddl;
    const wchar_t* shown_owner;  // the account a file system that keeps no owner shows
    const char* why;             // a part of the reason; null: the folder keeps what it holds
  } cases[] = {
      {"Program Files' list, administrators owning",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", nullptr, nullptr},
      {"the system's installer service owning",
       L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P(A;;FA;;;SY)", nullptr, nullptr},
      {"the system owning", L"O:SYD:P(A;;FA;;;SY)", nullptr, nullptr},
      {"users owning", L"O:BUD:P(A;;FA;;;SY)", nullptr, "owned by S-1-5-32-545"},
      {"a user's account owning", L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)", nullptr, "owned by S-1-5-21-1-2-3-1001"},
      {"the account shown as every owner where none is kept", L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;S-1-5-21-1-2-3-1001)",
       kSomeUser, nullptr},
      {"users may delete children", L"O:BAD:P(A;;FA;;;BA)(A;;0x40;;;BU)", nullptr, "grants S-1-5-32-545 rights 0x40"},
      {"users may delete it", L"O:BAD:P(A;;FA;;;BA)(A;;SD;;;BU)", nullptr, "grants S-1-5-32-545"},
      {"users may change its list", L"O:BAD:P(A;;FA;;;BA)(A;;WD;;;BU)", nullptr, "grants S-1-5-32-545"},
      {"users may take it", L"O:BAD:P(A;;FA;;;BA)(A;;WO;;;BU)", nullptr, "grants S-1-5-32-545"},
      {"users have generic all", L"O:BAD:P(A;;FA;;;BA)(A;;GA;;;BU)", nullptr, "grants S-1-5-32-545"},
      {"authenticated users may modify", L"O:BAD:P(A;;FA;;;BA)(A;;0x1301bf;;;AU)", nullptr, "grants S-1-5-11"},
      {"everybody has all", L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;WD)", nullptr, "grants S-1-1-0"},
      // Generic write is a file's write: no delete, no delete child.
      {"users have generic write", L"O:BAD:P(A;;FA;;;BA)(A;;GW;;;BU)", nullptr, nullptr},
      {"users may add files and folders", L"O:BAD:P(A;;FA;;;BA)(A;;0x1201bf;;;BU)", nullptr, nullptr},
      {"an entry only handed down", L"O:BAD:P(A;;FA;;;BA)(A;OICIIO;SDGXGWGR;;;AU)", nullptr, nullptr},
      {"a denial", L"O:BAD:P(A;;FA;;;BA)(D;;FA;;;WD)", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const ScopedLocalMemory descriptor = Descriptor(c.sddl);
    ASSERT_TRUE(descriptor) << c.what;
    const ScopedLocalMemory shown = Sid(c.shown_owner);
    const std::string why = WhyOthersCouldMoveContent(descriptor.Get(), nullptr, shown.Get());
    if (c.why == nullptr) {
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
  }

  // Built by hand: an object entry, which keeps its account behind the
  // object type it names (SDDL text cannot carry one everywhere), and no
  // list at all, which lets everybody do anything.
  const ScopedLocalMemory administrators = Sid(L"S-1-5-32-544");
  const ScopedLocalMemory users = Sid(L"S-1-5-32-545");
  ASSERT_TRUE(administrators && users);
  alignas(ACL) BYTE acl_bytes[256] = {};
  auto* acl = reinterpret_cast<PACL>(acl_bytes);
  ASSERT_TRUE(::InitializeAcl(acl, sizeof(acl_bytes), ACL_REVISION_DS));
  ASSERT_TRUE(::AddAccessAllowedAce(acl, ACL_REVISION_DS, FILE_ALL_ACCESS, administrators.Get()));
  alignas(DWORD) BYTE ace_bytes[128] = {};
  auto* object_ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(ace_bytes);
  const DWORD users_size = ::GetLengthSid(users.Get());
  const DWORD ace_size = offsetof(ACCESS_ALLOWED_OBJECT_ACE, InheritedObjectType) + users_size;
  object_ace->Header.AceType = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
  object_ace->Header.AceSize = static_cast<WORD>(ace_size);
  object_ace->Mask = DELETE;
  object_ace->Flags = ACE_OBJECT_TYPE_PRESENT;
  object_ace->ObjectType = {0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
  ASSERT_TRUE(::CopySid(users_size, &object_ace->InheritedObjectType, users.Get()));
  ASSERT_TRUE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, object_ace, ace_size));
  SECURITY_DESCRIPTOR object_entry{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&object_entry, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&object_entry, administrators.Get(), FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&object_entry, TRUE, acl, FALSE));
  SECURITY_DESCRIPTOR no_list{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&no_list, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&no_list, administrators.Get(), FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&no_list, TRUE, nullptr, FALSE));
  EXPECT_NE(WhyOthersCouldMoveContent(&no_list, nullptr, nullptr).find("no access list"), std::string::npos);
  const std::string why = WhyOthersCouldMoveContent(&object_entry, nullptr, nullptr);
  EXPECT_NE(why.find("grants S-1-5-32-545 rights 0x10000"), std::string::npos) << why;
}

// The text of `descriptor`'s list, as this system writes it.
std::wstring ListText(PSECURITY_DESCRIPTOR descriptor) {
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
    return L"<unwritable>";
  }
  const ScopedLocalMemory owned(text);
  return text;
}

// A second drive's root hands "Authenticated Users: Modify" down to every
// folder made on it, so that "X:\Program Files" made there by an elevated
// program (or an earlier install of the product) lets any user delete it
// through what it inherits. Such a folder, owned by a trusted account and
// open to others by nothing but what it inherits, gets its list as its own
// without their move rights; one a user owns, or one given to others on
// purpose (their own entry), is no such folder. The lists are Windows' own:
// Wine keeps none on files to plant them on.
TEST(FolderChainTrustTest, AListThatOnlyInheritsWhatLetsOthersMoveTheFolderIsTightenedInPlace) {
  constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  constexpr DWORD kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                            FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE;
  const std::wstring second_drive_list =
      L"D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)(A;OICIID;0x1200a9;;;BU)";
  // What the folder hands down stays as it was: only the grants on the
  // folder itself lose the rights to move it.
  const std::wstring tightened_list =
      L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1201bf;;;AU)(A;OICIIO;SDGXGWGR;;;AU)(A;OICI;0x1200a9;;;BU)";
  // An entry for the folder and what it holds at once is split in two.
  const std::wstring one_entry_list = L"D:AI(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)";
  const std::wstring one_entry_tightened = L"D:P(A;OICI;FA;;;BA)(A;OICIIO;0x1301bf;;;AU)(A;;0x1201bf;;;AU)";
  const struct {
    const char* what;
    std::wstring sddl;
    const wchar_t* tightened;  // the list made its own; null: none
    bool changed_only_by_inheritance;
  } cases[] = {
      {"a second drive's Program Files, made by administrators", L"O:BA" + second_drive_list, tightened_list.c_str(),
       true},
      {"made by the system", L"O:SY" + second_drive_list, tightened_list.c_str(), true},
      {"owned by the installer service", L"O:" + std::wstring(kTrustedInstaller) + second_drive_list,
       tightened_list.c_str(), true},
      {"one entry for the folder and what it holds", L"O:BA" + one_entry_list, one_entry_tightened.c_str(), true},
      // A handle opened before the list is set would keep those rights.
      {"full control handed down, a change of list included", L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;AU)", nullptr,
       true},
      {"others may only write in it by inheritance", L"O:BAD:AI(A;OICIID;FA;;;BA)(A;ID;0x1201bf;;;AU)", nullptr, true},
      {"made by a user", L"O:" + std::wstring(kSomeUser) + second_drive_list, nullptr, false},
      {"opened to everyone on purpose", L"O:BAD:AI(A;OICI;FA;;;WD)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)", nullptr,
       false},
      {"an own grant beside the inherited one", L"O:BA" + second_drive_list + L"(A;;SD;;;BU)", nullptr, false},
      {"an inherited denial beside an own grant", L"O:BAD:AI(A;;FA;;;WD)(D;ID;FA;;;AU)", nullptr, false},
      {"nobody else may move it", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedLocalMemory descriptor = Descriptor(c.sddl.c_str());
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(OthersHoldRightsOnlyByInheritance(descriptor.Get(), nullptr, nullptr, kChange),
              c.changed_only_by_inheritance);
    std::vector<BYTE> list = ListTightenedInPlace(descriptor.Get(), nullptr, nullptr);
    if (c.tightened == nullptr) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_FALSE(list.empty());
    EXPECT_NE(WhyOthersCouldMoveContent(descriptor.Get(), nullptr, nullptr), "") << "judged as it stands";
    SECURITY_DESCRIPTOR own{};
    ASSERT_TRUE(::InitializeSecurityDescriptor(&own, SECURITY_DESCRIPTOR_REVISION));
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted));
    ASSERT_TRUE(::SetSecurityDescriptorOwner(&own, owner, FALSE));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&own, TRUE, reinterpret_cast<PACL>(list.data()), FALSE));
    ASSERT_TRUE(::SetSecurityDescriptorControl(&own, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
    const ScopedLocalMemory expected = Descriptor(c.tightened);
    ASSERT_TRUE(expected);
    EXPECT_EQ(WideToUtf8(ListText(&own)), WideToUtf8(ListText(expected.Get())));
    EXPECT_EQ(WhyOthersCouldMoveContent(&own, nullptr, nullptr), "");
  }
}

// What is removed of an earlier install's folder made anew is only what
// others could have deleted themselves: a folder of another program's that a
// user moved in its place keeps what its own lists keep them from.
TEST(FolderChainTrustTest, WhatEveryUserMayDeleteThemselves) {
  const struct {
    const char* what;
    const wchar_t* sddl;
    bool users_may_delete;
  } cases[] = {
      {"a second drive's grants handed down",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)(A;OICIID;0x1200a9;;;BU)", true},
      {"generic all for users", L"O:BAD:(A;;GA;;;BU)", true},
      {"everyone, by an entry of its own", L"O:BAD:P(A;OICI;FA;;;WD)", true},
      {"the interactive user", L"O:BAD:(A;;SD;;;IU)", true},
      // Another user's or a service's own file: the user who moved the
      // folder it lies in may not be that account.
      {"another user's own account", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;S-1-5-21-1-2-3-1001)", false},
      {"a service's account", L"O:BAD:(A;;FA;;;LS)(A;;FA;;;S-1-5-80-1-2-3-4-5)", false},
      {"the creator owner, on the file itself", L"O:BAD:(A;;FA;;;CO)", false},
      {"administrators and the system only", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false},
      {"only handed down to what is made below", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;SD;;;AU)", false},
      {"a denial beside the grant", L"O:BAD:(D;;SD;;;BU)(A;;0x1301bf;;;AU)", false},
      {"no access list at all", L"O:BAD:NO_ACCESS_CONTROL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedLocalMemory descriptor = Descriptor(c.sddl);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(UsersMayDelete(descriptor.Get()), c.users_may_delete);
  }
}

class FolderChainWalkTest : public testing::CaseFolderTest {
 protected:
  FolderChainWalkTest() : CaseFolderTest(L"ql-chain-") {}
};

TEST_F(FolderChainWalkTest, TheFirstFolderThatWouldNotKeepItIsNamed) {
  struct Case {
    const char* what;
    const wchar_t* open;     // a folder (relative) everybody may change, or null
    const wchar_t* file;     // a file (relative) standing where a folder is asked, or null
    const wchar_t* folder;   // the folder to be made, relative
    const wchar_t* named;    // the untrusted folder named, relative; null: none
    const char* why;
  } cases[] = {
      {"folders of the installer's kind all the way", nullptr, nullptr, L"a\\b\\leaf", nullptr, nullptr},
      {"an open folder on the way", L"a", nullptr, L"a\\b\\leaf", L"a", "grants S-1-1-0"},
      {"an open folder right above", L"a\\b", nullptr, L"a\\b\\leaf", L"a\\b", "grants S-1-1-0"},
      {"the folder itself open: the caller's to take over", L"a\\leaf", nullptr, L"a\\leaf", nullptr, nullptr},
      {"a missing folder ends the walk", nullptr, nullptr, L"a\\missing\\more\\leaf", nullptr, nullptr},
      {"a file on the way", nullptr, L"a\\file", L"a\\file\\leaf", L"a\\file", "a link or no folder"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path base = dir_ / std::to_wstring(++n);
    fs::create_directories(base / L"a" / L"b");
    if (c.open != nullptr) {
      fs::create_directories(base / c.open);
      ASSERT_TRUE(testing::OpenUp((base / c.open).wstring())) << c.what;
    }
    if (c.file != nullptr) std::ofstream(base / c.file) << "x";
    const UntrustedParent found = FirstUntrustedParent((base / c.folder).wstring());
    if (c.named == nullptr) {
      EXPECT_FALSE(found) << c.what << ": " << WideToUtf8(found.folder) << " " << found.why;
    } else {
      EXPECT_EQ(found.folder, (base / c.named).wstring()) << c.what;
      EXPECT_NE(found.why.find(c.why), std::string::npos) << c.what << ": " << found.why;
    }
  }
}

TEST_F(FolderChainWalkTest, ALinkOnTheWayOrNoDriveIsUntrusted) {
  const fs::path target = dir_ / L"target";
  fs::create_directories(target / L"b");
  const fs::path link = dir_ / L"link";
  if (!testing::MakeHostSymlink(link.wstring(), target.wstring())) GTEST_SKIP() << "no link could be planted here";
  const UntrustedParent through_link = FirstUntrustedParent((link / L"b" / L"leaf").wstring());
  EXPECT_EQ(through_link.folder, link.wstring());
  EXPECT_NE(through_link.why.find("a link or no folder"), std::string::npos) << through_link.why;

  const UntrustedParent unc = FirstUntrustedParent(L"\\\\server\\share\\a\\leaf");
  EXPECT_TRUE(unc);
  EXPECT_NE(unc.why.find("no drive letter"), std::string::npos) << unc.why;
}

}  // namespace
}  // namespace base
