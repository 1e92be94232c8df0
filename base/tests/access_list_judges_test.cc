// Every judge of a folder's owner and list, fed the same lists: what each
// answers for each one, side by side, so that a change in how the lists are
// read shows in every judge at once.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/folder_chain_trust.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "base/token_user.h"

namespace base {
namespace {
namespace access_list_judges {

// The rights the installer's callers ask OthersHoldRightsOnlyByInheritance
// about: those that move a folder's content away, and those that change it.
constexpr DWORD kMoveRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE;

std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// A descriptor of administrators' with a list of the system's full control
// and one entry built by hand: a kind SDDL text cannot carry here.
class HandBuilt {
 public:
  // An entry of `type` granting `mask` to `sid`, with an object type named
  // (object kinds) or a condition that holds for every user (callback kinds).
  HandBuilt(BYTE type, BYTE flags, ACCESS_MASK mask, const std::vector<BYTE>& sid) {
    owner_ = WellKnown(WinBuiltinAdministratorsSid);
    std::vector<BYTE> entry;
    const bool object = type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
                        type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
    const bool callback = type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
    entry.resize(sizeof(ACE_HEADER) + sizeof(ACCESS_MASK));
    if (object) {
      const DWORD object_flags = ACE_OBJECT_TYPE_PRESENT;
      const GUID object_type = {0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
      entry.insert(entry.end(), reinterpret_cast<const BYTE*>(&object_flags),
                   reinterpret_cast<const BYTE*>(&object_flags) + sizeof(object_flags));
      entry.insert(entry.end(), reinterpret_cast<const BYTE*>(&object_type),
                   reinterpret_cast<const BYTE*>(&object_type) + sizeof(object_type));
    }
    entry.insert(entry.end(), sid.begin(), sid.end());
    if (callback) {
      // "artx", then Member_of {SID(BU)}: every user.
      const std::vector<BYTE> users = WellKnown(WinBuiltinUsersSid);
      std::vector<BYTE> sid_token = {0x51};
      const DWORD sid_size = static_cast<DWORD>(users.size());
      sid_token.insert(sid_token.end(), reinterpret_cast<const BYTE*>(&sid_size),
                       reinterpret_cast<const BYTE*>(&sid_size) + 4);
      sid_token.insert(sid_token.end(), users.begin(), users.end());
      std::vector<BYTE> condition = {'a', 'r', 't', 'x', 0x50};
      const DWORD composite_size = static_cast<DWORD>(sid_token.size());
      condition.insert(condition.end(), reinterpret_cast<const BYTE*>(&composite_size),
                       reinterpret_cast<const BYTE*>(&composite_size) + 4);
      condition.insert(condition.end(), sid_token.begin(), sid_token.end());
      condition.push_back(0x89);
      entry.insert(entry.end(), condition.begin(), condition.end());
    }
    while (entry.size() % 4 != 0) entry.push_back(0);
    auto* header = reinterpret_cast<ACE_HEADER*>(entry.data());
    header->AceType = type;
    header->AceFlags = flags;
    header->AceSize = static_cast<WORD>(entry.size());
    *reinterpret_cast<ACCESS_MASK*>(entry.data() + sizeof(ACE_HEADER)) = mask;

    acl_.resize(512);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    std::vector<BYTE> system = WellKnown(WinLocalSystemSid);
    made_ = ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION_DS) &&
            ::AddAccessAllowedAce(acl, ACL_REVISION_DS, FILE_ALL_ACCESS, system.data()) &&
            ::AddAce(acl, ACL_REVISION_DS, MAXDWORD, entry.data(), static_cast<DWORD>(entry.size())) &&
            ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
            ::SetSecurityDescriptorOwner(&descriptor_, owner_.data(), FALSE) &&
            ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
  }

  PSECURITY_DESCRIPTOR Get() { return made_ ? &descriptor_ : nullptr; }

