// The installer's one process-wide configuration and state record. Static
// initialisation builds it from defaults and the process command line;
// `GlobalConfig::Init` completes it at start-up from the install record
// stamped at the end of the installer's own file (or the `from-source` text),
// the install folders, the command-line overrides and the client
// pseudo-protocol. Afterwards the window writes the user's choices and the
// engine its run state and result code (the process exit code).
//
// There is no lock: the main thread writes during start-up, the window before
// the install task starts, the engine while it runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmdline_parser.h"
#include "report/install_outcome.h"
#include "src/zephris_install/src/global_config/install_record.h"

struct CarouselImage {
  std::string url;          // UTF-8
  std::wstring local_path;  // filled by the window once downloaded
};

struct GlobalConfig : InstallRecord {
  // The process-wide instance, built before the entry point.
  static GlobalConfig& Instance();

  // Defaults, the options declared, and `arguments` (the program path first)
  // parsed. The process-wide instance parses the process command line.
  explicit GlobalConfig(const std::vector<std::wstring>& arguments);
  GlobalConfig(const GlobalConfig&) = delete;
  GlobalConfig& operator=(const GlobalConfig&) = delete;

  // Start-up completion: install record, install folders, command-line
  // overrides, pseudo-protocol query, and on a fresh machine the channel and
  // the install source in the registry. Read and then RememberInstallSource.
  void Init();
  // All of Init that only reads: nothing is written but the process's
  // install options (install_options.h), set here once.
  void Read();
  // On a fresh machine, the channel and the install source in the registry.
  // Only the installer that goes on to install may: another one's would
  // replace what the first wrote for the install it carries out.
  void RememberInstallSource();

  // The declared options, their parse errors (which nothing reads) and the
  // arguments that were not options.
  cmdline::parser cmd;

  zephris_report::InstallOutcome outcome;
  wchar_t install_drive = 0;  // the solid-state volume chosen for the install folder, 0 for none
  std::vector<wchar_t> candidate_install_drives;
  std::wstring component_dir;  // downloaded component archives
  std::wstring install_dir;
  std::wstring data_dir;
  bool agreement_accepted = false;
  std::vector<CarouselImage> carousel_images;
  bool desktop_link_option_changed = false;
  std::string install_json;    // the install record's text as read
  std::string report_json;     // the same, without the pseudo-protocol URL
  std::string rid;             // "rid" of the client pseudo-protocol's query
  int64_t install_start_time = 0;
  // How long a stop waits for the install task to reach a final status
  // before the front end gives up on it (result 103) and ends without it.
  std::chrono::milliseconds install_task_stop_wait{3000};
};

// Reads the stamped record at the end of `installer` into `install_json` and
// `report_json`; both stay as they were when the file holds no intact record.
void ReadInstallConfig(GlobalConfig& config, const std::wstring& installer);
// The same for the running installer's own file.
void ReadInstallConfig(GlobalConfig& config);

// The record's text is stored in HKLM ("InstallSource"), sent with every web
// request and with the telemetry, and written to the log. The option's text
// is the user's to make as long as a command line allows, and the stamp is
// whatever the end of the installer's file says: a real record is a few
// hundred bytes, and a longer text than this is not taken at all.
inline constexpr std::size_t kMaxInstallJsonBytes = 8 * 1024;

// The `from-source` text in UTF-8; empty when the option was not given, or
// its text is longer than kMaxInstallJsonBytes.
std::string FromSourceText(const GlobalConfig& config);

// Chooses the record's text (`from-source`, else the stamped record), parses
// it and takes its fields. A text that does not parse, or holds a key of a
// type it does not accept, leaves every default in place; so does one longer
// than kMaxInstallJsonBytes, which is then not kept either (one log line).
void InitInstallConfig(GlobalConfig& config);

// `rid` from the query of `client_pseudo_protocol`, when there is one.
void ParsePseudoProtocol(GlobalConfig& config);
