// The virtualisation state rule, and the Windows 7 driver probe against a
// real kernel driver of the rig's own, installed and started through Wine's
// service manager. The service name and device are machine-wide: the cases
// hold one lock. The program plays the installer and is signed as it is; the
// client's driver is a copy signed by the same signer.
#include "probes/virtualization_probe.h"

#include <windows.h>

#include <cpuid.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "base/folder.h"
#include "base/path_manager.h"
#include "base/process_rights.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/system_probe.h"
#include "testing/process/child_process.h"

namespace probes {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kControlKey[] = L"SOFTWARE\\QuilloraneTests\\VtDriverDouble";
constexpr DWORD kAnswerFail = 0xFFFFFFFF;
constexpr uint32_t kRequest = 0xB4E27;

bool ServiceExists() {
  base::ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  base::ScopedServiceHandle service(::OpenServiceW(manager.Get(), L"GET_VT", SERVICE_QUERY_STATUS));
  return service.IsValid();
}

void SetDword(const wchar_t* name, DWORD value) {
  base::ScopedRegKey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kControlKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                              nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
            ERROR_SUCCESS);
}

DWORD ReadDword(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kControlKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return 0;
  }
  return value;
}
DWORD LastRequest() { return ReadDword(L"LastRequest"); }
DWORD Requests() { return ReadDword(L"Requests"); }

// The process-wide probe asks the driver once per process: each case starts
// and ends with it unasked, as a new process has it.
class VtDriverProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VtDriverProbe::ResetQueryForTesting();
    base::PathManager& paths = base::PathManager::GetInstance();
    paths.Init(L"QuilloraneVtProbeTest");
    product_key_ = paths.GetRegistryKey(base::ComponentKind::kProduct);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, product_key_);
    base::DeleteRegTree(HKEY_CURRENT_USER, product_key_);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, kControlKey);
    base::RemoveGetVtService();
    driver_ = (fs::path(folder_.path()) / L"cpuinfo_signed.sys").wstring();
    fs::copy_file(testing_process::DosPath(QL_VT_DRIVER_DOUBLE), driver_);
  }
  void TearDown() override {
    VtDriverProbe::ResetQueryForTesting();
    base::RemoveGetVtService();
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, product_key_);
    base::DeleteRegTree(HKEY_CURRENT_USER, product_key_);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, kControlKey);
  }
  // The probe over the driver in `folder`, held as the client's is.
  VtDriverProbe ProbeIn(std::wstring folder) {
    return VtDriverProbe([folder] { return base::HoldFolder(folder, folder); });
  }
  // A folder of its own below the case's, with `file` as the driver.
  std::wstring FolderWith(const wchar_t* name, const char* file) {
    const fs::path folder = fs::path(folder_.path()) / name;
    fs::create_directories(folder);
    if (file != nullptr) fs::copy_file(testing_process::DosPath(file), folder / L"cpuinfo_signed.sys");
    return folder.wstring();
  }
  bool VtStateStored() const { return base::HasHklmQword(product_key_, L"VtState"); }
  int64_t VtState() const {
    return static_cast<int64_t>(base::ReadRegQword(HKEY_LOCAL_MACHINE, product_key_, L"VtState", 0x7777));
  }

  testing_process::TempFolder folder_;
  std::wstring driver_;
  std::wstring product_key_;
};

