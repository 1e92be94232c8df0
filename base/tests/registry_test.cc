#include "base/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/product_log.h"
#include "base/product_log_file.h"
#include "base/scoped_handle.h"
#include "base/tests/settings_test_util.h"
#include "base/text_conversion.h"

namespace {

using settings_test::GetRawValue;
using settings_test::KeyExists;
using settings_test::RawText;
using settings_test::SetRawValue;

class RegistryTest : public testing::Test {
 protected:
  void TearDown() override {
    base::DeleteRegTree(HKEY_CURRENT_USER, key_);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, key_);
  }
  const std::wstring key_ = L"SOFTWARE\\QlTest\\" + settings_test::UniqueName(L"Registry");
};

std::vector<BYTE> Bytes(const std::wstring& text, std::size_t units) {
  const auto* data = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(data, data + units * sizeof(wchar_t));
}

TEST_F(RegistryTest, StringRoundTripsUtf16Text) {
  const std::wstring texts[] = {L"C:\\Program Files\\Orvalis", L"夸洛兰 安装器", L"emoji \U0001F600 and é",
                                L""};
  for (const std::wstring& text : texts) {
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"Text", text));
    const settings_test::RawValue raw = GetRawValue(HKEY_CURRENT_USER, key_, L"Text");
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes.size(), (text.size() + 1) * sizeof(wchar_t)) << "the terminating NUL is stored";
    EXPECT_EQ(base::ReadRegString(HKEY_CURRENT_USER, key_, L"Text", L"default"), text);
  }
}

TEST_F(RegistryTest, StringWriteCreatesTheWholeKeyPath) {
  const std::wstring deep = key_ + L"\\a\\b\\c";
  ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, key_));
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, deep, L"InstallPath", L"D:\\Q"));
  EXPECT_EQ(RawText(GetRawValue(HKEY_CURRENT_USER, deep, L"InstallPath")), L"D:\\Q");
}

TEST_F(RegistryTest, EmptyNameAndValueOnlyCreateTheKey) {
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"", L""));
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, key_));
  base::ScopedRegKey handle;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_READ, handle.Receive()), ERROR_SUCCESS);
  DWORD values = 99;
  ::RegQueryInfoKeyW(handle.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
  EXPECT_EQ(values, 0u);
}

TEST_F(RegistryTest, EmptyNameWritesTheDefaultValue) {
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"", L"URL:Quillorane"));
  EXPECT_EQ(RawText(GetRawValue(HKEY_CURRENT_USER, key_, L"")), L"URL:Quillorane");
}

TEST_F(RegistryTest, WriteIntoSomethingThatIsNotAKeyFails) {
  const HKEY not_a_key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
  EXPECT_FALSE(base::WriteRegString(not_a_key, L"x", L"v", L"text"));
  EXPECT_FALSE(base::WriteRegQword(not_a_key, L"x", L"v", 1));
}

TEST_F(RegistryTest, StringReadsOfStoredBytes) {
  const std::wstring with_nul = std::wstring(L"ab\0cd", 5) + L'\0';
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> bytes;
    std::wstring expected;
  } cases[] = {
      {"plain REG_SZ", REG_SZ, Bytes(L"text", 5), L"text"},
      {"REG_EXPAND_SZ is not expanded", REG_EXPAND_SZ, Bytes(L"%TEMP%\\x", 9), L"%TEMP%\\x"},
      {"odd byte count", REG_SZ, {'a', 0, 'b', 0, 0}, L"default"},
      {"zero bytes", REG_SZ, {}, L"default"},
      {"only the NUL", REG_SZ, {0, 0}, L""},
      {"embedded NUL cuts the text", REG_SZ, Bytes(with_nul, 6), L"ab"},
      {"REG_DWORD", REG_DWORD, {1, 0, 0, 0}, L"default"},
      {"REG_BINARY", REG_BINARY, Bytes(L"text", 5), L"default"},
      {"REG_MULTI_SZ", REG_MULTI_SZ, Bytes(std::wstring(L"a\0\0", 3), 3), L"default"},
  };
  for (const Case& c : cases) {
    SetRawValue(HKEY_CURRENT_USER, key_, L"V", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    EXPECT_EQ(base::ReadRegString(HKEY_CURRENT_USER, key_, L"V", L"default"), c.expected) << c.what;
  }
}

