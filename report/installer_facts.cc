#include "report/installer_facts.h"

#include <mutex>
#include <utility>

namespace zephris_report {
namespace {

std::mutex source_mutex;
std::shared_ptr<const InstallerFactsSource>& SourceSlot() {
  // Never destroyed: the reporter's worker may still ask while the process exits.
  static auto* const slot = new std::shared_ptr<const InstallerFactsSource>;
  return *slot;
}

std::shared_ptr<const InstallerFactsSource> Source() {
  std::lock_guard lock(source_mutex);
  return SourceSlot();
}

}  // namespace

void SetInstallerFactsSource(std::shared_ptr<const InstallerFactsSource> source) {
  std::lock_guard lock(source_mutex);
  SourceSlot() = std::move(source);
}

InstallerFacts CurrentInstallerFacts() {
  const auto source = Source();
  return source ? source->Facts() : InstallerFacts{};
}

bool InstallerClientInstalled() {
  const auto source = Source();
  return source && source->ClientInstalled();
}

void WaitForInstallerFirstFrame() {
  if (const auto source = Source()) source->WaitFirstFrame();
}

void StoreInstallerDeviceId(const std::string& device_id) {
  if (const auto source = Source()) source->StoreDeviceId(device_id);
}

}  // namespace zephris_report
