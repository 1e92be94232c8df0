#include "src/zephris_install/src/wrapper/install_ui/install_texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "src/zephris_install/src/impl/install_impl/install_impl.h"

namespace {

constexpr std::array<const wchar_t*, 13> kComponentTypeNames = {
    L"Other",     L"Quillorane组件", L"虚拟化组件", L"Android子系统", L"Parlio小程序组件", L"云游戏组件",
    L"Tiko小程序组件", L"", L"", L"", L"", L"", L"Kesmo引擎",
};

// [-]digits[.digits][(e|E)[+|-]digits], with a digit on at least one side of
// the point: the plain decimal form, no infinity, NaN or hexadecimal.
bool IsDecimalNumber(std::string_view text) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

double Clamp(double value, double low, double high) {
  if (std::isnan(value)) return low;
  return std::clamp(value, low, high);
}

}  // namespace

std::wstring ComponentTypeName(std::optional<int32_t> type) {
  const int32_t index = type.value_or(1);
  if (index < 0 || index >= static_cast<int32_t>(kComponentTypeNames.size())) return {};
  return kComponentTypeNames[static_cast<size_t>(index)];
}

std::wstring DownloadLine(double percent, std::wstring_view name) {
  return fmt::format(L"{:.2f}% 正在下载{}，请稍候...", percent, name);
}

std::wstring WorkingLine(std::wstring_view verb, std::wstring_view name) {
  return fmt::format(L"正在{}{}，请稍候...", verb, name);
}

std::wstring FailureText(bool sdk_window, int32_t result_code) {
  if (sdk_window) return L"安装失败，请重新尝试下载";
  if (result_code == kResultUpdateRequestFailed || result_code == kResultDownloadFailed ||
      result_code == kResultUpdateResponseInvalid) {
    return L"网络下载失败，请检查网络后重新安装";
  }
  return L"安装失败，请重试";
}

std::optional<double> ParseAppProgress(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!IsDecimalNumber(text)) return std::nullopt;
  // strtod reads a checked decimal text exactly as from_chars would; the
  // program never leaves the "C" locale, so the point is a full stop. (A
  // floating-point from_chars would bring 33 KB of its own into the program.)
  const std::string terminated(text);
  return Clamp(std::strtod(terminated.c_str(), nullptr), 0.0, 1.0);
}

double EngineBarValue(double percent, double base) { return Clamp(percent, 0.0, 100.0) * base; }

double AppBarValue(double fraction, double base) {
  return Clamp(fraction, 0.0, 1.0) * (1.0 - base) * 100.0 + base * 100.0;
}

int BarPosition(double value) { return static_cast<int>(std::trunc(Clamp(value, 0.0, 100.0))); }
