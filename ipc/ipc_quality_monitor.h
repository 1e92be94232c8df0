// Delivery statistics: per sender, addressee and message number, how many
// packets were handed to the transport and how many it accepted, and how
// many were received with their average transit time. At shutdown they are
// added to the totals kept in two registry values, so the figures add up
// over runs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ipc {

struct QualityKey {
  int32_t from = 0;
  int32_t to = 0;
  int32_t msg_id = 0;
  bool operator==(const QualityKey& other) const {
    return from == other.from && to == other.to && msg_id == other.msg_id;
  }
};

struct QualityKeyHash {
  size_t operator()(const QualityKey& key) const {
    return std::hash<int32_t>()(key.from) ^ std::hash<int32_t>()(key.to) ^ std::hash<int32_t>()(key.msg_id);
  }
};

struct SendStats {
  uint64_t total = 0;    // packets that reached the transport
  uint64_t success = 0;  // of these, accepted by it
};

struct RecvStats {
  uint64_t total = 0;    // packets read and parsed
  int64_t avg_cost = 0;  // average send-to-receive time, microseconds
};

using SendStatsMap = std::unordered_map<QualityKey, SendStats, QualityKeyHash>;
using RecvStatsMap = std::unordered_map<QualityKey, RecvStats, QualityKeyHash>;

// The registry texts: compact JSON arrays of [key, counters] pairs.
std::string SendStatsText(const SendStatsMap& stats);
std::string RecvStatsText(const RecvStatsMap& stats);

// What a stored text holds. The values are shared by every program of the
// product that runs IPC, each adding its own figures, so a text this
// installer cannot take may still be the others' figures.
enum class StoredFigures {
  kNone,      // no figures: no text, not JSON, or JSON that is not an array
  kRead,      // figures, read whole
  kUnjudged,  // an array past the bounds of the read, or with entries this installer does not take
};
template <typename Stats>
struct ParsedStats {
  StoredFigures outcome = StoredFigures::kNone;
  Stats stats;         // with kRead only; the first of two equal keys counts
  std::string reason;  // why not read, for the log; empty with kRead
};
using ParsedSendStats = ParsedStats<SendStatsMap>;
using ParsedRecvStats = ParsedStats<RecvStatsMap>;
ParsedSendStats ParseSendStats(const std::string& text);
ParsedRecvStats ParseRecvStats(const std::string& text);

// Adds `stored` into `current`: counts add up, averages are weighted by
// their counts. When any count would pass 64 bits nothing is added and the
// result is false.
bool MergeSendStats(SendStatsMap& current, const SendStatsMap& stored);
bool MergeRecvStats(RecvStatsMap& current, const RecvStatsMap& stored);
// One more received packet with the given transit time (negative when the
// sender's clock runs ahead).
void AddRecvSample(RecvStats& stats, int64_t cost_us);

class IpcQualityMonitor {
 public:
  // The most (sender, addressee, message) keys received packets are counted
  // under. The keys come from the packets, which any process of the user can
  // write, so without a bound one writer could grow the figures without end;
  // past it, packets of new keys go uncounted. The product's programs use a
  // few dozen keys.
  static constexpr size_t kMaxRecvKeys = 128;

  // The bounds of a stored value that is read. The values hold the figures of
  // every program of the product, which add keys and never remove one: a
  // machine that has run them for long holds a few hundred keys, some 75
  // characters each. Only the memory and time of this process's shutdown are
  // at stake, so the bounds lie far above that: 4,096 entries, with the 8
  // JSON values each takes, in at most 1 MiB of text (a fifth of a second to
  // read, add to and write back under Wine, some megabytes while it lasts).
  // A value past them is left as it is, and so is one that this run's
  // figures would take past them.
  static constexpr size_t kMaxStoredChars = 1024 * 1024;
  static constexpr size_t kMaxStoredEntries = 4096;

  // Keeps its values under HKEY_CURRENT_USER and the product's key.
  IpcQualityMonitor();
  // Keeps its values under the given key (tests).
  IpcQualityMonitor(HKEY root, std::wstring key_path);

  void CountSend(const QualityKey& key, bool accepted);
  void CountRecv(const QualityKey& key, int64_t cost_us);

  // Add this run's figures to the stored ones and write them back. Stored
  // figures that cannot be read or added to are left exactly as they are,
  // and this run's are then not kept; a value that holds no figures is
  // replaced.
  void SaveSendAnalysis();
  void SaveRecvAnalysis();
  // The stored statistics; the registry value is removed, unless it may hold
  // figures that could not be read.
  SendStatsMap LoadSendAnalysis();
  RecvStatsMap LoadRecvAnalysis();

  SendStatsMap send_stats() const;
  RecvStatsMap recv_stats() const;

 private:
  std::wstring KeyPath() const;

  HKEY root_ = HKEY_CURRENT_USER;
  std::wstring key_path_;  // empty: the product key
  mutable std::mutex send_lock_;
  mutable std::mutex recv_lock_;
  SendStatsMap send_;
  RecvStatsMap recv_;
  bool recv_full_reported_ = false;
};

}  // namespace ipc