TEST_F(RegistryTest, StringStoredWithoutItsNul) {
  const std::wstring text = L"abc";
  SetRawValue(HKEY_CURRENT_USER, key_, L"V", REG_SZ, text.data(), 3 * sizeof(wchar_t));
  // Windows hands the bytes back as stored, and such a text is refused. Some
  // registry implementations add the missing NUL when they read; then the
  // text is whole and may be taken. Either way, never anything else.
  const bool platform_terminates = GetRawValue(HKEY_CURRENT_USER, key_, L"V").bytes.size() > 3 * sizeof(wchar_t);
  EXPECT_EQ(base::ReadRegString(HKEY_CURRENT_USER, key_, L"V", L"default"),
            platform_terminates ? L"abc" : L"default");
}

// A text longer than the read's bound gives the default, the bound counted
// without the terminator; without a bound of the caller's, the longest path.
TEST_F(RegistryTest, StringLongerThanTheBoundGivesTheDefault) {
  struct Case {
    std::size_t length;
    std::size_t max_chars;  // 0: the default bound
    bool read;
  } cases[] = {
      {16, 16, true},
      {17, 16, false},
      {base::kMaxRegStringChars, 0, true},
      {base::kMaxRegStringChars + 1, 0, false},
      {1000000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " units, bound " << c.max_chars);
    const std::wstring text(c.length, L'x');
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"Long", text));
    const std::wstring read = c.max_chars == 0
                                  ? base::ReadRegString(HKEY_CURRENT_USER, key_, L"Long", L"default")
                                  : base::ReadRegString(HKEY_CURRENT_USER, key_, L"Long", L"default", c.max_chars);
    EXPECT_EQ(read, c.read ? text : L"default");
  }
}

// A caller that writes a value back tells a missing value from one it did
// not read, and reads what ReadRegString reads.
TEST_F(RegistryTest, TextReadsSayWhyNoTextCame) {
  const HKEY not_a_key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"Other", L"x"));
  struct Case {
    const char* what;
    HKEY root;
    std::wstring key;
    DWORD type;  // REG_NONE: nothing stored
    std::vector<BYTE> bytes;
    base::RegTextEnd end;
    std::wstring text;
  } cases[] = {
      {"text", HKEY_CURRENT_USER, key_, REG_SZ, Bytes(L"sixteen units ..", 17), base::RegTextEnd::kText,
       L"sixteen units .."},
      {"only the NUL", HKEY_CURRENT_USER, key_, REG_SZ, {0, 0}, base::RegTextEnd::kText, L""},
      {"a unit over the bound", HKEY_CURRENT_USER, key_, REG_SZ, Bytes(L"seventeen units..", 18),
       base::RegTextEnd::kTooLong, L""},
      {"no such value", HKEY_CURRENT_USER, key_, REG_NONE, {}, base::RegTextEnd::kNoText, L""},
      {"no such key", HKEY_CURRENT_USER, key_ + L"\\missing\\below", REG_NONE, {}, base::RegTextEnd::kNoText, L""},
      {"REG_DWORD", HKEY_CURRENT_USER, key_, REG_DWORD, {1, 0, 0, 0}, base::RegTextEnd::kNoText, L""},
      {"odd byte count", HKEY_CURRENT_USER, key_, REG_SZ, {'a', 0, 'b', 0, 0}, base::RegTextEnd::kNoText, L""},
      {"no bytes", HKEY_CURRENT_USER, key_, REG_SZ, {}, base::RegTextEnd::kNoText, L""},
      {"a root that is no key", not_a_key, key_, REG_NONE, {}, base::RegTextEnd::kFailed, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::DeleteRegValue(HKEY_CURRENT_USER, key_, L"V"));
    if (c.type != REG_NONE) {
      SetRawValue(HKEY_CURRENT_USER, key_, L"V", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    }
    const base::RegText read = base::ReadRegText(c.root, c.key, L"V", 16);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.text, c.text);
    EXPECT_EQ(base::ReadRegString(c.root, c.key, L"V", L"default", 16),
              c.end == base::RegTextEnd::kText ? c.text : L"default");
  }
}

