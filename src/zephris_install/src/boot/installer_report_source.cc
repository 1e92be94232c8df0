#include "src/zephris_install/src/boot/installer_report_source.h"

#include <memory>
#include <string>

#include "base/text_conversion.h"
#include "report/installer_facts.h"
#include "src/zephris_install/src/boot/device_id_registry.h"
#include "src/zephris_install/src/boot/first_frame_gate.h"
#include "src/zephris_install/src/global_config/client_state.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/install_options.h"

namespace {

class InstallerReportSource : public zephris_report::InstallerFactsSource {
 public:
  zephris_report::InstallerFacts Facts() const override {
    const GlobalConfig& config = GlobalConfig::Instance();
    zephris_report::InstallerFacts facts;
    facts.app_id = config.app_id;
    facts.app_type = config.app_type;
    facts.channel_id = config.channel_id;
    facts.build_id = config.build_id;
    facts.version = config.version;
    facts.from_source = FromSourceText(config);
    const InstallOptions options = CurrentInstallOptions();
    facts.sdk_product = options.sdk_product;
    facts.engine_type = options.engine_type;
    facts.sdk_window = options.window == WindowKind::kSdk;
    facts.agreement_accepted = config.agreement_accepted;
    facts.auto_start_market = config.auto_start_market;
    facts.create_desktop_link = config.create_desktop_link;
    facts.create_start_menu_link = config.create_start_menu_link;
    facts.outcome = config.outcome;
    return facts;
  }
  bool ClientInstalled() const override { return IsClientInstalled(); }
  void WaitFirstFrame() const override { first_frame::Wait(); }
  void StoreDeviceId(const std::string& device_id) const override { WriteDeviceIdToRegistry(device_id); }
};

}  // namespace

void ConnectInstallerReport() { zephris_report::SetInstallerFactsSource(std::make_shared<InstallerReportSource>()); }
