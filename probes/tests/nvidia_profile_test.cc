#include "probes/nvidia_profile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "probes/tests/probe_rig.h"

namespace probes {
namespace {

// This program's machine has an NVIDIA driver: the rig's stand-in in the
// system folder loads only into a process that says so, before any case
// loads it.
const bool kDriverPresent = ::SetEnvironmentVariableW(L"QL_NVAPI_DRIVER", L"1") != FALSE;

// The calls the driver-API stand-in in the system folder recorded since the
// case began.
class NvidiaProfileTest : public testing::Test {
 protected:
  void SetUp() override { start_ = AllCalls().size(); }
  void TearDown() override { ::SetEnvironmentVariableW(L"QL_NVAPI_DOUBLE", nullptr); }

  static std::string AllCalls() {
    const HMODULE library = ::GetModuleHandleW(L"nvapi64.dll");
    if (library == nullptr) return std::string();
    using CallsFn = const char* (*)();
    const auto calls =
        reinterpret_cast<CallsFn>(reinterpret_cast<void (*)()>(::GetProcAddress(library, "NvapiDoubleCalls")));
    return calls != nullptr ? calls() : std::string();
  }
  std::vector<std::string> Calls() const { return probe_rig::Lines(AllCalls().substr(start_)); }
  // The call names alone.
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const std::string& line : Calls()) names.push_back(line.substr(0, line.find(' ')));
    return names;
  }

  size_t start_ = 0;
};

// A library of the driver's name planted beside this program (a copy of
// another one, put there by the rig) is searched before the system folder
// by a bare-name load: the system folder's must be the one used.
TEST_F(NvidiaProfileTest, TheDriverLibraryComesFromTheSystemFolder) {
  ASSERT_TRUE(kDriverPresent);
  wchar_t own[MAX_PATH] = {};
  ASSERT_NE(::GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
  std::wstring planted(own);
  planted = planted.substr(0, planted.find_last_of(L'\\') + 1) + L"nvapi64.dll";
  ASSERT_NE(::GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES) << "the rig planted no library";

  EXPECT_TRUE(ApplyNvidiaProfile(L"C:\\games\\Quilloranix.exe", 8));
  const HMODULE library = ::GetModuleHandleW(L"nvapi64.dll");
  ASSERT_NE(library, nullptr);
  wchar_t loaded[MAX_PATH] = {};
  ASSERT_NE(::GetModuleFileNameW(library, loaded, MAX_PATH), 0u);
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring expected = std::wstring(system) + L"\\nvapi64.dll";
  EXPECT_EQ(::lstrcmpiW(loaded, expected.c_str()), 0) << "loaded: " << std::string(loaded, loaded + wcslen(loaded));
  EXPECT_NE(::lstrcmpiW(loaded, planted.c_str()), 0);
  EXPECT_FALSE(AllCalls().empty()) << "the driver stand-in took no calls";
}

// What a new profile costs the driver; `thread_control` is the threaded
// optimisation value the profile carries.
std::vector<std::string> NewProfileCalls(const std::string& thread_control) {
  return {
      "Initialize",
      "CreateSession",
      "LoadSettings session",
      "FindProfileByName [Quilloranix Nvidia Profile]",
      "CreateProfile version=0x11014 name=[Quilloranix Nvidia Profile] gpu=0 predefined=0",
      "CreateApplication profile=created version=0x4500C app=[Quilloranix.exe] friendly=[Quilloranix] launcher=[] "
      "predefined=0",
      "SetSetting profile=created version=0x13020 id=0x20C1221E type=0 location=0 predefined=" + thread_control +
          " current=" + thread_control + " name=[]",
      "SetSetting profile=created version=0x13020 id=0x10F9DC80 type=0 location=0 predefined=1 current=1 name=[]",
      "SetSetting profile=created version=0x13020 id=0x10F9DC81 type=0 location=0 predefined=1 current=1 name=[]",
      "SetSetting profile=created version=0x13020 id=0x10F9DC84 type=0 location=0 predefined=0 current=0 name=[]",
      "SaveSettings session",
      "DestroySession session",  // the library stays initialised: no Unload
  };
}

constexpr wchar_t kClient[] = L"C:\\Program Files\\Orvalis\\Quillorane\\Application\\1.0.0.0\\Quilloranix.exe";

TEST_F(NvidiaProfileTest, ANewProfileNamesTheExecutableAndCarriesTheFourSettings) {
  // Threaded optimisation off (2) below six hardware threads, the driver's
  // default (0) from six on.
  const struct {
    unsigned threads;
    const char* thread_control;
  } cases[] = {{0, "2"}, {1, "2"}, {5, "2"}, {6, "0"}, {7, "0"}, {64, "0"}};
  for (const auto& c : cases) {
    start_ = AllCalls().size();
    EXPECT_TRUE(ApplyNvidiaProfile(kClient, c.threads)) << c.threads;
    EXPECT_EQ(Calls(), NewProfileCalls(c.thread_control)) << c.threads;
  }
}

// The process's processors, restored at the end of the case.
class ProcessorsTest : public NvidiaProfileTest {
 protected:
  void SetUp() override {
    NvidiaProfileTest::SetUp();
    DWORD_PTR system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &allowed_, &system));
  }
  void TearDown() override {
    ::SetProcessAffinityMask(::GetCurrentProcess(), allowed_);
    NvidiaProfileTest::TearDown();
  }
  static int Count(DWORD_PTR mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
  }
  DWORD_PTR allowed_ = 0;
};