 private:
  std::vector<BYTE> owner_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  bool made_ = false;
};

// What each judge answers for one list.
struct Answers {
  const char* why;       // WhyOthersCouldMoveContent (with the marks Expand fills in)
  const char* why_root;  // the same, for a drive's root
  bool moved_only_by_inheritance;    // OthersHoldRightsOnlyByInheritance, move rights
  bool changed_only_by_inheritance;  // the same, change rights
  const char* tightened;             // ListTightenedInPlace, as list text; null: none
  bool users_may_delete;             // UsersMayDelete
  bool others_could_change;          // OthersCouldChange
};

// `text` with %S for another user's account, %U for the one this test runs
// as, %I for the system's installer service, and %D for the list a second
// drive's root hands down to "X:\Program Files" made there.
std::wstring Expand(const wchar_t* text) {
  if (text == nullptr) return {};
  const struct {
    const wchar_t* mark;
    std::wstring with;
  } marks[] = {
      {L"%S", L"S-1-5-21-1-2-3-1001"},
      {L"%U", TokenUserSid()},
      {L"%I", L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      {L"%D", L"D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)"
              L"(A;OICIID;0x1200a9;;;BU)"},
  };
  std::wstring expanded = text;
  for (const auto& m : marks) {
    for (size_t at = expanded.find(m.mark); at != std::wstring::npos; at = expanded.find(m.mark, at + m.with.size())) {
      expanded.replace(at, 2, m.with);
    }
  }
  return expanded;
}

ScopedLocalMemory Sid(const wchar_t* text) {
  PSID sid = nullptr;
  if (text == nullptr || !::ConvertStringSidToSidW(Expand(text).c_str(), &sid)) return {};
  return ScopedLocalMemory(sid);
}

// The text of a list, protected, as this system writes it.
std::string ProtectedListText(const std::vector<BYTE>& list) {
  SECURITY_DESCRIPTOR own{};
  if (!::InitializeSecurityDescriptor(&own, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&own, TRUE, reinterpret_cast<PACL>(const_cast<BYTE*>(list.data())), FALSE) ||
      !::SetSecurityDescriptorControl(&own, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return "<unmade>";
  }
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(&own, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                              nullptr)) {
    return "<unwritable>";
  }
  const ScopedLocalMemory owned(text);
  return WideToUtf8(text);
}

void ExpectAnswers(PSECURITY_DESCRIPTOR descriptor, const wchar_t* token_owner_text, const wchar_t* shown_owner_text,
                   const Answers& expected) {
  const ScopedLocalMemory token_owner = Sid(token_owner_text);
  const ScopedLocalMemory shown_owner = Sid(shown_owner_text);
  ASSERT_EQ(token_owner_text == nullptr, token_owner.Get() == nullptr);
  ASSERT_EQ(shown_owner_text == nullptr, shown_owner.Get() == nullptr);
  const PSID token = token_owner.Get();
  const PSID shown = shown_owner.Get();
  EXPECT_EQ(WhyOthersCouldMoveContent(descriptor, token, shown), WideToUtf8(Expand(Utf8ToWide(expected.why).c_str())));
  EXPECT_EQ(WhyOthersCouldMoveContent(descriptor, token, shown, true),
            WideToUtf8(Expand(Utf8ToWide(expected.why_root).c_str())));
  EXPECT_EQ(OthersHoldRightsOnlyByInheritance(descriptor, token, shown, kMoveRights),
            expected.moved_only_by_inheritance);
  EXPECT_EQ(OthersHoldRightsOnlyByInheritance(descriptor, token, shown, kChangeRights),
            expected.changed_only_by_inheritance);
  const std::vector<BYTE> tightened = ListTightenedInPlace(descriptor, token, shown);
  EXPECT_EQ(tightened.empty() ? "none" : ProtectedListText(tightened),
            expected.tightened == nullptr ? "none" : expected.tightened);
  EXPECT_EQ(UsersMayDelete(descriptor), expected.users_may_delete);
  EXPECT_EQ(OthersCouldChange(descriptor, token, shown), expected.others_could_change);
}

TEST(AccessListJudgesTest, EveryJudgesAnswerForEachList) {
  const struct {
    const char* what;
    const wchar_t* sddl;         // with the marks Expand fills in
    const wchar_t* token_owner;  // the owner the token gives (SID text with marks); null: none
    const wchar_t* shown_owner;  // the owner a file system that keeps none shows; null: none
    Answers answers;
  } cases[] = {
      {"Program Files' list, administrators owning",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"the system's installer service owning", L"O:%ID:P(A;;FA;;;SY)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"the system owning", L"O:SYD:P(A;;FA;;;SY)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"users owning", L"O:BUD:P(A;;FA;;;SY)", nullptr, nullptr,
       {"owned by S-1-5-32-545", "owned by S-1-5-32-545", false, false, nullptr, false, true}},
      {"a user's account owning", L"O:%SD:P(A;;FA;;;SY)", nullptr, nullptr,
       {"owned by S-1-5-21-1-2-3-1001", "owned by S-1-5-21-1-2-3-1001", false, false, nullptr, false, true}},
      {"the account shown as every owner where none is kept", L"O:%SD:P(A;;FA;;;%S)", nullptr, L"%S",
       {"", "", false, false, nullptr, false, false}},
      {"users may delete children", L"O:BAD:P(A;;FA;;;BA)(A;;0x40;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-32-545 rights 0x40", "its list grants S-1-5-32-545 rights 0x40", false, false, nullptr,
        false, true}},
      {"users may delete it", L"O:BAD:P(A;;FA;;;BA)(A;;SD;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-32-545 rights 0x10000", "", false, false, nullptr, true, true}},
      {"users may change its list", L"O:BAD:P(A;;FA;;;BA)(A;;WD;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-32-545 rights 0x40000", "its list grants S-1-5-32-545 rights 0x40000", false, false,
        nullptr, false, true}},
      {"users may take it", L"O:BAD:P(A;;FA;;;BA)(A;;WO;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-32-545 rights 0x80000", "its list grants S-1-5-32-545 rights 0x80000", false, false,
        nullptr, false, true}},
      {"users have generic all", L"O:BAD:P(A;;FA;;;BA)(A;;GA;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-32-545 rights 0x10000000", "its list grants S-1-5-32-545 rights 0x10000000", false,
        false, nullptr, true, true}},
      {"authenticated users may modify", L"O:BAD:P(A;;FA;;;BA)(A;;0x1301bf;;;AU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", false, false, nullptr, true, true}},
      {"everybody has all", L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;WD)", nullptr, nullptr,
       {"its list grants S-1-1-0 rights 0x1f01ff", "its list grants S-1-1-0 rights 0x1f01ff", false, false, nullptr,
        true, true}},
      {"users have generic write", L"O:BAD:P(A;;FA;;;BA)(A;;GW;;;BU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, true}},
      {"users have generic read", L"O:BAD:P(A;;FA;;;BA)(A;;GR;;;BU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"users have generic execute", L"O:BAD:P(A;;FA;;;BA)(A;;GX;;;BU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"users may add files and folders", L"O:BAD:P(A;;FA;;;BA)(A;;0x1201bf;;;BU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, true}},
      {"an entry only handed down", L"O:BAD:P(A;;FA;;;BA)(A;OICIIO;SDGXGWGR;;;AU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"a denial", L"O:BAD:P(A;;FA;;;BA)(D;;FA;;;WD)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"a second drive's Program Files, made by administrators", L"O:BA%D", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", true, true,
        "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1201bf;;;AU)(A;OICIIO;SDGXGWGR;;;AU)(A;OICI;0x1200a9;;;BU)", true,
        true}},
      {"made by the system", L"O:SY%D", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", true, true,
        "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1201bf;;;AU)(A;OICIIO;SDGXGWGR;;;AU)(A;OICI;0x1200a9;;;BU)", true,
        true}},
      {"owned by the installer service", L"O:%I%D", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", true, true,
        "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1201bf;;;AU)(A;OICIIO;SDGXGWGR;;;AU)(A;OICI;0x1200a9;;;BU)", true,
        true}},
      {"one entry for the folder and what it holds",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", true, true,
        "D:P(A;OICI;FA;;;BA)(A;OICIIO;0x1301bf;;;AU)(A;;0x1201bf;;;AU)", true, true}},
      {"full control handed down, a change of list included",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;AU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1f01ff", "its list grants S-1-5-11 rights 0x1f01ff", true, true, nullptr,
        true, true}},
      {"others may only write in it by inheritance",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;ID;0x1201bf;;;AU)", nullptr, nullptr,
       {"", "", false, true, nullptr, false, true}},
      {"made by a user", L"O:%S%D", nullptr, nullptr,
       {"owned by S-1-5-21-1-2-3-1001", "owned by S-1-5-21-1-2-3-1001", false, false, nullptr, true, true}},
      {"opened to everyone on purpose",
       L"O:BAD:AI(A;OICI;FA;;;WD)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)", nullptr, nullptr,
       {"its list grants S-1-1-0 rights 0x1f01ff", "its list grants S-1-1-0 rights 0x1f01ff", false, false, nullptr,
        true, true}},
      {"an own grant beside the inherited one", L"O:BA%D(A;;SD;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", false, false, nullptr, true, true}},
      {"an inherited denial beside an own grant", L"O:BAD:AI(A;;FA;;;WD)(D;ID;FA;;;AU)", nullptr, nullptr,
       {"its list grants S-1-1-0 rights 0x1f01ff", "its list grants S-1-1-0 rights 0x1f01ff", false, false, nullptr,
        false, true}},
      {"nobody else may move it", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"a second drive's grants handed down",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)(A;OICIID;0x1200a9;;;BU)", nullptr,
       nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", true, true,
        "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;0x1301bf;;;AU)(A;;0x1201bf;;;AU)(A;OICI;0x1200a9;;;BU)", true,
        true}},
      {"generic all for users, not protected", L"O:BAD:(A;;GA;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-32-545 rights 0x10000000", "its list grants S-1-5-32-545 rights 0x10000000", false,
        false, nullptr, true, true}},
      {"everyone, by an entry of its own", L"O:BAD:P(A;OICI;FA;;;WD)", nullptr, nullptr,
       {"its list grants S-1-1-0 rights 0x1f01ff", "its list grants S-1-1-0 rights 0x1f01ff", false, false, nullptr,
        true, true}},
      {"the interactive user may delete it", L"O:BAD:(A;;SD;;;IU)", nullptr, nullptr,
       {"its list grants S-1-5-4 rights 0x10000", "", false, false, nullptr, true, true}},
      {"another user's own account", L"O:%SD:(A;;FA;;;%S)", nullptr, nullptr,
       {"owned by S-1-5-21-1-2-3-1001", "owned by S-1-5-21-1-2-3-1001", false, false, nullptr, false, true}},
      {"a service's account", L"O:BAD:(A;;FA;;;LS)(A;;FA;;;S-1-5-80-1-2-3-4-5)", nullptr, nullptr,
       {"its list grants S-1-5-19 rights 0x1f01ff", "its list grants S-1-5-19 rights 0x1f01ff", false, false, nullptr,
        false, true}},
      {"the creator owner, on the folder itself", L"O:BAD:(A;;FA;;;CO)", nullptr, nullptr,
       {"its list grants S-1-3-0 rights 0x1f01ff", "its list grants S-1-3-0 rights 0x1f01ff", false, false, nullptr,
        false, true}},
      {"only delete handed down to what is made below", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;SD;;;AU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"a denial beside the grant", L"O:BAD:(D;;SD;;;BU)(A;;0x1301bf;;;AU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", false, false, nullptr, false, true}},
      {"the user owns it and writes",
       L"O:%SD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%S)", L"S-1-5-32-544", nullptr,
       {"owned by S-1-5-21-1-2-3-1001", "owned by S-1-5-21-1-2-3-1001", false, false, nullptr, false, true}},
      {"the user owns it, only administrators write",
       L"O:%SD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", L"S-1-5-32-544", nullptr,
       {"owned by S-1-5-21-1-2-3-1001", "owned by S-1-5-21-1-2-3-1001", false, false, nullptr, false, true}},
      {"administrators own it, the user writes",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%S)", L"S-1-5-32-544", nullptr,
       {"its list grants S-1-5-21-1-2-3-1001 rights 0x1f01ff", "its list grants S-1-5-21-1-2-3-1001 rights 0x1f01ff",
        false, false, nullptr, false, true}},
      {"administrators own it, the user only reads",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;%S)", L"S-1-5-32-544", nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"the user's entry is only handed down",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;FA;;;%S)", L"S-1-5-32-544", nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"users may write", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)", L"S-1-5-32-544", nullptr,
       {"its list grants S-1-5-32-545 rights 0x1f01ff", "its list grants S-1-5-32-545 rights 0x1f01ff", false, false,
        nullptr, true, true}},
      {"the system's installer service owns it", L"O:%ID:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", L"S-1-5-32-544", nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"an owner and no list", L"O:BA", L"S-1-5-32-544", nullptr,
       {"it has no access list, which lets everybody do anything",
        "it has no access list, which lets everybody do anything", false, false, nullptr, false, true}},
      {"the token gives the user as owner", L"O:%SD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%S)", L"%S", nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"the file system shows the user as every owner",
       L"O:%SD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%S)", L"S-1-5-32-544", L"%S",
       {"", "", false, false, nullptr, false, false}},
      {"the file system shows the user as every owner, users may write",
       L"O:%SD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;%S)(A;OICI;FA;;;BU)", L"S-1-5-32-544", L"%S",
       {"its list grants S-1-5-32-545 rights 0x1f01ff", "its list grants S-1-5-32-545 rights 0x1f01ff", false, false,
        nullptr, true, true}},
      {"a denial of delete to users, users may read",
       L"O:BAD:P(A;;FA;;;BA)(D;;SD;;;BU)(A;;0x1200a9;;;BU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"an inherited denial only", L"O:BAD:AI(A;OICIID;FA;;;BA)(D;OICIID;SD;;;AU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"full control for users only handed down", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"modify for users on the folder alone, its own", L"O:BAD:P(A;;FA;;;BA)(A;;0x1301bf;;;AU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", false, false, nullptr, true, true}},
      {"modify for users on the folder alone, inherited",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;ID;0x1301bf;;;AU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x1301bf", "", true, true, "D:P(A;OICI;FA;;;BA)(A;;0x1201bf;;;AU)", true,
        true}},
      {"generic all inherited by users", L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;GA;;;AU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x10000000", "its list grants S-1-5-11 rights 0x10000000", true, true, nullptr,
        true, true}},
      {"generic write inherited by users", L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;GW;;;AU)", nullptr, nullptr,
       {"", "", false, true, nullptr, false, true}},
      {"an unknown account with full control", L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;S-1-5-21-9-9-9-500)", nullptr, nullptr,
       {"its list grants S-1-5-21-9-9-9-500 rights 0x1f01ff", "its list grants S-1-5-21-9-9-9-500 rights 0x1f01ff",
        false, false, nullptr, false, true}},
      {"an unknown account with delete, inherited",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;SD;;;S-1-5-21-9-9-9-500)", nullptr, nullptr,
       {"its list grants S-1-5-21-9-9-9-500 rights 0x10000", "", true, true,
        "D:P(A;OICI;FA;;;BA)(A;OICIIO;SD;;;S-1-5-21-9-9-9-500)(A;;;;;S-1-5-21-9-9-9-500)", false, true}},
      {"the owner's rights account with full control", L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;S-1-3-4)", nullptr, nullptr,
       {"its list grants S-1-3-4 rights 0x1f01ff", "its list grants S-1-3-4 rights 0x1f01ff", false, false, nullptr,
        false, true}},
      {"an empty list", L"O:BAD:", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"an empty protected list", L"O:BAD:P", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"no owner", L"D:P(A;OICI;FA;;;BA)", nullptr, nullptr,
       {"it has no owner", "it has no owner", false, false, nullptr, false, true}},
      {"the maximum allowed for users", L"O:BAD:P(A;;FA;;;BA)(A;;0x2000000;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-32-545 rights 0x2000000", "its list grants S-1-5-32-545 rights 0x2000000", false, false,
        nullptr, false, true}},
      {"the maximum allowed for users, inherited",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;0x2000000;;;AU)", nullptr, nullptr,
       {"its list grants S-1-5-11 rights 0x2000000", "its list grants S-1-5-11 rights 0x2000000", false, false, nullptr,
        false, true}},
      {"the maximum allowed only handed down", L"O:BAD:P(A;;FA;;;BA)(A;OICIIO;0x2000000;;;BU)", nullptr, nullptr,
       {"", "", false, false, nullptr, false, false}},
      {"the running account may delete it", L"O:BAD:P(A;;FA;;;BA)(A;;SD;;;%U)", nullptr, nullptr,
       {"its list grants %U rights 0x10000", "", false, false, nullptr, true, true}},
      {"the running account has full control, inherited",
       L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;%U)", nullptr, nullptr,
       {"its list grants %U rights 0x1f01ff", "its list grants %U rights 0x1f01ff",
        true, true, nullptr, true, true}},
      {"the running account owns it and is the token's owner", L"O:%UD:P(A;OICI;FA;;;%U)", L"%U", nullptr,
       {"", "", false, false, nullptr, true, false}},
      {"everyone may delete children of a root-like list",
       L"O:SYD:P(A;;FA;;;SY)(A;;0x1200a9;;;WD)(A;;SD;;;BU)", nullptr, nullptr,
       {"its list grants S-1-5-32-545 rights 0x10000", "", false, false, nullptr, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedLocalMemory descriptor;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(Expand(c.sddl).c_str(), SDDL_REVISION_1,
                                                                       descriptor.Receive(), nullptr));
    ExpectAnswers(descriptor.Get(), c.token_owner, c.shown_owner, c.answers);
  }
}

