#include "src/zephris_install/src/global_config/global_config.h"

#include <windows.h>

#include <shellapi.h>

#include "base/bounded_json.h"
#include "base/path_manager.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/global_config/client_state.h"
#include "src/zephris_install/src/global_config/install_options.h"
#include "src/zephris_install/src/global_config/install_paths.h"

namespace {

std::vector<std::wstring> ProcessArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  base::ScopedLocalMemory argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!argv) return arguments;
  const auto* items = static_cast<wchar_t* const*>(argv.Get());
  arguments.assign(items, items + count);
  return arguments;
}

// The instance exists before the entry point runs, whoever asks first.
[[maybe_unused]] GlobalConfig& g_built_before_entry = GlobalConfig::Instance();

}  // namespace

GlobalConfig& GlobalConfig::Instance() {
  // Never destroyed: an install task that outlived the stop wait (detached,
  // result 103) may still read and write it while the process exits.
  static GlobalConfig* const instance = new GlobalConfig(ProcessArguments());
  return *instance;
}

GlobalConfig::GlobalConfig(const std::vector<std::wstring>& arguments) {
  InitConfigDefaults(*this);
  DeclareInstallOptions(cmd);
  std::vector<const wchar_t*> argv;
  argv.reserve(arguments.size());
  for (const std::wstring& argument : arguments) argv.push_back(argument.c_str());
  // Parse errors are kept in the parser; nothing acts on them.
  cmd.parse(static_cast<int>(argv.size()), argv.data());
}

void GlobalConfig::Init() {
  Read();
  RememberInstallSource();
}

void GlobalConfig::Read() {
  // Asked before anything of this run is written: its answer decides what a
  // failed run may take away.
  ProductStoodBeforeThisRun();
  InitInstallConfig(*this);
  InitInstallPaths(*this);
  InstallOptions options;
  ParseCmd(*this, options);
  SetInstallOptions(options);
  ParsePseudoProtocol(*this);
  PRODUCT_LOG("install version: {}", version.value());
}

void GlobalConfig::RememberInstallSource() {
  if (IsClientInstalled()) return;
  // A fresh machine: remember where this install came from.
  PRODUCT_LOG("set channel id: {}", channel_id.value());
  const uint64_t channel = base::GetSupplyId().value_or(static_cast<uint32_t>(channel_id.value()));
  const std::wstring key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
  base::WriteRegQword(HKEY_LOCAL_MACHINE, key, L"ChannelId", channel);
  base::WriteRegString(HKEY_LOCAL_MACHINE, key, L"InstallSource", base::Utf8ToWide(install_json));
}

void ReadInstallConfig(GlobalConfig& config, const std::wstring& installer) {
  if (std::optional<std::string> text = ReadInstallConfig(installer)) {
    config.install_json = std::move(*text);
    config.report_json = config.install_json;
  }
}

void ReadInstallConfig(GlobalConfig& config) { ReadInstallConfig(config, OwnModulePath()); }

std::string FromSourceText(const GlobalConfig& config) {
  if (!config.cmd.exist(L"from-source")) return {};
  std::string text = base::WideToUtf8(config.cmd.get<std::wstring>(L"from-source").value_or(L""));
  if (text.size() > kMaxInstallJsonBytes) text.clear();
  return text;
}

void InitInstallConfig(GlobalConfig& config) {
  std::size_t given = 0;
  if (config.cmd.exist(L"from-source")) {
    given = base::WideToUtf8(config.cmd.get<std::wstring>(L"from-source").value_or(L"")).size();
    config.install_json = FromSourceText(config);
    config.report_json = config.install_json;
  } else {
    ReadInstallConfig(config);
    given = config.install_json.size();
  }
  if (given > kMaxInstallJsonBytes) {
    PRODUCT_LOG("install source of {} bytes not taken: longer than {}", given, kMaxInstallJsonBytes);
    config.install_json.clear();
    config.report_json.clear();
  }
  PRODUCT_LOG("install source: {}", config.install_json);

  try {
    InstallRecord record;
    InitConfigDefaults(record);
    ParseInstallJson(base::ParseBoundedJson(config.install_json), record);
    static_cast<InstallRecord&>(config) = std::move(record);
  } catch (const std::exception& error) {
    PRODUCT_LOG("parse install json failed: {} raw: {}", error.what(), config.install_json);
  }

  for (const std::string& url : config.carousel_image_url.value()) config.carousel_images.push_back({url, L""});

  // The pseudo-protocol URL is the client's business: it is cut out of the
  // text that is kept in the registry and sent with web requests.
  const std::string& protocol = config.client_pseudo_protocol.value();
  if (!protocol.empty()) {
    if (const std::size_t at = config.install_json.find(protocol); at != std::string::npos) {
      config.install_json.erase(at, protocol.size());
      config.report_json = config.install_json;
    }
  }
}

void ParsePseudoProtocol(GlobalConfig& config) {
  const std::string& protocol = config.client_pseudo_protocol.value();
  if (protocol.empty()) return;
  const base::UrlQuery query = base::ParseUrlQuery(protocol);
  const auto rid = query.params.find("rid");
  config.rid = rid != query.params.end() ? rid->second : std::string();
}
