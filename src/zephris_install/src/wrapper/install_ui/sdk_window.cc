#include "src/zephris_install/src/wrapper/install_ui/sdk_window.h"

#include <atomic>
#include <cctype>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/registry_stamp.h"
#include "base/text_conversion.h"
#include "net/web_request.h"
#include "report/install_report.h"
#include "src/common/data/app_detail.h"
#include "src/zephris_install/src/global_config/client_state.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/install_options.h"
#include "src/zephris_install/src/wrapper/install_ui/install_folder.h"
#include "src/zephris_install/src/wrapper/install_ui/install_texts.h"
#include "src/zephris_install/src/wrapper/install_ui/kept_picture.h"
#include "src/zephris_install/src/wrapper/install_ui/store_ui_brand.h"
#include "ui_toolkit/core/memory_images.h"

namespace {

constexpr DWORD kSdkFailureColor = 0xFFFF0055;
constexpr char kPlaceholderPrefix[] = "com.pcvztsdk.install.";

}  // namespace

bool IsWebIconUrl(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || !url.substr(colon).starts_with("://")) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

bool IsRealPackage(const std::string& app_id) { return !app_id.empty() && !app_id.starts_with(kPlaceholderPrefix); }

SdkWindow::SdkWindow() {
  GlobalConfig& config = GlobalConfig::Instance();
  auto_start_ = IsStoreUiBrand() || CurrentInstallOptions().mode == InstallMode::kWindowAutoStart;
  LoadAppDetail();
  const int32_t app_type = config.app_type.value_or(0);
  if (app_type == 2 || app_type == 3) action_verb_ = L"运行";
  title_ = base::Utf8ToWide(config.display_name.value_or(""));
  if (IsClientInstalled()) {
    progress_base_ = 1.0;
  } else {
    progress_base_ = config.install_priority.value_or(0) == 1 ? 0.6 : 1.0;
  }
}

SdkWindow::~SdkWindow() {
  if (!icon_image_.empty()) SkinUI::RemoveMemoryImage(icon_image_);
}

void SdkWindow::LoadAppDetail() {
  GlobalConfig& config = GlobalConfig::Instance();
  const std::string app_id = config.app_id.value_or("");
  if (!IsRealPackage(app_id)) return;
  const std::optional<data::AppDetail> detail = data::FetchAppDetail(app_id);
  if (!detail) return;
  config.display_name = detail->app_name;
  config.app_type = detail->game_type;
  // The id becomes a file name: only a plain one is used.
  if (!IsPlainFileName(app_id)) {
    PRODUCT_LOG("app icon not downloaded: app id is not a plain file name");
    return;
  }
  // An address of another kind is no icon: the window goes without, as when
  // the download fails.
  if (!IsWebIconUrl(detail->downloader_icon)) {
    PRODUCT_LOG("app icon not downloaded: not an http(s) address");
    return;
  }
  // Held while the icon's copy is written into it.
  const base::Folder held = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kInstallResources);
  if (!held) return;
  const std::wstring name = fmt::format(L"{}.png", base::Utf8ToWide(app_id));
  // The app detail gives no size: an icon larger than this is no icon.
  constexpr uint64_t kMaxIconBytes = uint64_t{8} << 20;
  // The window paints the bytes the server sent, never the file: the folder
  // is the user's to change at any moment.
  static std::atomic<unsigned> icons_kept{0};
  const std::wstring image = fmt::format(L"memory:app_icon/{}/{}", icons_kept.fetch_add(1) + 1, name);
  if (DownloadPicture(detail->downloader_icon, held, name, kMaxIconBytes, PictureFallback::kNone, image)) {
    icon_image_ = image;
  }
}

void SdkWindow::InitWindow() {
  BindCommonControls();
  SkinUI::CPaintManagerUI& pm = paint_manager_;
  title_label_ = Bind<SkinUI::CLabelUI>(pm, L"title_label", L"Label");
  content_label_ = Bind<SkinUI::CLabelUI>(pm, L"content_label", L"Label");
  app_label_ = Bind<SkinUI::CLabelUI>(pm, L"app_label", L"Label");
  app_name_label_ = Bind<SkinUI::CLabelUI>(pm, L"app_name_label", L"Label");
  cancel_btn_ = Bind<SkinUI::CButtonUI>(pm, L"cancel_btn", L"Button");
  ShowConfirmTexts();
}

void SdkWindow::ShowConfirmTexts() {
  if (title_label_ != nullptr) title_label_->SetText(fmt::format(L"是否{}【{}】", action_verb_, title_).c_str());
  if (content_label_ != nullptr) {
    content_label_->SetText(
        fmt::format(L"电脑上运行【{}】需由{}提供移动应用引擎服务", title_, kProductDisplayName).c_str());
  }
  if (app_name_label_ != nullptr) app_name_label_->SetText(title_.c_str());
  if (app_label_ != nullptr && !icon_image_.empty()) app_label_->SetBackgroundImage(icon_image_.c_str());
  if (install_btn_ != nullptr) install_btn_->SetText(action_verb_.c_str());
}

void SdkWindow::ShowInstallingTexts() {
  if (title_label_ != nullptr) title_label_->SetText(fmt::format(L"【{}】{}中", title_, action_verb_).c_str());
  if (content_label_ != nullptr) {
    content_label_->SetText(fmt::format(L"移动应用引擎服务由{}提供", kProductDisplayName).c_str());
  }
}

