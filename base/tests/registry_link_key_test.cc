// A user can make a link key anywhere in their own hive, naming any key. The
// cases plant such links in the prefix's real registry, at the product's key
// and below it, naming a victim key elsewhere in HKCU and in HKLM, and check
// that no write or removal reaches the victim.
#include "base/registry.h"

#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/key_walk.h"
#include "base/scoped_handle.h"
#include "base/tests/settings_test_util.h"

namespace {

using settings_test::GetRawValue;
using settings_test::KeyExists;
using settings_test::RawText;
using settings_test::SetString;

using NtDeleteKeyFn = NTSTATUS(NTAPI*)(HANDLE);
using NtQueryKeyFn = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

template <typename Fn>
Fn Ntdll(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
}

// The native name of an existing key ("\REGISTRY\MACHINE\...").
std::wstring NativeName(HKEY root, const std::wstring& path) {
  base::ScopedRegKey key;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return {};
  std::vector<BYTE> buffer(2048);
  ULONG size = 0;
  if (Ntdll<NtQueryKeyFn>("NtQueryKey")(key.Get(), 3 /* KeyNameInformation */, buffer.data(),
                                         static_cast<ULONG>(buffer.size()), &size) != 0) {
    return {};
  }
  ULONG bytes = 0;
  std::memcpy(&bytes, buffer.data(), sizeof(bytes));
  return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof(ULONG)), bytes / sizeof(wchar_t));
}

