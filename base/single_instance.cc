#include "base/single_instance.h"

#include <fmt/format.h>

#include "base/failure_boundary.h"
#include "base/named_mutex.h"

namespace base {
namespace {

constexpr char kInstallerMutex[] = "QuilloraneInstaller.exe";
constexpr int kDownloadOnlyAction = 1;

bool InGlobalNamespace(int install_action, bool elevated) {
  return install_action == kDownloadOnlyAction ? elevated : true;
}

}  // namespace

std::string InstallerMutexName(uint64_t channel_id, int install_action) {
  if (install_action != kDownloadOnlyAction) return kInstallerMutex;
  return fmt::format("{}-{}", kInstallerMutex, channel_id);
}

bool CheckInstallerSingleInstance(uint64_t channel_id, int install_action, bool elevated) {
  return NoThrowOr(false, [&] {
    return AcquireNamedMutex(InstallerMutexName(channel_id, install_action),
                             InGlobalNamespace(install_action, elevated));
  });
}

void ReleaseInstallerSingleInstance(uint64_t channel_id, int install_action, bool elevated) {
  NoThrowOr(0, [&] {
    ReleaseNamedMutex(InstallerMutexName(channel_id, install_action), InGlobalNamespace(install_action, elevated));
    return 0;
  });
}

}  // namespace base
