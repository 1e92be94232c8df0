#include "probes/dxdiag_cards.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/failure_boundary.h"
#include "base/file_bytes.h"
#include "base/held_file.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/system_folders.h"
#include "base/text_conversion.h"
#include "probes/text_match.h"

namespace probes {
namespace {

// A real report line is short; a longer one is hostile output and is skipped
// so that no card text can grow to the size of the report.
constexpr size_t kMaxLineLength = 4096;
// A real report, every section included, is a few MiB at most; its file lies
// in the user's temporary folder, where anything may replace it.
constexpr size_t kMaxReportBytes = 32u << 20;
// More display cards than any machine holds; each becomes registry values
// and report fields.
constexpr size_t kMaxCards = 16;

// The value of a report line: everything after its first ":".
std::string ValueAfterColon(const std::string& line) {
  const size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

// Each byte of the report is one character of the same value; the wide text
// goes through the UTF-8 conversion like every other registry text.
std::string ToUtf8(const std::string& bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (unsigned char c : bytes) wide.push_back(static_cast<wchar_t>(c));
  return base::WideToUtf8(wide);
}

bool Contains(const std::string& line, std::string_view label) { return StringContainsNoCase(line, label); }

// Runs the tool and waits for it (or for `stop_event`): its exit code, the
// launch error, or a non-zero code when the wait was given up.
// The tool by the system folder's full path: by its bare name the shell
// looks in the program's and the current folder first, and this process runs
// elevated from a folder its user can write.
DWORD RunTool(const std::wstring& parameters, HANDLE stop_event) {
  const std::wstring tool = base::SystemFilePath(L"dxdiag.exe");
  if (tool.empty()) return ERROR_PATH_NOT_FOUND;
  if (stop_event == nullptr) return base::RunAndWait(tool, parameters, true, L"", SW_SHOWNORMAL);
  return base::RunUntil(tool, parameters, stop_event);
}

std::vector<GraphicCardRecord> RunDxdiagUntil(HANDLE stop_event) {
  // The report's folder is the user's temporary folder, and the tool writes
  // the report by its name with this program's rights: a second name of
  // another file, or a link, left there would take the report into that file.
  // A plain file there goes, and so does a second name (the file keeps its
  // others), found in the held folder's handle and never by the composed
  // path, which a link at the report's name would lead into its target; a
  // link stays, and there is no report. The report is a new plain file of
  // one name, held (sharing writing, not deleting) while the tool writes it.
  const base::Folder folder = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kRoot);
  // No product folder (unknown, or a link stands in the way): no report,
  // rather than one in the current folder.
  if (!folder) return {};
  const std::wstring name = DxdiagReportFileName(base::GetExeFileName());
  const std::wstring report_path = base::JoinPath(folder.path(), name);
  const std::optional<base::PlainName> plain = base::PlainName::Of(name);
  if (!plain || !base::FreeNameIn(folder, *plain)) return {};
  const base::HeldFile report_file = base::HoldFileIn(folder, *plain, true);
  if (!report_file || !report_file.created()) return {};
  // Quoted: a user folder with a blank would otherwise end the path early.
  if (const DWORD code = RunTool(L"/t \"" + report_path + L"\"", stop_event); code != 0) {
    // A wait given up at the caller's stop is no failure of the tool's.
    if (code != ERROR_CANCELLED) PRODUCT_LOG("dxdiag report not made, start error or exit code: {:#x}", code);
    return {};
  }
  // As bytes: a Ctrl-Z byte would end a text-mode read early; line ends are
  // trimmed by the parser.
  const std::optional<std::string> report = base::ReadFileBytes(report_path, kMaxReportBytes);
  if (!report) return {};
  return ParseDxdiagReport(*report);
}

}  // namespace

std::wstring DxdiagReportPath() {
  const std::wstring folder = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kRoot).path();
  // No product folder (unknown, or a link stands in the way): no report,
  // rather than one in the current folder.
  if (folder.empty()) return {};
  return base::JoinPath(folder, DxdiagReportFileName(base::GetExeFileName()));
}

std::wstring DxdiagReportFileName(std::wstring executable_name) {
  return base::ReplaceAll(std::move(executable_name), L".exe", L"_") + L"dxdiag.log";
}

std::vector<GraphicCardRecord> ParseDxdiagReport(std::string_view report) {
  std::vector<GraphicCardRecord> cards;
  GraphicCardRecord card;
  bool in_section = false;
  bool card_open = false;
  while (!report.empty()) {
    const size_t end = std::min(report.find('\n'), report.size());
    std::string line(report.substr(0, end));
    report.remove_prefix(std::min(end + 1, report.size()));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineLength) continue;
    if (!in_section) {
      in_section = Contains(line, "Display Devices");
      continue;
    }
    if (Contains(line, "Card name:")) {
      card.card_name = ToUtf8(ValueAfterColon(line));
      card_open = true;
    } else if (Contains(line, "Manufacturer:")) {
      if (card_open) card.manufacturer = ToUtf8(ValueAfterColon(line));
    } else if (Contains(line, "Driver Version:")) {
      if (card_open) card.driver_version = ToUtf8(ValueAfterColon(line));
    } else if (Contains(line, "Driver Date/Size:")) {
      if (card_open) {
        const std::string value = ValueAfterColon(line);
        card.driver_date = ToUtf8(value.substr(0, value.find(',')));
        cards.push_back(card);
        card_open = false;
        if (cards.size() == kMaxCards) break;
      }
    } else if (Contains(line, "Sound Devices")) {
      break;
    }
  }
  return cards;
}

std::vector<GraphicCardRecord> RunDxdiag() {
  return base::NoThrowOr(std::vector<GraphicCardRecord>(), [] { return RunDxdiagUntil(nullptr); });
}

std::vector<GraphicCardRecord> RunDxdiag(HANDLE stop_event) {
  return base::NoThrowOr(std::vector<GraphicCardRecord>(), [&] { return RunDxdiagUntil(stop_event); });
}

}  // namespace probes