TEST_F(RegistryTest, MissingKeyOrValueGivesTheDefault) {
  EXPECT_EQ(base::ReadRegString(HKEY_CURRENT_USER, key_, L"V", L"fallback"), L"fallback");
  EXPECT_EQ(base::ReadRegQword(HKEY_CURRENT_USER, key_, L"V", 77), 77u);
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"Other", L"x"));
  EXPECT_EQ(base::ReadRegString(HKEY_CURRENT_USER, key_, L"V", L"fallback"), L"fallback");
  EXPECT_EQ(base::ReadRegQword(HKEY_CURRENT_USER, key_, L"V", 77), 77u);
}

TEST_F(RegistryTest, QwordReadsOnlyQwords) {
  const uint64_t big = 0xFEDCBA9876543210ull;
  const uint32_t small = 5;
  const std::wstring five = L"5";
  struct Case {
    const char* what;
    DWORD type;
    const void* data;
    DWORD size;
    uint64_t expected;
  } cases[] = {
      {"REG_QWORD", REG_QWORD, &big, 8, big},
      {"REG_DWORD", REG_DWORD, &small, 4, 42},
      {"REG_QWORD of only 4 bytes", REG_QWORD, &small, 4, 42},
      {"REG_SZ holding a number", REG_SZ, five.c_str(), 4, 42},
      {"REG_BINARY of 8 bytes", REG_BINARY, &big, 8, 42},
  };
  for (const Case& c : cases) {
    SetRawValue(HKEY_CURRENT_USER, key_, L"N", c.type, c.data, c.size);
    EXPECT_EQ(base::ReadRegQword(HKEY_CURRENT_USER, key_, L"N", 42), c.expected) << c.what;
  }
}

TEST_F(RegistryTest, QwordWriteStoresEightLittleEndianBytes) {
  ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, key_ + L"\\Sub", L"ChannelId", 0x0102030405060708ull));
  const settings_test::RawValue raw = GetRawValue(HKEY_CURRENT_USER, key_ + L"\\Sub", L"ChannelId");
  ASSERT_EQ(raw.type, static_cast<DWORD>(REG_QWORD));
  EXPECT_EQ(raw.bytes, (std::vector<BYTE>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(base::ReadRegQword(HKEY_CURRENT_USER, key_ + L"\\Sub", L"ChannelId", 0), 0x0102030405060708ull);
}

TEST_F(RegistryTest, HasHklmQwordLooksOnlyAtMachineQwords) {
  settings_test::SetQword(HKEY_CURRENT_USER, key_, L"OnlyUser", 1);
  settings_test::SetDword(HKEY_LOCAL_MACHINE, key_, L"Dword", 1);
  settings_test::SetQword(HKEY_LOCAL_MACHINE, key_, L"Machine", 0);
  EXPECT_FALSE(base::HasHklmQword(key_, L"OnlyUser"));
  EXPECT_FALSE(base::HasHklmQword(key_, L"Dword"));
  EXPECT_FALSE(base::HasHklmQword(key_, L"Missing"));
  EXPECT_TRUE(base::HasHklmQword(key_, L"Machine")) << "a stored 0 is still a value";
}

TEST_F(RegistryTest, DeleteTreeRemovesEveryLevel) {
  for (const wchar_t* a : {L"a1", L"a2", L"a3"}) {
    for (const wchar_t* b : {L"b1", L"b2"}) {
      for (const wchar_t* c : {L"c1", L"c2", L"c3"}) {
        const std::wstring leaf = key_ + L"\\" + a + L"\\" + b + L"\\" + c;
        ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, leaf, L"v", L"x"));
      }
    }
  }
  ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, key_, L"top", 1));
  EXPECT_TRUE(base::DeleteRegTree(HKEY_CURRENT_USER, key_));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_));
}

