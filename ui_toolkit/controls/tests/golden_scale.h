// The scales a control's golden pictures are made at: 100 % and 150 % told to
// the window at the screen's 96 DPI, and 150 % as a real screen at 144 DPI
// gives it (the case runs again in a child with the prefix at 144 DPI,
// prefix_dpi.h). Both 150 % cases match the same golden: a window's look may
// not depend on how it came by its scale. The golden is made from the first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ui_toolkit/core/dpi_helper.h"
#include "ui_toolkit/core/tests/golden_image.h"
#include "ui_toolkit/core/tests/prefix_dpi.h"

namespace SkinUI::testing {

struct GoldenScale {
  int percent = 100;
  bool screen = false;  // from the screen's DPI, not told to the window

  // The scale to give the window (0: its monitor's).
  int WindowScale() const { return screen ? 0 : percent; }
  // The golden's name for this scale.
  std::string Name(const std::string& base) const { return base + "_" + std::to_string(percent); }
  // Matches the window's |pixels| with the golden of |base| at this scale;
  // the screen's drawing is kept apart (..._at_144_dpi.png) and only compared.
  GoldenResult Match(const std::string& base, const std::vector<std::uint32_t>& pixels, int width, int height) const {
    const std::string rendered_as = screen ? Name(base) + "_at_144_dpi" : std::string();
    return MatchGolden(Name(base), pixels, width, height, false, 3, rendered_as);
  }
  // True where this process runs the case's body; a case of the screen's
  // scale runs it in a child at 144 DPI and passes as that child does.
  bool Here() const { return !screen || AtDpi(144); }
  // The body runs here without a child (SetUp code that must wait for it).
  bool BodyHere() const { return !screen || ScreenDpi() == 144; }
};

inline void PrintTo(const GoldenScale& scale, std::ostream* out) {
  *out << scale.percent << (scale.screen ? " % at 144 DPI" : " %");
}

inline auto GoldenScales() {
  return ::testing::Values(GoldenScale{100, false}, GoldenScale{150, false}, GoldenScale{150, true});
}

}  // namespace SkinUI::testing