// Makes `path` a link key naming `target` (a native name), as a user can in
// their own hive.
void PlantLink(HKEY root, const std::wstring& path, const std::wstring& target) {
  base::ScopedRegKey link;
  ASSERT_EQ(::RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, link.Receive(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(link.Get(), L"SymbolicLinkValue", 0, REG_LINK,
                             reinterpret_cast<const BYTE*>(target.data()),
                             static_cast<DWORD>(target.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

bool LinkKeyExists(HKEY root, const std::wstring& path) {
  base::ScopedRegKey link;
  return ::RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, link.Receive()) == ERROR_SUCCESS;
}

// The names of a key's values or subkeys, sorted.
std::vector<std::wstring> Names(HKEY key, bool subkeys) {
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    const LONG listed = subkeys ? ::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)
                                : ::RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (listed != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::wstring> Names(HKEY root, const std::wstring& path, bool subkeys) {
  base::ScopedRegKey key;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return {};
  return Names(key.Get(), subkeys);
}

// Removes a case's keys, each opened as itself, whatever the code under test
// left there (a link, a link's target, keys made through a link).
void RemoveAll(HKEY parent, const std::wstring& name) {
  base::ScopedRegKey key;
  if (::RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, DELETE | KEY_READ, key.Receive()) !=
      ERROR_SUCCESS) {
    return;
  }
  for (const std::wstring& child : Names(key.Get(), true)) RemoveAll(key.Get(), child);
  Ntdll<NtDeleteKeyFn>("NtDeleteKey")(key.Get());
}

struct LinkCase {
  const char* what;
  HKEY victim_root;
  const wchar_t* link_below_product;  // "" for the product's key itself
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.what; }

const LinkCase kLinkCases[] = {
    {"product key links to HKCU", HKEY_CURRENT_USER, L""},
    {"product key links to HKLM", HKEY_LOCAL_MACHINE, L""},
    {"subkey links to HKCU", HKEY_CURRENT_USER, L"\\Sub"},
    {"subkey links to HKLM", HKEY_LOCAL_MACHINE, L"\\Sub"},
};

class RegistryLinkKeyTest : public testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    SetString(victim_root(), victim_, L"Keep", L"whole");
    SetString(victim_root(), victim_ + L"\\Inner", L"Keep", L"whole");
    target_ = NativeName(victim_root(), victim_);
    ASSERT_FALSE(target_.empty());
    link_ = product_ + GetParam().link_below_product;
    if (link_ != product_) SetString(HKEY_CURRENT_USER, product_, L"Version", L"1.0");
    PlantLink(HKEY_CURRENT_USER, link_, target_);
  }
  void TearDown() override {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RemoveAll(root, base_);
  }

  HKEY victim_root() const { return GetParam().victim_root; }

  void ExpectVictimWhole() const {
    EXPECT_EQ(Names(victim_root(), victim_, false), std::vector<std::wstring>{L"Keep"});
    EXPECT_EQ(Names(victim_root(), victim_, true), std::vector<std::wstring>{L"Inner"});
    EXPECT_EQ(Names(victim_root(), victim_ + L"\\Inner", false), std::vector<std::wstring>{L"Keep"});
    EXPECT_EQ(Names(victim_root(), victim_ + L"\\Inner", true), std::vector<std::wstring>{});
    EXPECT_EQ(RawText(GetRawValue(victim_root(), victim_, L"Keep")), L"whole");
    EXPECT_EQ(RawText(GetRawValue(victim_root(), victim_ + L"\\Inner", L"Keep")), L"whole");
  }

  const std::wstring base_ = L"SOFTWARE\\QlTest\\" + settings_test::UniqueName(L"RegistryLink");
  const std::wstring victim_ = base_ + L"\\Victim";
  const std::wstring product_ = base_ + L"\\Product";
  std::wstring target_;
  std::wstring link_;
};

INSTANTIATE_TEST_SUITE_P(Placements, RegistryLinkKeyTest, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_P(RegistryLinkKeyTest, WritesDoNotLandInTheLinksTarget) {
  EXPECT_FALSE(base::WriteRegString(HKEY_CURRENT_USER, link_, L"Planted", L"x"));
  EXPECT_FALSE(base::WriteRegString(HKEY_CURRENT_USER, link_, L"", L""));
  EXPECT_FALSE(base::WriteRegQword(HKEY_CURRENT_USER, link_, L"Planted", 1));
  EXPECT_FALSE(base::WriteRegString(HKEY_CURRENT_USER, link_ + L"\\Inner", L"Keep", L"overwritten"));
  EXPECT_FALSE(base::WriteRegString(HKEY_CURRENT_USER, link_ + L"\\New\\Deeper", L"Planted", L"x"));
  EXPECT_FALSE(base::DeleteRegValue(HKEY_CURRENT_USER, link_, L"Keep"));
  EXPECT_FALSE(base::DeleteRegValue(HKEY_CURRENT_USER, link_ + L"\\Inner", L"Keep"));
  ExpectVictimWhole();
  EXPECT_TRUE(LinkKeyExists(HKEY_CURRENT_USER, link_));
}

TEST_P(RegistryLinkKeyTest, TreeRemovalTakesTheLinkAndLeavesItsTarget) {
  EXPECT_FALSE(base::DeleteRegTree(HKEY_CURRENT_USER, link_ + L"\\Inner")) << "the key lies behind the link";
  ExpectVictimWhole();
  EXPECT_TRUE(base::DeleteRegTree(HKEY_CURRENT_USER, product_));
  ExpectVictimWhole();
  EXPECT_FALSE(LinkKeyExists(HKEY_CURRENT_USER, link_));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, product_));
}

class RegistryLinkTargetTest : public testing::Test {
 protected:
  void TearDown() override {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RemoveAll(root, base_);
  }
  const std::wstring base_ = L"SOFTWARE\\QlTest\\" + settings_test::UniqueName(L"RegistryLink");
  const std::wstring link_ = base_ + L"\\Product";
};

TEST_F(RegistryLinkTargetTest, AWriteThroughALinkToNothingMakesNoTarget) {
  SetString(HKEY_LOCAL_MACHINE, base_, L"Here", L"1");
  const std::wstring missing = base_ + L"\\NotYet";
  PlantLink(HKEY_CURRENT_USER, link_, NativeName(HKEY_LOCAL_MACHINE, base_) + L"\\NotYet");
  EXPECT_FALSE(base::WriteRegString(HKEY_CURRENT_USER, link_, L"Planted", L"x"));
  EXPECT_FALSE(base::WriteRegString(HKEY_CURRENT_USER, link_ + L"\\Sub", L"Planted", L"x"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, missing));
  EXPECT_TRUE(base::DeleteRegTree(HKEY_CURRENT_USER, link_));
  EXPECT_FALSE(LinkKeyExists(HKEY_CURRENT_USER, link_));
}

// The step that makes a key may meet a link at the element however late it
// came (between a look that found nothing there and the make, say): it takes
// the link as itself and makes nothing at the link's target, below a
// predefined root as below a key's handle.
class MakeKeyLinkTest : public testing::Test {
 protected:
  void TearDown() override {
    RemoveAll(HKEY_CURRENT_USER, top_);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RemoveAll(root, base_);
  }
  const std::wstring top_ = settings_test::UniqueName(L"QlTestTop");  // right below HKEY_CURRENT_USER
  const std::wstring base_ = L"SOFTWARE\\QlTest\\" + settings_test::UniqueName(L"RegistryLink");
};

TEST_F(MakeKeyLinkTest, TheMakeTakesALinkAsItselfAndMakesNoTarget) {
  SetString(HKEY_LOCAL_MACHINE, base_, L"Here", L"1");
  SetString(HKEY_CURRENT_USER, base_, L"Here", L"1");
  const std::wstring missing = base_ + L"\\NotYet";
  const std::wstring target = NativeName(HKEY_LOCAL_MACHINE, base_) + L"\\NotYet";
  base::ScopedRegKey below;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, base_.c_str(), 0, KEY_READ, below.Receive()), ERROR_SUCCESS);
  struct Case {
    const char* what;
    HKEY parent;
    std::wstring name;
    std::wstring link;  // below HKEY_CURRENT_USER
  } cases[] = {
      {"right below HKEY_CURRENT_USER", HKEY_CURRENT_USER, top_, top_},
      {"below a key's handle", below.Get(), L"Link", base_ + L"\\Link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlantLink(HKEY_CURRENT_USER, c.link, target);

    base::WalkedKey made = base::MakeChildKey(c.parent, c.name, KEY_READ);
    EXPECT_EQ(made.end, base::KeyWalkEnd::kLink);
    made.key.Close();
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, missing));
    EXPECT_FALSE(base::WriteRegString(HKEY_CURRENT_USER, c.link + L"\\Sub", L"Planted", L"x"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, missing));
    EXPECT_TRUE(LinkKeyExists(HKEY_CURRENT_USER, c.link));
    RemoveAll(HKEY_CURRENT_USER, c.link);
  }
}