void SdkWindow::Exec() {
  if (CreateInstallWindow(kWidth, kHeight) == nullptr) {
    PRODUCT_LOG("engine-SDK window not created: {}", ::GetLastError());
    return;
  }
  current_card_ = install_card::kInstallStart;
  auto_started_ = auto_start_;
  ReportSdkStartCardExposure(true, auto_start_);
  if (auto_start_) StartInstall();
  RunModal();
}

void SdkWindow::OnNotify(SkinUI::NotifyMsgUI& msg) {
  if (!(msg.sType == L"click") || msg.pSender == nullptr) return;
  SkinUI::CControlUI* sender = msg.pSender;
  if (HandleCommonClick(sender)) return;
  if (sender == cancel_btn_) {
    cancel_btn_->SetEnabled(false);
    zephris_report::ReportParams params;
    ReportCardClick(install_card::kInstallStart, "cancel_btn", params);
    Finish();
  }
}

void SdkWindow::SetInstallButtonEnabled(bool enabled) {
  if (install_btn_ == nullptr) return;
  install_btn_->SetEnabled(enabled);
  if (enabled) {
    install_btn_->SetNormalImage(L"img/sdk_confirm_btn_normal.png");
    install_btn_->SetHotImage(L"img/sdk_confirm_btn_hover.png");
    install_btn_->SetPushedImage(L"img/sdk_confirm_btn_hover.png");
    install_btn_->SetTextColor(0xFFFFFFFF);
  } else {
    install_btn_->SetNormalImage(L"img/sdk_confirm_btn_disable.png");
    install_btn_->SetHotImage(L"img/sdk_confirm_btn_disable.png");
    install_btn_->SetPushedImage(L"img/sdk_confirm_btn_disable.png");
    install_btn_->SetTextColor(0xFFA9A9A9);
  }
  install_btn_->SetText(action_verb_.c_str());
}

void SdkWindow::StartInstall() {
  if (install_started_) return;
  install_started_ = true;
  zephris_report::ReportParams params;
  ReportCardClickWithLegacy(install_card::kInstallStart, "install_btn", auto_start_, params);
  ReportSdkStartCardExposure(false, auto_start_);
  current_card_ = install_card::kInstalling;
  auto_started_ = false;
  ShowInstallingTexts();
  if (install_start_card_ != nullptr) install_start_card_->SetVisible(false);
  if (installing_card_ != nullptr) installing_card_->SetVisible(true);
  ReportSdkInstallingCardExposure(true);
  if (IsStoreUiBrand()) {
    LaunchAfterInstall();
    return;
  }
  if (!StartInstallTask()) PRODUCT_LOG("install_task not started: stopped before, or no engine");
}

void SdkWindow::HandleInstallMessage(UINT message, WPARAM wparam, LPARAM, BOOL& handled) {
  if (DispatchPostedRecord(message, wparam)) handled = TRUE;
}

void SdkWindow::HandleInstallStatus(InstallStatus status) {
  const std::wstring name = ComponentTypeName(status.component_type);
  const double percent = status.percent.value_or(0);
  switch (status.code) {
    case kStatusDownloading:
      ShowDownloading(EngineBarValue(percent, progress_base_), name);
      download_seen_ = true;
      break;
    case kStatusInstalling:
      ShowWorking(name);
      if (!download_seen_ && installing_progress_ != nullptr) {
        installing_progress_->SetValue(BarPosition(EngineBarValue(percent, progress_base_)));
      }
      break;
    case kStatusCompleted:
      HandleCommonStatus(status.code, kSdkFailureColor);
      OnInstallComplete(true);
      break;
    default:
      HandleCommonStatus(status.code, kSdkFailureColor);
      break;
  }
}

void SdkWindow::OnInstallComplete(bool launch) {
  base::MarkStore(kSdkMark).Set();
  if (launch) LaunchAfterInstall();
  CreateShortcutsAfterInstall();
  if (GlobalConfig::Instance().install_priority.value_or(0) == 1) return;
  ReportSdkInstallingCardExposure(false);
  Finish();
}

void SdkWindow::HandleAppInstallState(InstallerAppInstallState state) {
  // Only this install's app speaks to the window: the record's app id is its
  // own, which for an install without one is the empty id.
  if (state.app_id != GlobalConfig::Instance().app_id.value_or("")) return;
  std::wstring name = title_;
  if (state.is_installing_engine) {
    // A record without an app type names the engine's usual component.
    const int32_t type = state.app_type.value_or(0);
    name = (type == 2 || type == 3) ? L"Parlio小程序组件" : L"虚拟化组件";
  }
  const std::string& what = state.state;
  if (what == "app_downloading") {
    ShowAppDownloading(state.progress, name);
  } else if (what == "app_download_complete") {
    ShowAppDownloadComplete(name);
    if (state.engine_name.value_or("") == "ZVApp") {
      if (installing_progress_ != nullptr) installing_progress_->SetValue(100);
      OnInstallComplete(false);
    }
  } else if (what == "app_install_start" || what == "app_installing") {
    ShowWorking(name);
    if (installing_progress_ != nullptr) installing_progress_->SetValue(100);
  } else if (what == "app_install_complete") {
    ReportSdkInstallingCardExposure(false);
    Finish();
  } else if (what == "app_download_error" || what == "app_download_pause" || what == "app_download_removed" ||
             what == "zephris_store_exit" || what == "app_install_error") {
    ShowFailureText(kSdkFailureColor);
  }
}