// Kinds of entries SDDL text cannot carry here, each the second entry of a
// list after the system's full control, on a folder administrators own.
TEST(AccessListJudgesTest, EveryJudgesAnswerForEntriesBuiltByHand) {
  const std::vector<BYTE> users = WellKnown(WinBuiltinUsersSid);
  const struct {
    const char* what;
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    Answers answers;
  } cases[] = {
      {"an object entry granting users delete", ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, DELETE,
       {"its list grants S-1-5-32-545 rights 0x10000", "", false, false, nullptr, true, true}},
      {"an object entry granting users delete, inherited", ACCESS_ALLOWED_OBJECT_ACE_TYPE, INHERITED_ACE, DELETE,
       {"its list grants S-1-5-32-545 rights 0x10000", "", false, false, nullptr, true, true}},
      {"an object entry granting users full control, only handed down", ACCESS_ALLOWED_OBJECT_ACE_TYPE,
       OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE, FILE_ALL_ACCESS,
       {"", "", false, false, nullptr, false, false}},
      {"an object entry denying users delete", ACCESS_DENIED_OBJECT_ACE_TYPE, 0, DELETE,
       {"", "", false, false, nullptr, false, true}},
      {"a conditional entry giving users full control", ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS,
       {"its list grants S-1-5-32-545 rights 0x1f01ff", "its list grants S-1-5-32-545 rights 0x1f01ff", false, false,
        nullptr, true, true}},
      {"a conditional entry giving users modify, inherited", ACCESS_ALLOWED_CALLBACK_ACE_TYPE, INHERITED_ACE,
       0x1301bf,
       {"its list grants S-1-5-32-545 rights 0x1301bf", "", false, false, nullptr, true, true}},
      {"a conditional object entry giving users full control", ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, 0,
       FILE_ALL_ACCESS,
       {"its list grants S-1-5-32-545 rights 0x1f01ff", "its list grants S-1-5-32-545 rights 0x1f01ff", false, false,
        nullptr, true, true}},
      {"an audit entry for users in the list", SYSTEM_AUDIT_ACE_TYPE, 0, FILE_ALL_ACCESS,
       {"", "", false, false, nullptr, false, false}},
      {"a label in the list", SYSTEM_MANDATORY_LABEL_ACE_TYPE, 0, FILE_ALL_ACCESS,
       {"", "", false, false, nullptr, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandBuilt built(c.type, c.flags, c.mask, users);
    ASSERT_NE(built.Get(), nullptr);
    ExpectAnswers(built.Get(), nullptr, nullptr, c.answers);
  }

  // A null list, which lets everybody do anything, and no descriptor at all.
  const std::vector<BYTE> administrators = WellKnown(WinBuiltinAdministratorsSid);
  SECURITY_DESCRIPTOR no_list{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&no_list, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&no_list, const_cast<BYTE*>(administrators.data()), FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&no_list, TRUE, nullptr, FALSE));
  {
    SCOPED_TRACE("a null list");
    ExpectAnswers(&no_list, nullptr, nullptr,
                  {"it has no access list, which lets everybody do anything",
                   "it has no access list, which lets everybody do anything", false, false, nullptr, false, true});
  }
  {
    SCOPED_TRACE("no descriptor");
    ExpectAnswers(nullptr, nullptr, nullptr,
                  {"its owner and access list could not be read", "its owner and access list could not be read", false,
                   false, nullptr, false, true});
  }
}

}  // namespace access_list_judges
}  // namespace
}  // namespace base
