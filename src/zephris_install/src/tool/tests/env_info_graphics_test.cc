// The graphics values of the environment record against the client
// executable's stand-in in the client's folder: a check that answers is
// waited for, so the first record of a first run carries its values; one that
// hangs holds the record only for the bound, and the records after the
// detection carry what it found.
#include "src/zephris_install/src/tool/env_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/registry.h"
#include "base/text_conversion.h"
#include "probes/graphic_info.h"
#include "probes/tests/probe_rig.h"

namespace {

using namespace std::chrono_literals;
using probes::GraphicInfoDetector;
using probes::GraphicInfoKey;
using probes::GraphicInfoSubkey;

constexpr wchar_t kRtxAnswer[] =
    L"answer:1000:NVIDIA Corporation|NVIDIA GeForce RTX 3060/PCIe/SSE2|4.6.0 NVIDIA 537.13|4|6";
constexpr char kRtxModel[] = "NVIDIA GeForce RTX 3060/PCIe/SSE2";

class EnvInfoGraphicsTest : public probe_rig::ProductFixture {
 protected:
  void TearDown() override {
    probe_rig::EndProcesses(QuilloranixStarts());
    probe_rig::SetEnv(L"QL_QUILLORANIX_DOUBLE", L"");
    ProductFixture::TearDown();
  }

  static void StoreOpengl(HKEY root, const std::wstring& vendor, const std::wstring& renderer) {
    const std::wstring key = GraphicInfoKey(GraphicInfoSubkey::kClient);
    base::WriteRegString(root, key, L"OpenglVendor", vendor);
    base::WriteRegString(root, key, L"OpenglRenderer", renderer);
    base::WriteRegString(root, key, L"OpenglVersion", L"4.6.0");
    base::WriteRegQword(root, key, L"OpenglMajorVersion", 4);
    base::WriteRegQword(root, key, L"OpenglMinorVersion", 6);
  }
};

TEST_F(EnvInfoGraphicsTest, RecordsWaitForTheDetectionWithinTheBound) {
  struct Case {
    const char* what;
    const wchar_t* check;            // what the stand-in does
    const wchar_t* stored_renderer;  // facts of an earlier run in HKLM, or none
    std::chrono::milliseconds bound;
    const char* first_vendor;  // in the first record
    const char* first_model;
    const wchar_t* late_renderer;  // what the check leaves while it still runs, or none
    const char* later_vendor;      // in a record after the detection
    const char* later_model;
  };
  const Case cases[] = {
      // A first run: nothing stored, and the check answers.
      {"answering check", kRtxAnswer, nullptr, 60s, "NVIDIA", kRtxModel, nullptr, "NVIDIA", kRtxModel},
      // The check hangs (each of its two runs is given up after 5 s): the
      // record waits for the bound only, with the facts of the earlier run.
      {"hanging check", L"hang", L"Intel(R) UHD Graphics 630", 300ms, "Intel", "Intel(R) UHD Graphics 630",
       L"AMD Radeon RX 580", "AMD", "AMD Radeon RX 580"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallQuilloranix();
    probe_rig::SetEnv(L"QL_QUILLORANIX_DOUBLE", c.check);
    base::DeleteRegTree(HKEY_CURRENT_USER, StampKey());
    base::DeleteRegTree(HKEY_CURRENT_USER, GraphicInfoKey(GraphicInfoSubkey::kClient));
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, GraphicInfoKey(GraphicInfoSubkey::kClient));
    if (c.stored_renderer != nullptr) StoreOpengl(HKEY_LOCAL_MACHINE, L"Intel", c.stored_renderer);

    GraphicInfoDetector detector;
    GraphicsFacts facts(detector, c.bound);
    EnvInfo first;
    const auto start = std::chrono::steady_clock::now();
    facts.Fill(first);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(first.graphics_vendor, c.first_vendor);
    EXPECT_EQ(first.graphics_model, c.first_model);
    // Well before the check's first run is given up.
    EXPECT_LT(waited, c.bound + 4s);
    // Started by the first record, though under load perhaps not yet within
    // a short bound.
    ASSERT_TRUE(probe_rig::WaitFor([this] { return !QuilloranixStartsSoFar().empty(); })) << "the check never ran";

    if (c.late_renderer != nullptr) StoreOpengl(HKEY_CURRENT_USER, L"ATI Technologies Inc.", c.late_renderer);
    ASSERT_TRUE(probe_rig::WaitFor([&] { return detector.Snapshot().ready; })) << "the detection never ended";
    EnvInfo later;
    facts.Fill(later);
    EXPECT_EQ(later.graphics_vendor, c.later_vendor);
    EXPECT_EQ(later.graphics_model, c.later_model);
    probe_rig::EndProcesses(QuilloranixStarts());
    std::remove(base::WideToUtf8(QuilloranixLog()).c_str());
  }
}

// The process's own records: the first one of a first run already carries
// what the check found, unless the check outlived the process's bound (a
// program start under Wine on a loaded machine can), and then the next
// record after the detection does. A first record that comes back before the
// bound without the values is the fault.
TEST_F(EnvInfoGraphicsTest, FirstRecordOfTheProcessCarriesTheDetectedValues) {
  InstallQuilloranix();
  probe_rig::SetEnv(L"QL_QUILLORANIX_DOUBLE", kRtxAnswer);
  const auto start = std::chrono::steady_clock::now();
  const EnvInfo info = GetEnvInfo();
  const auto waited = std::chrono::steady_clock::now() - start;
  if (waited < kGraphicsFactsWait) {
    EXPECT_EQ(info.graphics_vendor, "NVIDIA");
    EXPECT_EQ(info.graphics_model, kRtxModel);
  } else {
    ASSERT_TRUE(probe_rig::WaitFor([] { return GraphicInfoDetector::Instance().Snapshot().ready; }))
        << "the detection never ended";
    const EnvInfo later = GetEnvInfo();
    EXPECT_EQ(later.graphics_vendor, "NVIDIA") << "the first record waited out the bound";
    EXPECT_EQ(later.graphics_model, kRtxModel);
  }
  EXPECT_EQ(QuilloranixStarts().size(), 1u);
}

}  // namespace