TEST_F(RegistryTest, DeleteTreeOfAMissingKeyIsDone) {
  EXPECT_TRUE(base::DeleteRegTree(HKEY_CURRENT_USER, key_ + L"\\never\\there"));
}

TEST_F(RegistryTest, DeleteTreeWithTrailingBackslash) {
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_ + L"\\x\\y", L"v", L"1"));
  EXPECT_TRUE(base::DeleteRegTree(HKEY_CURRENT_USER, key_ + L"\\"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_));
}

TEST_F(RegistryTest, DeleteTreeRefusesTheRootItself) {
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"v", L"1"));
  EXPECT_FALSE(base::DeleteRegTree(HKEY_CURRENT_USER, L""));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, key_));
}

// A user process can add subkeys under a key of its own hive as fast as
// they are removed, for as long as it likes: the removal of such a key still
// ends, and says whether the key went (with a line in the log when not).
// What the product log got while `body` ran.
template <typename Body>
std::string LoggedWhile(const wchar_t* name, Body body) {
  base::ProductLogger& log = base::ProductLogger::GetInstance();
  EXPECT_EQ(base::StartProductLog(base::WideToUtf8(settings_test::UniqueName(name)), std::ios::trunc),
            base::LogStartResult::kStarted);
  const std::filesystem::path log_path = log.path();
  body();
  log.Stop();
  std::string text;
  {
    std::ifstream in(log_path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ignored;
  std::filesystem::remove(log_path, ignored);
  return text;
}

TEST_F(RegistryTest, DeleteTreeEndsWhileSubkeysKeepComing) {
  const std::wstring busy = key_ + L"\\Busy";
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, busy, L"v", L"1"));
  base::ScopedRegKey parent;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, busy.c_str(), 0, KEY_CREATE_SUB_KEY, parent.Receive()),
            ERROR_SUCCESS);
  std::atomic<bool> stop{false};
  std::atomic<unsigned> added{0};
  bool removed = false;
  const std::string text = LoggedWhile(L"registry_busy_tree", [&] {
    std::thread adder([&] {
      for (unsigned n = 0; !stop.load(); ++n) {
        base::ScopedRegKey made;
        if (::RegCreateKeyExW(parent.Get(), (L"Added" + std::to_wstring(n)).c_str(), 0, nullptr, 0, KEY_READ,
                              nullptr, made.Receive(), nullptr) == ERROR_SUCCESS) {
          ++added;
        }
      }
    });
    // Under way before the removal begins.
    while (added.load() < 100) std::this_thread::yield();
    removed = base::DeleteRegTree(HKEY_CURRENT_USER, busy);
    stop = true;
    adder.join();
  });

  EXPECT_EQ(removed, !KeyExists(HKEY_CURRENT_USER, busy));
  const bool logged = text.find("not removed: its subkeys kept coming back") != std::string::npos;
  EXPECT_EQ(logged, !removed) << text;
}

