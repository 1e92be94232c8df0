// What the installer's events say about the install they report on: the
// stamped record and command line, the user's choices, the last error. The
// reporter stands below the installer and reads none of this itself; the
// installer hands in its source at start-up, before the first event, and
// the reporter asks it at every event. Without a source the events carry
// empty facts, the probes wait for no window and the device id is kept
// nowhere but in the events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "report/install_outcome.h"

namespace zephris_report {

struct InstallerFacts {
  std::optional<std::string> app_id;
  std::optional<int32_t> app_type;
  std::optional<uint64_t> channel_id;
  std::optional<uint64_t> build_id;
  std::optional<std::string> version;  // the installer's own
  std::string from_source;             // the from-source option, empty when not given
  std::string sdk_product;
  int32_t engine_type = 0;
  bool sdk_window = false;  // the engine-SDK window shows the install
  // The user's choices in the window.
  bool agreement_accepted = false;
  std::optional<int> auto_start_market;
  std::optional<int> create_desktop_link;
  std::optional<int> create_start_menu_link;
  InstallOutcome outcome;
};

class InstallerFactsSource {
 public:
  virtual ~InstallerFactsSource() = default;
  // Any thread, at any event.
  virtual InstallerFacts Facts() const = 0;
  // Whether the client is installed already (a look at the machine, so it is
  // asked only where an event carries it).
  virtual bool ClientInstalled() const = 0;
  // Blocks until the window's first frame is painted, so that the probes'
  // work does not delay it.
  virtual void WaitFirstFrame() const = 0;
  // Keeps the telemetry device id where the product's other programs read it.
  virtual void StoreDeviceId(const std::string& device_id) const = 0;
};

// Once at start-up; a later call replaces the source for the events after it.
void SetInstallerFactsSource(std::shared_ptr<const InstallerFactsSource> source);

// The current source's answers, or those of no installer.
InstallerFacts CurrentInstallerFacts();
bool InstallerClientInstalled();
void WaitForInstallerFirstFrame();
void StoreInstallerDeviceId(const std::string& device_id);

}  // namespace zephris_report
