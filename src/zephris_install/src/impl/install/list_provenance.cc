#include "src/zephris_install/src/impl/install/list_provenance.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/failure_boundary.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/impl/install/component_archive.h"

namespace {

// A list of a few hundred components; far more than the maker ever lists.
constexpr size_t kMaxListChars = 256 * 1024;

std::wstring ValueName(uint64_t channel) { return std::to_wstring(channel); }

bool SameRow(const data::Component& a, const data::Component& b) {
  return a.name == b.name && a.type == b.type && Md5TextMatches(a.md5, b.md5) && a.version == b.version &&
         a.size == b.size;
}

}  // namespace

std::wstring MakersListsKey() {
  return base::JoinPath(base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct),
                        L"ComponentLists");
}

bool KeepMakersList(uint64_t channel, const data::ClientUpdateInfo& info) {
  const std::string text =
      base::NoThrowOr(std::string(), [&] { return data::ClientUpdateInfoToJson(info).dump(); });
  if (text.empty() || text.size() > kMaxListChars ||
      !base::WriteRegString(HKEY_LOCAL_MACHINE, MakersListsKey(), ValueName(channel), base::Utf8ToWide(text))) {
    PRODUCT_LOG("maker's component list of channel {} not kept", channel);
    return false;
  }
  return true;
}

std::optional<data::ClientUpdateInfo> KeptMakersList(uint64_t channel) {
  const std::wstring text =
      base::ReadRegString(HKEY_LOCAL_MACHINE, MakersListsKey(), ValueName(channel), L"", kMaxListChars);
  if (text.empty()) return std::nullopt;
  return base::NoThrowOr(std::optional<data::ClientUpdateInfo>(), [&] {
    data::ClientUpdateInfo info;
    data::ClientUpdateInfoFromJson(base::ParseBoundedJson(base::WideToUtf8(text)), info);
    return std::optional<data::ClientUpdateInfo>(std::move(info));
  });
}

MakersRows TakeMakersRows(const data::ClientUpdateInfo& cached, const data::ClientUpdateInfo& makers) {
  MakersRows taken;
  data::ClientUpdateInfo list{makers.version, makers.exp_id, {}};
  for (const data::Component& row : cached.components) {
    const auto makers_row = std::find_if(makers.components.begin(), makers.components.end(),
                                         [&row](const data::Component& other) { return SameRow(row, other); });
    if (makers_row == makers.components.end()) {
      // The row's texts are the user's: escaped, so that none reads as a line
      // of the log.
      const nlohmann::json fields{{"type", static_cast<int32_t>(row.type)},
                                  {"version", row.version},
                                  {"size", row.size},
                                  {"md5", row.md5}};
      taken.refusal = fmt::format("component list row refused: {}: not the maker's {}", row.name,
                                  fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      return taken;
    }
    list.components.push_back(*makers_row);
  }
  if (cached.version != makers.version) {
    taken.refusal = fmt::format("component list version refused: {}: not the maker's {}",
                                cached.version.substr(0, 64), makers.version.substr(0, 64));
    return taken;
  }
  taken.list = std::move(list);
  return taken;
}
