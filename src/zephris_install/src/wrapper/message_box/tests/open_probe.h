// The probe program that stands for the browser the boxes open a link in:
// opening it leaves "<path>.opened" beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/text_conversion.h"

namespace box_testing {

// The probe copied into `folder`, where the box's link points; empty when the
// rig did not name it.
inline std::filesystem::path PlantOpenProbe(const std::filesystem::path& folder) {
  const char* probe = std::getenv("QL_OPEN_PROBE");
  EXPECT_NE(probe, nullptr);
  if (probe == nullptr) return {};
  const std::filesystem::path planted = folder / L"group_link_probe.exe";
  std::filesystem::copy_file(base::Utf8ToWide(probe), planted, std::filesystem::copy_options::overwrite_existing);
  return planted;
}

inline bool ProbeOpened(const std::filesystem::path& probe) {
  return std::filesystem::exists(probe.wstring() + L".opened");
}

}  // namespace box_testing
