#include "ipc/ipc_quality_monitor.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/json_number.h"
#include "base/path_manager.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/text_conversion.h"

namespace ipc {
namespace {

constexpr wchar_t kSendValue[] = L"ipc_send_analysis";
constexpr wchar_t kRecvValue[] = L"ipc_recv_analysis";
// Each entry of the figures is an array, its two objects and their five
// numbers.
constexpr std::size_t kValuesPerEntry = 8;
constexpr std::size_t kMaxStoredValues = 1 + kValuesPerEntry * IpcQualityMonitor::kMaxStoredEntries;
constexpr char kNoneStored[] = "none stored";

nlohmann::json KeyJson(const QualityKey& key) {
  return nlohmann::json{{"from", key.from}, {"to", key.to}, {"msg_id", key.msg_id}};
}

QualityKey KeyFrom(const nlohmann::json& json) {
  return QualityKey{base::JsonNumber<int32_t>(json.at("from")), base::JsonNumber<int32_t>(json.at("to")),
                    base::JsonNumber<int32_t>(json.at("msg_id"))};
}

// One pass over a text that builds nothing: whether it is JSON, and what
// building it would take. A text of many small values takes many times its
// own bytes once built, and one nested deep costs a frame per level to every
// walk over it; both are told here, from a pass that keeps a bit per level.
class Survey {
 public:
  bool null() { return Value(); }
  bool boolean(bool) { return Value(); }
  bool number_integer(nlohmann::json::number_integer_t) { return Value(); }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return Value(); }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return Value(); }
  bool string(std::string&) { return Value(); }
  bool binary(nlohmann::json::binary_t&) { return Value(); }
  bool key(std::string&) { return true; }
  bool start_object(std::size_t) { return Open(false); }
  bool start_array(std::size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }
  bool top_is_array() const { return top_is_array_; }
  std::size_t values() const { return values_; }
  std::size_t entries() const { return entries_; }
  std::size_t deepest() const { return deepest_; }

 private:
  bool Value() {
    ++values_;
    if (depth_ == 1) ++entries_;
    return true;
  }
  bool Open(bool array) {
    if (depth_ == 0) top_is_array_ = array;
    Value();
    deepest_ = std::max(deepest_, ++depth_);
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  std::string error_;
  bool top_is_array_ = false;
  std::size_t values_ = 0;
  std::size_t entries_ = 0;  // values directly inside the top level
  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
};

// Every entry must be a [key, counters] array, its numbers of their fields'
// types; anything else throws.
template <typename Counters, typename Read>
ParsedStats<std::unordered_map<QualityKey, Counters, QualityKeyHash>> ParseStats(const std::string& text,
                                                                                 Read read) {
  ParsedStats<std::unordered_map<QualityKey, Counters, QualityKeyHash>> parsed;
  try {
    Survey survey;
    if (!nlohmann::json::sax_parse(text, &survey)) {
      parsed.reason = "not JSON: " + survey.error();
      return parsed;
    }
    if (!survey.top_is_array()) {
      parsed.reason = "not an array";
      return parsed;
    }
    // From here on the text may be the figures of the product's other
    // programs: what is not taken is left to them.
    parsed.outcome = StoredFigures::kUnjudged;
    if (survey.deepest() > static_cast<std::size_t>(base::kMaxJsonDepth)) {
      parsed.reason = fmt::format("nested deeper than {} levels", base::kMaxJsonDepth);
      return parsed;
    }
    if (survey.entries() > IpcQualityMonitor::kMaxStoredEntries) {
      parsed.reason = fmt::format("more than {} entries", IpcQualityMonitor::kMaxStoredEntries);
      return parsed;
    }
    if (survey.values() > kMaxStoredValues) {
      parsed.reason = fmt::format("more than {} values", kMaxStoredValues);
      return parsed;
    }
    // Within the bounds just checked; the library's parse with a callback
    // (as the bounded parsers use) costs a scan of the enclosing container
    // for each object, which a megabyte of small objects makes quadratic.
    const nlohmann::json array = nlohmann::json::parse(text);
    std::unordered_map<QualityKey, Counters, QualityKeyHash> stats;
    for (const nlohmann::json& entry : array) {
      if (!entry.is_array()) {
        parsed.reason = "an entry that is not an array";
        return parsed;
      }
      stats.emplace(KeyFrom(entry.at(0)), read(entry.at(1)));
    }
    parsed.stats = std::move(stats);
    parsed.outcome = StoredFigures::kRead;
  } catch (const std::exception& e) {
    // An entry of another shape, a number out of its field's range, an
    // allocation failure: the text may still be what the others read.
    parsed.outcome = StoredFigures::kUnjudged;
    parsed.reason = e.what();
  }
  return parsed;
}

// (a * x + b * y) / (a + b) without overflow or unsigned wrap.
int64_t WeightedAverage(uint64_t a, int64_t x, uint64_t b, int64_t y) {
  const unsigned __int128 count = static_cast<unsigned __int128>(a) + b;
  if (count == 0) return 0;
  const __int128 sum = static_cast<__int128>(a) * x + static_cast<__int128>(b) * y;
  return static_cast<int64_t>(sum / static_cast<__int128>(count));
}

}  // namespace

