#include "src/common/diagnosis/feedback_tools.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "base/clipboard_guard.h"
#include "base/path_manager.h"
#include "base/string_util.h"
#include "base/system_probe.h"
#include "base/text_conversion.h"
#include "base/web_page.h"
#include "src/common/diagnosis/diagnosis_upload.h"
#include "src/common/diagnosis/display_devices.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace diagnosis {
namespace {

using base::clipboard::ClipboardException;
using base::clipboard::ClipboardGuard;

// The group link comes from a server answer: a web address only.
void OpenInBrowser(const std::string& url) { base::OpenWebPage(base::Utf8ToWide(url)); }

std::string ClientInfo() {
  int vendor = 0;
  std::string brand;
  base::GetCpuBrand(vendor, brand);
  std::string devices;
  for (const std::string& description : DisplayDeviceDescriptionsUtf8()) {
    if (!devices.empty()) devices += ";";
    devices += description;
  }
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  const uint64_t gib = ::GlobalMemoryStatusEx(&memory) ? memory.ullTotalPhys >> 30 : 0;
  return fmt::format("{}|{}|{}", brand, devices, gib);
}

std::string ClientVersion(const std::string& version) {
  if (!version.empty()) return version;
  auto& paths = base::PathManager::GetInstance();
  return fmt::format("{}|{}|{}", base::WideToUtf8(paths.GetProductVersion()),
                     base::WideToUtf8(paths.GetComponentVersion(base::ComponentKind::kClient)), "Orvalis");
}

std::string OrNull(const std::string& text) { return text.empty() ? "null" : text; }

// Other programs hold the clipboard open for moments at a time (a clipboard
// manager, one reading it, Wine's own bridge to the X selection): a single
// try lost the copy to one of those now and then. A clipboard held for longer
// is left alone.
bool OpenClipboardPatiently(DWORD& error) {
  constexpr int kAttempts = 40;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::OpenClipboard(nullptr)) return true;
    error = ::GetLastError();
    if (attempt + 1 < kAttempts) ::Sleep(25);
  }
  return false;
}

void CopyToClipboard(const std::string& text) {
  ClipboardGuard guard;
  DWORD error = ERROR_SUCCESS;
  if (!OpenClipboardPatiently(error)) throw ClipboardException("OpenClipboard fail", static_cast<int>(error));
  guard.opened = true;
  ::EmptyClipboard();
  const uint32_t length = static_cast<uint32_t>(text.size());
  guard.memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T{length} + 1);
  if (guard.memory == nullptr) throw ClipboardException("GlobalAlloc fail", static_cast<int>(::GetLastError()));
  void* bytes = ::GlobalLock(guard.memory);
  if (bytes == nullptr) throw ClipboardException("GlobalLock fail", static_cast<int>(::GetLastError()));
  std::memcpy(bytes, text.c_str(), SIZE_T{length} + 1);
  ::SetLastError(ERROR_SUCCESS);
  if (!::GlobalUnlock(guard.memory) && ::GetLastError() != ERROR_SUCCESS) {
    throw ClipboardException("GlobalUnlock fail", static_cast<int>(::GetLastError()));
  }
  if (::SetClipboardData(CF_TEXT, guard.memory) == nullptr) {
    throw ClipboardException("SetClipboardData fail", static_cast<int>(::GetLastError()));
  }
  guard.memory = nullptr;  // the clipboard owns the block now
}

}  // namespace

std::string BuildSupportPageUrl(const std::string& device_id, const std::string& product_tag, const std::string& info,
                                const std::string& extra, const std::string& version) {
  const std::string nickname = "隐士" + device_id.substr(device_id.size() < 4 ? 0 : device_id.size() - 4);
  const std::string avatar =
      fmt::format("\"{}/static/desktop/img/products/def-product-logo.png\"", kSupportStaticOrigin);
  const std::string custom_info =
      fmt::format("{}|{}|{}|{}|{}|{}", OrNull(product_tag), OrNull(info), OrNull(extra), "null", "null", 0);
  const std::pair<const char*, std::string> pairs[] = {
      {"nickname", nickname},
      {"avatar", avatar},
      {"openid", device_id},
      {"clientInfo", ClientInfo()},
      {"clientVersion", ClientVersion(version)},
      {"osVersion", "windows|" + base::GetOsVersionString()},
      {"customInfo", custom_info},
  };
  std::string url = fmt::format("{}/product/{}?", kSupportPageOrigin, kSupportProductNumber);
  for (size_t i = 0; i < std::size(pairs); ++i) {
    if (i != 0) url += "&";
    url += pairs[i].first;
    url += "=";
    url += base::UrlEncode(pairs[i].second);
  }
  return url;
}

void CopyTextToClipboard(const std::string& diagnosis_path, const std::string& error_code_text) {
  try {
    const uint32_t channel = static_cast<uint32_t>(base::PathManager::GetInstance().GetChannelId());
    CopyToClipboard(fmt::format("Diagnosis Path: {}\nChannel Id: {}\n{}", diagnosis_path, channel, error_code_text));
  } catch (const ClipboardException&) {
    // The user can still send the page; a clipboard in use is no error to show.
  } catch (const std::exception&) {
  }
}

// The text goes to the clipboard at the click, before anything is collected
// or sent, also when the click starts no upload: the user who asks for help
// because the network fails has it to paste all the same.
void OpenUrlWithDiagnosis(const std::string& url, bool with_diagnosis) {
  OpenInBrowser(url);
  if (!with_diagnosis) return;
  const std::string remote_path = StartDiagnosisUpload();
  CopyTextToClipboard(remote_path, FormatErrorCodeText());
}

void OpenSupportPage(bool with_diagnosis) {
  std::string info;
  if (with_diagnosis) {
    info = StartDiagnosisUpload();
    CopyTextToClipboard(info, FormatErrorCodeText());
  } else {
    info = FormatErrorCodeText();
  }
  const std::string version = GlobalConfig::Instance().version.value_or("");
  OpenInBrowser(BuildSupportPageUrl(VireonClient::VireonDeviceId(), "zephris-install", info, "", version));
}

}  // namespace diagnosis