struct AnswerCase {
  const char* name;
  DWORD answer;
  int32_t expected;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class VtDriverAnswerTest : public VtDriverProbeTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(VtDriverAnswerTest, AnswerBecomesTheStoredState) {
  SetDword(L"Answer", GetParam().answer);
  VtDriverProbe probe = ProbeIn(folder_.path());
  const int32_t state = probe.QueryOnce();
  // Asked first: a probe that never reached the driver gives -1 too, which
  // is also the answer of half the cases.
  ASSERT_EQ(Requests(), 1u);
  ASSERT_EQ(LastRequest(), kRequest);
  EXPECT_EQ(state, GetParam().expected);
  ASSERT_TRUE(VtStateStored());  // also an unusable answer is stored
  EXPECT_EQ(VtState(), GetParam().expected);
  EXPECT_FALSE(ServiceExists());  // removed right after the request
}

INSTANTIATE_TEST_SUITE_P(Cases, VtDriverAnswerTest,
                         ::testing::Values(AnswerCase{"On", 0x2000, 1}, AnswerCase{"Off", 0x1000, 0},
                                           AnswerCase{"BothBits", 0x3000, -1}, AnswerCase{"Zero", 0, -1},
                                           AnswerCase{"Garbage", 0xDEADBEEF, -1},
                                           AnswerCase{"CallFails", kAnswerFail, -1}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(VtDriverProbeTest, SecondCallReturnsTheFirstAnswerWithoutAskingAgain) {
  SetDword(L"Answer", 0x2000);
  VtDriverProbe probe = ProbeIn(folder_.path());
  ASSERT_EQ(probe.QueryOnce(), 1);
  SetDword(L"Answer", 0x1000);
  EXPECT_EQ(probe.QueryOnce(), 1);
  EXPECT_EQ(Requests(), 1u);
  EXPECT_FALSE(ServiceExists());
}

TEST_F(VtDriverProbeTest, CallersOnSeveralThreadsShareOneQuery) {
  SetDword(L"Answer", 0x2000);
  VtDriverProbe probe = ProbeIn(folder_.path());
  std::vector<std::future<int32_t>> answers;
  for (int i = 0; i < 6; ++i) answers.push_back(std::async(std::launch::async, [&probe] { return probe.QueryOnce(); }));
  for (auto& answer : answers) EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(Requests(), 1u);
}

TEST_F(VtDriverProbeTest, LeftoverServiceIsReplaced) {
  {
    base::ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(manager);
    base::ScopedServiceHandle leftover(::CreateServiceW(
        manager.Get(), L"GET_VT", L"GET_VT", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
        SERVICE_ERROR_IGNORE, L"C:\\nowhere\\old_cpuinfo.sys", nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(leftover);
  }
  SetDword(L"Answer", 0x1000);
  VtDriverProbe probe = ProbeIn(folder_.path());
  EXPECT_EQ(probe.QueryOnce(), 0);
  EXPECT_EQ(VtState(), 0);
  EXPECT_FALSE(ServiceExists());
}

TEST_F(VtDriverProbeTest, MissingDriverGivesUnknownAndStoresNothing) {
  VtDriverProbe probe = ProbeIn(FolderWith(L"empty", nullptr));
  EXPECT_EQ(probe.QueryOnce(), -1);
  EXPECT_FALSE(VtStateStored());
  EXPECT_FALSE(ServiceExists());
  EXPECT_EQ(probe.QueryOnce(), -1);
}

TEST_F(VtDriverProbeTest, NotADriverGivesUnknown) {
  const fs::path bogus = fs::path(FolderWith(L"bogus", nullptr)) / L"cpuinfo_signed.sys";
  { std::ofstream(bogus) << "MZ but nothing else"; }
  VtDriverProbe probe = ProbeIn(bogus.parent_path().wstring());
  EXPECT_EQ(probe.QueryOnce(), -1);
  EXPECT_FALSE(VtStateStored());
  EXPECT_FALSE(ServiceExists());
}

TEST_F(VtDriverProbeTest, RefusedFolderTouchesNoService) {
  VtDriverProbe probe([] { return base::Folder::Refused(base::Refusal::kLink); });
  EXPECT_EQ(probe.QueryOnce(), -1);
  EXPECT_FALSE(ServiceExists());
  EXPECT_FALSE(VtStateStored());
}

// Only a driver the installer's signer signed goes into the kernel: another
// one is neither installed as a service nor asked.
struct DriverFileCase {
  const char* name;
  const char* file;
};
void PrintTo(const DriverFileCase& c, std::ostream* os) { *os << c.name; }

class VtDriverSignerTest : public VtDriverProbeTest, public ::testing::WithParamInterface<DriverFileCase> {};

TEST_P(VtDriverSignerTest, DriverOfAnotherSignerIsNotLoaded) {
  SetDword(L"Answer", 0x2000);
  VtDriverProbe probe = ProbeIn(FolderWith(L"planted", GetParam().file));
  EXPECT_EQ(probe.QueryOnce(), -1);
  EXPECT_EQ(Requests(), 0u);
  EXPECT_FALSE(ServiceExists());
  EXPECT_FALSE(VtStateStored());
}

INSTANTIATE_TEST_SUITE_P(Cases, VtDriverSignerTest,
                         ::testing::Values(DriverFileCase{"Unsigned", QL_UNSIGNED_VT_DRIVER_DOUBLE},
                                           DriverFileCase{"ForeignSigner", QL_FOREIGN_VT_DRIVER_DOUBLE}),
                         [](const ::testing::TestParamInfo<DriverFileCase>& info) {
                           return std::string(info.param.name);
                         });

// The process's probe takes the client's driver from the version folder the
// machine's value (HKLM) names; the user's own value (HKCU) names another
// folder of the user's choosing, which is only reported.
struct ClientFolderCase {
  const char* name;
  const wchar_t* machine_version;  // null: none stored
  const wchar_t* user_version;     // null: none stored
  const wchar_t* driver_folder;    // the version folder the driver lies in
  const char* driver;
  DWORD requests;
  int32_t expected;
};
void PrintTo(const ClientFolderCase& c, std::ostream* os) { *os << c.name; }

class VtDriverClientFolderTest : public VtDriverProbeTest, public ::testing::WithParamInterface<ClientFolderCase> {};

TEST_P(VtDriverClientFolderTest, OnlyOurDriverInTheMachinesVersionFolderLoads) {
  const ClientFolderCase& c = GetParam();
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, product_key_, L"InstallPath", folder_.path()));
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  if (c.machine_version != nullptr) {
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, client_key, L"Version", c.machine_version));
  }
  if (c.user_version != nullptr) {
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, client_key, L"Version", c.user_version));
  }
  const fs::path folder = fs::path(folder_.path()) / L"Application" / c.driver_folder;
  fs::create_directories(folder);
  fs::copy_file(testing_process::DosPath(c.driver), folder / L"cpuinfo_signed.sys");
  SetDword(L"Answer", 0x2000);
  EXPECT_EQ(VtDriverProbe::Query(), c.expected);
  EXPECT_EQ(Requests(), c.requests);
  EXPECT_FALSE(ServiceExists());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VtDriverClientFolderTest,
    ::testing::Values(
        ClientFolderCase{"OursInTheMachinesFolder", L"2.0.0.0", L"1.5.0.0", L"2.0.0.0", QL_VT_DRIVER_DOUBLE, 1, 1},
        ClientFolderCase{"OursOnlyInTheUsersFolder", L"2.0.0.0", L"1.5.0.0", L"1.5.0.0", QL_VT_DRIVER_DOUBLE, 0, -1},
        ClientFolderCase{"UsersFolderOverTheDefault", nullptr, L"1.5.0.0", L"1.5.0.0", QL_VT_DRIVER_DOUBLE, 0, -1},
        ClientFolderCase{"UnsignedInTheMachinesFolder", L"2.0.0.0", nullptr, L"2.0.0.0",
                         QL_UNSIGNED_VT_DRIVER_DOUBLE, 0, -1}),
    [](const ::testing::TestParamInfo<ClientFolderCase>& info) { return std::string(info.param.name); });