// Without a count handed in, the processors the process may run on decide.
TEST_F(ProcessorsTest, TheMachinesOwnHardwareThreadsDecide) {
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), allowed_ & (~allowed_ + 1)));  // the lowest one
  EXPECT_TRUE(ApplyNvidiaProfile(kClient));
  EXPECT_EQ(Calls(), NewProfileCalls("2"));

  if (Count(allowed_) < 6) GTEST_SKIP() << "fewer than six processors: the large machine is not at hand";
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), allowed_));
  start_ = AllCalls().size();
  EXPECT_TRUE(ApplyNvidiaProfile(kClient));
  EXPECT_EQ(Calls(), NewProfileCalls("0"));
}

TEST_F(NvidiaProfileTest, AnExistingProfileKeepsItsApplicationsAndGetsTheSettings) {
  ::SetEnvironmentVariableW(L"QL_NVAPI_DOUBLE", L"existing");
  EXPECT_TRUE(ApplyNvidiaProfile(L"D:/games/client/Quilloranix.exe"));
  const std::vector<std::string> names = CallNames();
  const std::vector<std::string> expected = {"Initialize", "CreateSession",  "LoadSettings", "FindProfileByName",
                                             "SetSetting", "SetSetting",     "SetSetting",   "SetSetting",
                                             "SaveSettings", "DestroySession"};
  EXPECT_EQ(names, expected);
  for (const std::string& line : Calls()) {
    if (line.rfind("SetSetting", 0) == 0) {
      EXPECT_NE(line.find("profile=found"), std::string::npos) << line;
    }
  }
}

TEST_F(NvidiaProfileTest, TheProfileNameDropsOnlyTheLastExtension) {
  EXPECT_EQ(NvidiaProfileName(L"C:\\x\\Quilloranix.exe"), L"Quilloranix Nvidia Profile");
  EXPECT_EQ(NvidiaProfileName(L"C:/x/client.v2.exe"), L"client.v2 Nvidia Profile");
  EXPECT_EQ(NvidiaProfileName(L"noext"), L"noext Nvidia Profile");
}

struct FailureCase {
  const char* name;
  const wchar_t* config;
  bool result;
  std::vector<std::string> calls;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class NvidiaProfileFailureTest : public NvidiaProfileTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(NvidiaProfileFailureTest, EachFailureEndsQuietlyWithTheStepsTheDriverNeeds) {
  ::SetEnvironmentVariableW(L"QL_NVAPI_DOUBLE", GetParam().config);
  EXPECT_EQ(ApplyNvidiaProfile(L"C:\\a\\Quilloranix.exe"), GetParam().result);
  EXPECT_EQ(CallNames(), GetParam().calls);
}

const std::vector<std::string> kSettingsAndSave = {"SetSetting", "SetSetting", "SetSetting", "SetSetting",
                                                   "SaveSettings"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NvidiaProfileFailureTest,
    testing::Values(
        // One interface missing: nothing is called at all.
        FailureCase{"MissingSetSetting", L"missing:0x577DD202", false, {}},
        FailureCase{"MissingUnload", L"missing:0xD22BDD7E", false, {}},
        FailureCase{"InitializeFails", L"fail:Initialize", false, {"Initialize"}},
        FailureCase{"CreateSessionFails", L"fail:CreateSession", false, {"Initialize", "CreateSession", "Unload"}},
        FailureCase{"LoadSettingsFails",
                    L"fail:LoadSettings",
                    false,
                    {"Initialize", "CreateSession", "LoadSettings", "DestroySession", "Unload"}},
        FailureCase{"CreateProfileFails",
                    L"fail:CreateProfile",
                    false,
                    {"Initialize", "CreateSession", "LoadSettings", "FindProfileByName", "CreateProfile",
                     "DestroySession", "Unload"}},
        FailureCase{"CreateApplicationFails",
                    L"fail:CreateApplication",
                    false,
                    {"Initialize", "CreateSession", "LoadSettings", "FindProfileByName", "CreateProfile",
                     "CreateApplication", "DestroySession", "Unload"}},
        FailureCase{"SaveFails", L"fail:SaveSettings", false,
                    Join(Join({"Initialize", "CreateSession", "LoadSettings", "FindProfileByName", "CreateProfile",
                               "CreateApplication"},
                              kSettingsAndSave),
                         {"DestroySession", "Unload"})},
        // A setting the driver refuses is not looked at.
        FailureCase{"SetSettingFails", L"fail:SetSetting", true,
                    Join(Join({"Initialize", "CreateSession", "LoadSettings", "FindProfileByName", "CreateProfile",
                               "CreateApplication"},
                              kSettingsAndSave),
                         {"DestroySession"})}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace probes
