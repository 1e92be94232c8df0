// Golden pictures: a rendered image is compared with a PNG kept in the tree,
// channel by channel with a small tolerance. Every rendered image is also
// written under the build tree (QL_UI_RENDERED_DIR) so that a CI run keeps
// what it saw; with QL_UPDATE_GOLDENS=1 the rendered image becomes the golden.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SkinUI::testing {

struct GoldenResult {
  bool ok = false;
  std::string message;
};

// |pixels| are 0xAARRGGBB, top-down. With |compare_alpha| false the alpha
// byte is ignored (a window that is not layered leaves it undefined).
// |rendered_as| names a second way of drawing the same golden: the picture is
// kept under that name, and it is only ever compared, never made the golden.
GoldenResult MatchGolden(const std::string& name, const std::vector<std::uint32_t>& pixels, int width, int height,
                         bool compare_alpha, int tolerance = 3, const std::string& rendered_as = {});

bool WritePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height);
bool ReadPng(const std::string& path, std::vector<std::uint32_t>* pixels, int* width, int* height);

}  // namespace SkinUI::testing
