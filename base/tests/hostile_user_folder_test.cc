// What a hostile local user may put into the list of a folder the elevated
// installer finds where it makes its own.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/admin_only_folder.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

// A well-known SID's bytes.
std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

// An allow entry with a condition (a callback entry) grants what it names
// whenever its condition holds: `Member_of {SID(BU)}` holds for every user.
// The folder's owner is the administrators' group, as an admin-made folder
// whose list a user was let to change has.
TEST(HostileUserFolderTest, ConditionalEntryGivingUsersFullControlCountsAsOthersCouldChange) {
  const std::vector<BYTE> users = WellKnown(WinBuiltinUsersSid);
  const std::vector<BYTE> admins = WellKnown(WinBuiltinAdministratorsSid);

  // Conditional expression: "artx", composite{ SID literal }, Member_of.
  std::vector<BYTE> condition = {'a', 'r', 't', 'x'};
  std::vector<BYTE> sid_token = {0x51};
  const DWORD sid_size = static_cast<DWORD>(users.size());
  sid_token.insert(sid_token.end(), reinterpret_cast<const BYTE*>(&sid_size),
                   reinterpret_cast<const BYTE*>(&sid_size) + 4);
  sid_token.insert(sid_token.end(), users.begin(), users.end());
  condition.push_back(0x50);
  const DWORD composite_size = static_cast<DWORD>(sid_token.size());
  condition.insert(condition.end(), reinterpret_cast<const BYTE*>(&composite_size),
                   reinterpret_cast<const BYTE*>(&composite_size) + 4);
  condition.insert(condition.end(), sid_token.begin(), sid_token.end());
  condition.push_back(0x89);  // Member_of
  while (condition.size() % 4 != 0) condition.push_back(0);

  // ACCESS_ALLOWED_CALLBACK_ACE: header, mask, SID, application data.
  std::vector<BYTE> ace(sizeof(ACE_HEADER) + sizeof(ACCESS_MASK));
  ace.insert(ace.end(), users.begin(), users.end());
  ace.insert(ace.end(), condition.begin(), condition.end());
  auto* header = reinterpret_cast<ACE_HEADER*>(ace.data());
  header->AceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
  header->AceFlags = 0;
  header->AceSize = static_cast<WORD>(ace.size());
  const ACCESS_MASK full = FILE_ALL_ACCESS;
  std::memcpy(ace.data() + sizeof(ACE_HEADER), &full, sizeof(full));

  alignas(ACL) BYTE acl_bytes[512] = {};
  auto* acl = reinterpret_cast<ACL*>(acl_bytes);
  ASSERT_TRUE(::InitializeAcl(acl, sizeof(acl_bytes), ACL_REVISION_DS));
  ASSERT_TRUE(::AddAccessAllowedAce(acl, ACL_REVISION_DS, FILE_ALL_ACCESS,
                                    const_cast<BYTE*>(WellKnown(WinLocalSystemSid).data())));
  ASSERT_TRUE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, ace.data(), static_cast<DWORD>(ace.size())));

  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&descriptor, const_cast<BYTE*>(admins.data()), FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));

  EXPECT_TRUE(OthersCouldChange(&descriptor, const_cast<BYTE*>(admins.data()), nullptr))
      << "a list whose conditional entry gives every user full control passes as one others could not change";
}

}  // namespace
}  // namespace base
