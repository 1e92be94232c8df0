// Whom a takeover trusts as a folder's owner and writer. Elevated through
// UAC, the account the installer runs as is also every unelevated program's
// of the same user: a folder such a program made, with a list that lets only
// that account, administrators and the system write, is theirs, not the
// installer's.
#include <windows.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/admin_only_folder.h"
#include "base/delete_tree.h"
#include "base/folder.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// The account this test runs as, as SDDL text.
std::wstring RunningAccount() {
  ScopedKernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
  alignas(TOKEN_USER) BYTE user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), TokenUser, user, sizeof(user), &size)) return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text)) return {};
  const ScopedLocalMemory owned(text);
  return text;
}

ScopedLocalMemory Sid(const std::wstring& text) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(text.c_str(), &sid)) return {};
  return ScopedLocalMemory(sid);
}

// Every `%U` of `pattern` stands for `user`.
std::wstring WithUser(std::wstring pattern, const std::wstring& user) {
  for (size_t at = pattern.find(L"%U"); at != std::wstring::npos; at = pattern.find(L"%U", at + user.size())) {
    pattern.replace(at, 2, user);
  }
  return pattern;
}

TEST(FolderTrustTest, OnlyAdministratorsTheSystemAndTheTokensOwnerAreTrusted) {
  const std::wstring user = RunningAccount();
  ASSERT_FALSE(user.empty());
  // The owner an elevated token gives what it makes, and a user's account
  // the token's owner is (a token that is not elevated).
  const ScopedLocalMemory administrators = Sid(L"S-1-5-32-544");
  const ScopedLocalMemory running = Sid(user);
  ASSERT_TRUE(administrators && running);
  const struct {
    const char* what;
    const wchar_t* sddl;  // %U: the account this process runs as
    PSID token_owner;
    PSID shown_owner;
    bool others_could_change;
  } cases[] = {
      {"the user owns it and writes", L"O:%UD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%U)",
       administrators.Get(), nullptr, true},
      {"the user owns it, only administrators write", L"O:%UD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       administrators.Get(), nullptr, true},
      {"administrators own it, the user writes", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%U)",
       administrators.Get(), nullptr, true},
      {"administrators own it, the user only reads", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;%U)",
       administrators.Get(), nullptr, false},
      {"the user's entry is only handed down", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;FA;;;%U)",
       administrators.Get(), nullptr, false},
      {"the creator's entry is only handed down", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)",
       administrators.Get(), nullptr, false},
      {"users may write", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)", administrators.Get(),
       nullptr, true},
      // No list the system makes carries MAXIMUM_ALLOWED: taken for every
      // right, as the judges of the folders above take it.
      {"users hold the maximum allowed", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x2000000;;;BU)",
       administrators.Get(), nullptr, true},
      {"administrators hold the maximum allowed",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x2000000;;;BA)(A;OICI;0x1200a9;;;BU)", administrators.Get(), nullptr, false},
      {"the system's installer service owns it",
       L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       administrators.Get(), nullptr, false},
      {"no list at all", L"O:BA", administrators.Get(), nullptr, true},
      {"the token gives its user as owner", L"O:%UD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%U)",
       running.Get(), nullptr, false},
      {"the file system shows the user as every owner",
       L"O:%UD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%U)", administrators.Get(), running.Get(), false},
      {"the file system shows the user as every owner, users may write",
       L"O:%UD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;%U)(A;OICI;FA;;;BU)", administrators.Get(), running.Get(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedLocalMemory descriptor;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(WithUser(c.sddl, user).c_str(),
                                                                       SDDL_REVISION_1, descriptor.Receive(),
                                                                       nullptr));
    EXPECT_EQ(OthersCouldChange(descriptor.Get(), c.token_owner, c.shown_owner), c.others_could_change);
  }
}

// What the installer made on an earlier run is its own: found again, with
// the client's files in it, it is not taken for a folder others made, on
// whatever file system the rig runs (one that keeps owners, or Wine's, that
// shows the running account as every folder's owner).
TEST(FolderTrustTest, AFolderTheInstallerMadeIsItsOwnOnTheNextRun) {
  const fs::path folder = fs::temp_directory_path() / (L"ql-trust-" + std::to_wstring(::GetCurrentProcessId()));
  ASSERT_TRUE(MakeFolderWithOwnList(folder.wstring(), kProgramFilesOwnedFolderSddl).IsValid());
  std::ofstream(folder / L"Quillorane.exe") << "client";
  {
    const ScopedKernelHandle again = TakeOverFolder(folder.wstring(), kProgramFilesOwnedFolderSddl);
    EXPECT_TRUE(again.IsValid());
  }
  EXPECT_TRUE(fs::is_regular_file(folder / L"Quillorane.exe"));
  EXPECT_TRUE(DeleteTree(folder.wstring()).Succeeded());
}

}  // namespace
}  // namespace base