// Nine subkeys of 460 subkeys each: more than a removal meets in all. A user
// thread puts each subkey back, filled again, when the removal has taken it,
// all but one on each round (the next round begins with one fewer, as the
// per-key bound wants to see): the whole tree again and again, with nothing
// but the number of rounds a key may take to end it. The removal may take
// the tree about once, so what the user had to add back stays below the
// tree's size twice over.
TEST_F(RegistryTest, DeleteTreeEndsWhileTheWholeTreeKeepsComingBack) {
  constexpr int kSubkeys = 9;
  constexpr int kLeaves = 460;
  constexpr unsigned kTreeKeys = kSubkeys * (kLeaves + 1);
  const std::wstring grown = key_ + L"\\Grown";
  base::ScopedRegKey top;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, grown.c_str(), 0, nullptr, 0, KEY_CREATE_SUB_KEY | KEY_READ,
                              nullptr, top.Receive(), nullptr),
            ERROR_SUCCESS);
  const auto subkey = [](int i) { return L"C" + std::to_wstring(i); };
  // The subkey with all its leaves; the number of keys made.
  const auto fill = [&](int i) {
    unsigned made_keys = 0;
    base::ScopedRegKey made;
    if (::RegCreateKeyExW(top.Get(), subkey(i).c_str(), 0, nullptr, 0, KEY_CREATE_SUB_KEY, nullptr,
                          made.Receive(), nullptr) != ERROR_SUCCESS) {
      return made_keys;
    }
    ++made_keys;
    for (int leaf = 0; leaf < kLeaves; ++leaf) {
      base::ScopedRegKey made_leaf;
      if (::RegCreateKeyExW(made.Get(), (L"L" + std::to_wstring(leaf)).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                            made_leaf.Receive(), nullptr) == ERROR_SUCCESS) {
        ++made_keys;
      }
    }
    return made_keys;
  };
  for (int i = 0; i < kSubkeys; ++i) ASSERT_EQ(fill(i), kLeaves + 1u);

  std::atomic<bool> stop{false};
  std::atomic<unsigned> added_back{0};
  bool removed = true;
  const std::string text = LoggedWhile(L"registry_grown_tree", [&] {
    std::thread user([&] {
      // The rounds each subkey is put back: the last one never.
      int rounds_left[kSubkeys];
      for (int i = 0; i < kSubkeys; ++i) rounds_left[i] = kSubkeys - 1 - i;
      // Stops by itself once it has put back the tree twice over, so that a
      // removal that never gives up still ends.
      while (!stop.load() && added_back.load() < 2 * kTreeKeys) {
        for (int i = 0; i < kSubkeys; ++i) {
          if (rounds_left[i] == 0 || KeyExists(HKEY_CURRENT_USER, grown + L"\\" + subkey(i))) continue;
          --rounds_left[i];
          added_back += fill(i);
        }
      }
    });
    removed = base::DeleteRegTree(HKEY_CURRENT_USER, grown);
    stop = true;
    user.join();
  });
  top.Reset();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, grown.c_str());

  EXPECT_FALSE(removed);
  EXPECT_NE(text.find("not removed: more than"), std::string::npos) << text;
  EXPECT_LT(added_back.load(), 2 * kTreeKeys);
}

// The product's trees are a few levels deep; a chain of keys far deeper is a
// user's. Each level is one more frame of the walk.
TEST_F(RegistryTest, DeleteTreeGoesOnlySoDeep) {
  struct Case {
    int levels;  // below the removed key
    bool removed;
  };
  for (const Case& c : {Case{256, true}, Case{257, false}, Case{400, false}}) {
    SCOPED_TRACE(c.levels);
    const std::wstring deep = key_ + L"\\Deep";
    std::wstring path = deep;
    for (int level = 0; level < c.levels; ++level) path += L"\\d";
    base::ScopedRegKey made;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, made.Receive(),
                                nullptr),
              ERROR_SUCCESS);
    made.Reset();
    bool removed = !c.removed;
    const std::string text =
        LoggedWhile(L"registry_deep_tree", [&] { removed = base::DeleteRegTree(HKEY_CURRENT_USER, deep); });
    ::RegDeleteTreeW(HKEY_CURRENT_USER, deep.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, deep.c_str());
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(text.find("levels below it") != std::string::npos, !c.removed) << text;
  }
}

TEST_F(RegistryTest, ViewsThatAreNotTerminatedAreReadUpToTheirEnd) {
  // A view into a longer text must name only its own characters.
  const std::wstring longer = key_ + L"\\Sub" + L"Extra";
  const std::wstring_view key_view(longer.data(), key_.size() + 4);
  const std::wstring names = L"ValueAndMore";
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_view, std::wstring_view(names.data(), 5), L"x"));
  EXPECT_EQ(RawText(GetRawValue(HKEY_CURRENT_USER, key_ + L"\\Sub", L"Value")), L"x");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, longer));
}

}  // namespace
