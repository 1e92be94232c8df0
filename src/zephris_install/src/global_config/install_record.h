// The install record that the distribution process stamps at the end of the
// installer: its fields, their defaults, the reading of its text from the
// installer's file and the mapping of its JSON keys onto the fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The fields that the stamped install record fills. `InitConfigDefaults`
// gives every one of them a value except `report_info`.
struct InstallRecord {
  std::optional<uint64_t> channel_id;
  std::optional<uint64_t> build_id;
  std::optional<std::string> source_trace;
  std::optional<std::string> version;
  std::optional<int32_t> client_type;
  std::optional<std::string> zephris_main_version;
  std::optional<int32_t> app_type;
  std::optional<std::string> app_id;
  std::optional<std::string> display_name;
  std::optional<int> auto_start_market;
  std::optional<int> create_desktop_link;
  std::optional<int> create_start_menu_link;
  std::optional<int> show_tray_icon;
  std::optional<int> auto_authorize;  // from the command line only
  std::optional<std::string> client_pseudo_protocol;
  std::optional<std::vector<std::string>> carousel_image_url;
  std::optional<int32_t> install_mode;  // 2: the silent front end
  std::optional<int32_t> pullup_type;   // 0: the silent front end does not start the client
  std::optional<int32_t> app_pullup_type;
  std::optional<int32_t> install_priority;
  std::optional<nlohmann::json> report_info;
};

// The defaults of the install-record fields.
void InitConfigDefaults(InstallRecord& record);

// The record's JSON text stamped at the end of `installer`; none when the
// file holds no intact record (the reason is logged).
std::optional<std::string> ReadInstallConfig(const std::wstring& installer);

// The running installer's own file.
std::wstring OwnModulePath();

// Fills `record` from the keys of an install record. Throws the JSON
// library's type error for a key of a type it does not accept; a value that is
// not an object sets nothing.
void ParseInstallJson(const nlohmann::json& json, InstallRecord& record);