std::string SendStatsText(const SendStatsMap& stats) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& [key, counters] : stats) {
    array.push_back({KeyJson(key), {{"success", counters.success}, {"total", counters.total}}});
  }
  return array.dump();
}

std::string RecvStatsText(const RecvStatsMap& stats) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& [key, counters] : stats) {
    array.push_back({KeyJson(key), {{"avg_cost", counters.avg_cost}, {"total", counters.total}}});
  }
  return array.dump();
}

ParsedSendStats ParseSendStats(const std::string& text) {
  return ParseStats<SendStats>(text, [](const nlohmann::json& json) {
    return SendStats{base::JsonNumber<uint64_t>(json.at("total")), base::JsonNumber<uint64_t>(json.at("success"))};
  });
}

ParsedRecvStats ParseRecvStats(const std::string& text) {
  return ParseStats<RecvStats>(text, [](const nlohmann::json& json) {
    return RecvStats{base::JsonNumber<uint64_t>(json.at("total")), base::JsonNumber<int64_t>(json.at("avg_cost"))};
  });
}

namespace {

bool AddFits(uint64_t a, uint64_t b) { return a <= UINT64_MAX - b; }

}  // namespace

bool MergeSendStats(SendStatsMap& current, const SendStatsMap& stored) {
  for (const auto& [key, counters] : stored) {
    const auto found = current.find(key);
    if (found == current.end()) continue;
    if (!AddFits(found->second.total, counters.total) || !AddFits(found->second.success, counters.success)) {
      return false;
    }
  }
  for (const auto& [key, counters] : stored) {
    SendStats& mine = current[key];
    mine.total += counters.total;
    mine.success += counters.success;
  }
  return true;
}

bool MergeRecvStats(RecvStatsMap& current, const RecvStatsMap& stored) {
  for (const auto& [key, counters] : stored) {
    const auto found = current.find(key);
    if (found != current.end() && !AddFits(found->second.total, counters.total)) return false;
  }
  for (const auto& [key, counters] : stored) {
    RecvStats& mine = current[key];
    mine.avg_cost = WeightedAverage(mine.total, mine.avg_cost, counters.total, counters.avg_cost);
    mine.total += counters.total;
  }
  return true;
}

void AddRecvSample(RecvStats& stats, int64_t cost_us) {
  stats.avg_cost = WeightedAverage(stats.total, stats.avg_cost, 1, cost_us);
  stats.total += 1;
}

IpcQualityMonitor::IpcQualityMonitor() = default;

IpcQualityMonitor::IpcQualityMonitor(HKEY root, std::wstring key_path) : root_(root), key_path_(std::move(key_path)) {}

void IpcQualityMonitor::CountSend(const QualityKey& key, bool accepted) {
  std::lock_guard<std::mutex> lock(send_lock_);
  SendStats& stats = send_[key];
  stats.total += 1;
  if (accepted) stats.success += 1;
}

void IpcQualityMonitor::CountRecv(const QualityKey& key, int64_t cost_us) {
  std::lock_guard<std::mutex> lock(recv_lock_);
  auto found = recv_.find(key);
  if (found == recv_.end()) {
    if (recv_.size() >= kMaxRecvKeys) {
      if (!recv_full_reported_) {
        recv_full_reported_ = true;
        PRODUCT_LOG("ipc figures hold {} kinds of received message: packets of further kinds go uncounted",
                    kMaxRecvKeys);
      }
      return;
    }
    found = recv_.emplace(key, RecvStats{}).first;
  }
  AddRecvSample(found->second, cost_us);
}

SendStatsMap IpcQualityMonitor::send_stats() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return send_;
}

RecvStatsMap IpcQualityMonitor::recv_stats() const {
  std::lock_guard<std::mutex> lock(recv_lock_);
  return recv_;
}

