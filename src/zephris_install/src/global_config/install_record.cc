#include "src/zephris_install/src/global_config/install_record.h"

#include <windows.h>

#include <array>
#include <string>
#include <type_traits>

#include "base/json_number.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "src/zephris_install/src/global_config/install_config_trailer.h"

namespace {

using nlohmann::json;

[[noreturn]] void ThrowType(const json& value, const char* expected) {
  throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                 &value);
}

// A number of any kind; a floating one is cut toward zero, and one that the
// field cannot hold is refused like a wrong type.
template <typename T>
T ToNumber(const json& value) {
  return base::JsonNumber<T>(value);
}

template <typename T>
void ReadNumber(const json& record, const char* key, std::optional<T>& field) {
  if (const auto it = record.find(key); it != record.end()) field = ToNumber<T>(*it);
}

void ReadNumberOrBool(const json& record, const char* key, std::optional<int>& field) {
  const auto it = record.find(key);
  if (it == record.end()) return;
  field = it->is_boolean() ? static_cast<int>(it->get<bool>()) : ToNumber<int>(*it);
}

void ReadText(const json& record, const char* key, std::optional<std::string>& field) {
  const auto it = record.find(key);
  if (it == record.end()) return;
  if (!it->is_string()) ThrowType(*it, "string");
  field = it->get<std::string>();
}

void ReadTextList(const json& record, const char* key, std::optional<std::vector<std::string>>& field) {
  const auto it = record.find(key);
  if (it == record.end()) return;
  if (!it->is_array()) ThrowType(*it, "array");
  std::vector<std::string> texts;
  for (const json& item : *it) {
    if (!item.is_string()) ThrowType(item, "string");
    texts.push_back(item.get<std::string>());
  }
  field = std::move(texts);
}

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ::ReadFile(file, buffer, size, &read, &at) && read == size;
}

}  // namespace

std::wstring OwnModulePath() { return base::ModuleFileName(nullptr); }

std::optional<std::string> ReadInstallConfig(const std::wstring& installer) {
  base::ScopedKernelHandle file(::CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER file_size = {};
  if (!file || !::GetFileSizeEx(file.Get(), &file_size)) {
    PRODUCT_LOG("GetFileSizeEx failed.");
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(file_size.QuadPart);

  std::array<uint8_t, kInstallConfigTrailerSize> trailer_bytes = {};
  if (size < kInstallConfigTrailerSize ||
      !ReadAt(file.Get(), size - kInstallConfigTrailerSize, trailer_bytes.data(), kInstallConfigTrailerSize)) {
    PRODUCT_LOG("ReadFile read magic block failed.");
    return std::nullopt;
  }
  const std::optional<InstallConfigTrailer> trailer = ParseInstallConfigTrailer(trailer_bytes);
  if (!trailer) {
    PRODUCT_LOG("compare magic failed.");
    return std::nullopt;
  }

  // The stated length is checked against the file before anything is
  // allocated: a damaged trailer must not ask for gigabytes.
  const uint64_t length = trailer->json_length;
  if (length > size - kInstallConfigTrailerSize) {
    PRODUCT_LOG("ReadFile failed.");
    return std::nullopt;
  }
  std::string area(length, '\0');
  if (!ReadAt(file.Get(), size - kInstallConfigTrailerSize - length, area.data(), static_cast<DWORD>(length))) {
    PRODUCT_LOG("ReadFile failed.");
    return std::nullopt;
  }
  if (!InstallJsonMatches(*trailer, area)) {
    PRODUCT_LOG("install json md5 mismatch");
    return std::nullopt;
  }
  return InstallJsonText(area);
}

void InitConfigDefaults(InstallRecord& record) {
  record.channel_id = 2000;
  record.build_id = 0;
  record.source_trace = "";
  record.version = "1.0.0.0";
  record.client_type = -1;
  record.zephris_main_version = "1.0.0.0";
  record.app_type = 0;
  record.app_id = "";
  record.display_name = "";
  record.auto_start_market = 1;
  record.create_desktop_link = 1;
  record.create_start_menu_link = 1;
  record.show_tray_icon = 1;
  record.auto_authorize = 0;
  record.client_pseudo_protocol = "";
  record.carousel_image_url = std::vector<std::string>();
  record.install_mode = 0;
  record.pullup_type = 1;
  record.app_pullup_type = 0;
  record.install_priority = 0;
  record.report_info.reset();
}

void ParseInstallJson(const json& record, InstallRecord& fields) {
  if (!record.is_object()) return;
  ReadNumber(record, "channel_id", fields.channel_id);
  ReadNumber(record, "build_id", fields.build_id);
  ReadText(record, "source_trace", fields.source_trace);
  ReadText(record, "version", fields.version);
  ReadNumber(record, "client_type", fields.client_type);
  ReadText(record, "zephris_main_version", fields.zephris_main_version);
  ReadNumber(record, "app_type", fields.app_type);
  ReadText(record, "app_id", fields.app_id);
  ReadText(record, "display_name", fields.display_name);
  ReadNumberOrBool(record, "auto_start_market", fields.auto_start_market);
  ReadNumberOrBool(record, "create_desktop_link", fields.create_desktop_link);
  ReadNumberOrBool(record, "create_start_menu_link", fields.create_start_menu_link);
  ReadNumberOrBool(record, "show_tray_icon", fields.show_tray_icon);
  ReadText(record, "client_pseudo_protocol", fields.client_pseudo_protocol);
  ReadTextList(record, "carousel_image_url", fields.carousel_image_url);
  ReadNumber(record, "install_mode", fields.install_mode);
  ReadNumber(record, "pullup_type", fields.pullup_type);
  ReadNumber(record, "app_pullup_type", fields.app_pullup_type);
  ReadNumber(record, "install_priority", fields.install_priority);
  if (const auto it = record.find("report_info"); it != record.end()) fields.report_info = *it;
}