// A missing element is made as a real key of its parent, and one that is
// there is opened: below a predefined root as below a key's handle.
TEST_F(MakeKeyLinkTest, TheMakeMakesAMissingKeyAndOpensOneThatIsThere) {
  SetString(HKEY_CURRENT_USER, base_, L"Here", L"1");
  base::ScopedRegKey below;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, base_.c_str(), 0, KEY_READ, below.Receive()), ERROR_SUCCESS);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "missing" : "there");
    base::WalkedKey top = base::MakeChildKey(HKEY_CURRENT_USER, top_, KEY_READ);
    EXPECT_EQ(top.end, base::KeyWalkEnd::kKey);
    base::WalkedKey sub = base::MakeChildKey(below.Get(), L"Made", KEY_READ);
    EXPECT_EQ(sub.end, base::KeyWalkEnd::kKey);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, top_));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base_ + L"\\Made"));
  }
  // The merged classes view stands for no one key: nothing is made there.
  EXPECT_EQ(base::MakeChildKey(HKEY_CLASSES_ROOT, top_, KEY_READ).end, base::KeyWalkEnd::kFailed);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, top_));
}

// Software\Classes of a user's hive is, on Windows, the system's own link to
// that user's classes hive. Writes go on through a link naming the classes
// hive of the user this process runs as, and through no other.
class UserClassesLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring user = NativeName(HKEY_CURRENT_USER, L"Software");  // \REGISTRY\USER\<SID>\Software
    ASSERT_GT(user.size(), sizeof("\\REGISTRY\\USER\\\\Software") - 1);
    sid_ = user.substr(15, user.size() - 15 - 9);
    for (const std::wstring& hive : {own_hive(), other_hive()}) {
      DWORD disposition = 0;
      base::ScopedRegKey key;
      ASSERT_EQ(::RegCreateKeyExW(HKEY_USERS, hive.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(),
                                  &disposition),
                ERROR_SUCCESS);
      if (disposition == REG_CREATED_NEW_KEY) made_.push_back(hive);
    }
  }
  void TearDown() override {
    RemoveAll(HKEY_CURRENT_USER, base_);
    for (const std::wstring& hive : {own_hive(), other_hive()}) RemoveAll(HKEY_USERS, hive + L"\\" + name_);
    for (const std::wstring& hive : made_) RemoveAll(HKEY_USERS, hive);
  }
  std::wstring own_hive() const { return sid_ + L"_Classes"; }
  std::wstring other_hive() const { return L"S-1-5-21-7-7-7-7777_Classes"; }

  const std::wstring name_ = settings_test::UniqueName(L"QlTestClasses");
  const std::wstring base_ = L"SOFTWARE\\QlTest\\" + name_;
  const std::wstring own_link_ = base_ + L"\\Classes";
  const std::wstring other_link_ = base_ + L"\\OtherClasses";
  std::wstring sid_;
  std::vector<std::wstring> made_;
};

TEST_F(UserClassesLinkTest, OnlyTheOwnClassesHiveIsReachedThroughALink) {
  PlantLink(HKEY_CURRENT_USER, own_link_, L"\\REGISTRY\\USER\\" + own_hive());
  PlantLink(HKEY_CURRENT_USER, other_link_, L"\\REGISTRY\\USER\\" + other_hive());

  EXPECT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, own_link_ + L"\\" + name_ + L"\\DefaultIcon", L"", L"a.ico"));
  EXPECT_EQ(RawText(GetRawValue(HKEY_USERS, own_hive() + L"\\" + name_ + L"\\DefaultIcon", L"")), L"a.ico");

  EXPECT_FALSE(base::WriteRegString(HKEY_CURRENT_USER, other_link_ + L"\\" + name_ + L"\\DefaultIcon", L"", L"a.ico"));
  EXPECT_FALSE(KeyExists(HKEY_USERS, other_hive() + L"\\" + name_));
}

}  // namespace