namespace {

// One of the two stored values and what reads, adds and writes its figures.
template <typename Stats>
struct FiguresValue {
  const wchar_t* name;
  ParsedStats<Stats> (*parse)(const std::string&);
  bool (*merge)(Stats&, const Stats&);
  std::string (*text)(const Stats&);
};

const FiguresValue<SendStatsMap> kSendFigures{kSendValue, &ParseSendStats, &MergeSendStats, &SendStatsText};
const FiguresValue<RecvStatsMap> kRecvFigures{kRecvValue, &ParseRecvStats, &MergeRecvStats, &RecvStatsText};

template <typename Stats>
ParsedStats<Stats> ReadFigures(HKEY root, const std::wstring& key_path, const FiguresValue<Stats>& value) {
  ParsedStats<Stats> parsed;
  const base::RegText read = base::ReadRegText(root, key_path, value.name, IpcQualityMonitor::kMaxStoredChars);
  switch (read.end) {
    case base::RegTextEnd::kText:
      return value.parse(base::WideToUtf8(read.text));
    case base::RegTextEnd::kNoText:
      parsed.reason = kNoneStored;
      return parsed;
    case base::RegTextEnd::kTooLong:
      parsed.outcome = StoredFigures::kUnjudged;
      parsed.reason = fmt::format("longer than {} characters", IpcQualityMonitor::kMaxStoredChars);
      return parsed;
    case base::RegTextEnd::kFailed:
      break;
  }
  parsed.outcome = StoredFigures::kUnjudged;
  parsed.reason = "not read";
  return parsed;
}

template <typename Stats>
Stats LoadFigures(HKEY root, const std::wstring& key_path, const FiguresValue<Stats>& value) {
  if (key_path.empty()) return Stats();
  const std::string name = base::WideToUtf8(value.name);
  try {
    ParsedStats<Stats> stored = ReadFigures(root, key_path, value);
    if (stored.outcome == StoredFigures::kUnjudged) {
      PRODUCT_LOG("ipc figures {} not read, left as they are: {}", name, stored.reason.substr(0, 200));
      return Stats();
    }
    base::DeleteRegValue(root, key_path, value.name);
    return std::move(stored.stats);
  } catch (const std::exception& e) {
    // Out of memory while holding a long stored text: nothing was removed.
    PRODUCT_LOG("ipc figures {} not read, left as they are: {}", name, e.what());
    return Stats();
  }
}

// Adds `mine` to the stored figures and writes them back; what cannot be
// added to stays as it is. `mine` takes the sum once it is written.
template <typename Stats>
void SaveFigures(HKEY root, const std::wstring& key_path, const FiguresValue<Stats>& value, std::mutex& lock,
                 Stats& mine) {
  // Before the path manager knows the product there is no key to keep the
  // figures under; writing them to the root of the hive would be worse.
  if (key_path.empty()) return;
  const std::string name = base::WideToUtf8(value.name);
  try {
    const ParsedStats<Stats> stored = ReadFigures(root, key_path, value);
    // The value is shared: the others' figures go before this run's.
    if (stored.outcome == StoredFigures::kUnjudged) {
      PRODUCT_LOG("ipc figures {} not read, left as they are and this run's not kept: {}", name,
                  stored.reason.substr(0, 200));
      return;
    }
    if (stored.outcome == StoredFigures::kNone && stored.reason != kNoneStored) {
      PRODUCT_LOG("ipc figures {} hold none, replaced by this run's: {}", name, stored.reason.substr(0, 200));
    }
    std::string written;
    {
      std::lock_guard<std::mutex> held(lock);
      Stats merged = mine;
      if (!value.merge(merged, stored.stats)) {
        PRODUCT_LOG("ipc figures {} left as they are, this run's not kept: a count would pass 64 bits", name);
        return;
      }
      written = value.text(merged);
      // What the next read would not take is not written.
      if (merged.size() > IpcQualityMonitor::kMaxStoredEntries || written.size() > IpcQualityMonitor::kMaxStoredChars) {
        PRODUCT_LOG("ipc figures {} left as they are, this run's not kept: {} entries, {} characters with them",
                    name, merged.size(), written.size());
        return;
      }
      mine = std::move(merged);
    }
    base::WriteRegString(root, key_path, value.name, base::Utf8ToWide(written));
  } catch (const std::exception& e) {
    // Out of memory at shutdown: the value is written whole or not at all.
    PRODUCT_LOG("ipc figures {} not saved: {}", name, e.what());
  }
}

}  // namespace

std::wstring IpcQualityMonitor::KeyPath() const {
  if (!key_path_.empty()) return key_path_;
  return base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
}

SendStatsMap IpcQualityMonitor::LoadSendAnalysis() { return LoadFigures(root_, KeyPath(), kSendFigures); }

RecvStatsMap IpcQualityMonitor::LoadRecvAnalysis() { return LoadFigures(root_, KeyPath(), kRecvFigures); }

void IpcQualityMonitor::SaveSendAnalysis() { SaveFigures(root_, KeyPath(), kSendFigures, send_lock_, send_); }

void IpcQualityMonitor::SaveRecvAnalysis() { SaveFigures(root_, KeyPath(), kRecvFigures, recv_lock_, recv_); }

}  // namespace ipc