TEST_F(VtDriverProbeTest, ProcessProbeUsesTheClientFolderDriver) {
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, product_key_, L"InstallPath", folder_.path()));
  const std::wstring client = base::PathManager::GetInstance().HoldComponentDir(base::ComponentKind::kClient).path();
  fs::copy_file(driver_, fs::path(client) / L"cpuinfo_signed.sys");
  SetDword(L"Answer", 0x2000);
  EXPECT_EQ(VtDriverProbe::Query(), 1);
  SetDword(L"Answer", 0x1000);
  EXPECT_EQ(VtDriverProbe::Query(), 1);
  EXPECT_EQ(VtState(), 1);
}

// The rule that picks the source of "vt_state".
struct ChooseCase {
  const char* name;
  bool windows7;
  int32_t cpu_support;
  int32_t enabled;
  int32_t driver;
  int32_t expected;
  bool driver_asked;
};
void PrintTo(const ChooseCase& c, std::ostream* os) { *os << c.name; }

class ChooseVtStateTest : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(ChooseVtStateTest, PicksTheSource) {
  const ChooseCase& c = GetParam();
  bool asked = false;
  const int32_t state = ChooseVtState(c.windows7, c.cpu_support, [&] { return c.enabled; },
                                      [&] {
                                        asked = true;
                                        return c.driver;
                                      });
  EXPECT_EQ(state, c.expected);
  EXPECT_EQ(asked, c.driver_asked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseVtStateTest,
    ::testing::Values(ChooseCase{"Win10Enabled", false, 1, 1, 0, 1, false},
                      ChooseCase{"Win10Disabled", false, 1, 0, 1, 0, false},
                      ChooseCase{"Win10OtherVendor", false, -1, -1, 1, -1, false},
                      ChooseCase{"Win7CapableAsksTheDriver", true, 1, 0, 1, 1, true},
                      ChooseCase{"Win7DriverUnsure", true, 1, 1, -1, -1, true},
                      ChooseCase{"Win7AmdWithoutAmdV", true, 0, 1, 1, 0, false},
                      ChooseCase{"Win7OtherVendor", true, -1, -1, 1, 0, false}),
    [](const ::testing::TestParamInfo<ChooseCase>& info) { return std::string(info.param.name); });

// What the processor answers when the test asks it itself: its maker, and
// whether it offers VT-x (CPUID.1:ECX.VMX, bit 5) or AMD-V
// (CPUID.80000001h:ECX.SVM, bit 2).
struct ProcessorFacts {
  bool intel = false;
  bool amd = false;
  bool virtualization = false;
};

ProcessorFacts AskTheProcessor() {
  ProcessorFacts facts;
  unsigned max_leaf = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &max_leaf, &ebx, &ecx, &edx) == 0) return facts;
  facts.intel = ebx == signature_INTEL_ebx && ecx == signature_INTEL_ecx && edx == signature_INTEL_edx;
  facts.amd = ebx == signature_AMD_ebx && ecx == signature_AMD_ecx && edx == signature_AMD_edx;
  unsigned eax = 0;
  if (facts.intel && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) facts.virtualization = (ecx & (1u << 5)) != 0;
  if (facts.amd && __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0) {
    facts.virtualization = (ecx & (1u << 2)) != 0;
  }
  return facts;
}

TEST(VirtualizationStateTest, RunningSystemFollowsTheProcessorProbes) {
  // Wine runs on Linux, which is never the root partition of a Microsoft
  // hypervisor, whatever hypervisor Linux itself may run under.
  EXPECT_EQ(GetHyperVState(), 0);
  const ProcessorFacts cpu = AskTheProcessor();
  if (!base::IsWindows7()) {
    // Wine counts the feature switched on in the firmware whenever the
    // processor offers it; another maker's processor leaves it undetermined.
    EXPECT_EQ(GetVtState(), !cpu.intel && !cpu.amd ? -1 : cpu.virtualization ? 1 : 0);
    return;
  }
  // Wine 8 presents Windows 7 unless told otherwise.
  if (cpu.virtualization) GTEST_SKIP() << "the driver path is covered by the cases above";
  base::RemoveGetVtService();
  EXPECT_EQ(GetVtState(), 0);
  EXPECT_FALSE(ServiceExists());  // no driver is loaded for a processor without the feature
}

}  // namespace
}  // namespace probes
