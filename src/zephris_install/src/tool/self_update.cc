#include "src/zephris_install/src/tool/self_update.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/folder.h"
#include "base/bounded_json.h"
#include "base/command_line.h"
#include "base/file_version.h"
#include "base/folder_chain_trust.h"
#include "base/held_file.h"
#include "base/path_text.h"
#include "base/json_number.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/signature_check.h"
#include "base/system_folders.h"
#include "base/text_conversion.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "report/install_report.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/tool/env_info.h"

namespace {

using nlohmann::json;

// Never destroyed: the install thread may still read them while the
// process exits.
std::string& g_self_update_url = *new std::string;
std::wstring& g_new_installer_path = *new std::wstring;
// The update folder, held from the download's start to the newer installer's
// start (or to the refusal that ends the update).
base::Folder& g_update_folder = *new base::Folder;

// A redirect chain longer than this is not a download location.
constexpr int kMaxRedirects = 5;

int32_t PolicyNumber(const json& data, const char* key) {
  const json& value = data.at(key);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return base::JsonNumber<int32_t>(value);
}

// The request-failure test of the web API answers.
bool AnswerFailed(const net::HttpResult& result) { return net::RequestFailed(result) || result.body.empty(); }

// A download counts only when the transfer ended cleanly with a 2xx answer:
// a 3xx that was not followed or a 1xx leave a page, not the installer.
bool DownloadSucceeded(const net::HttpResult& result) {
  return result.error_code == 0 && result.http_code >= 200 && result.http_code <= 299;
}

std::optional<std::string> HeaderValue(const std::string& header_block, std::string_view name) {
  size_t start = 0;
  while (start < header_block.size()) {
    size_t end = header_block.find('\n', start);
    if (end == std::string::npos) end = header_block.size();
    std::string_view line(header_block.data() + start, end - start);
    start = end + 1;
    if (line.size() <= name.size() || line[name.size()] != ':') continue;
    if (_strnicmp(line.data(), name.data(), name.size()) != 0) continue;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return std::string(line);
  }
  return std::nullopt;
}

// The absolute URL a redirect from `from` to `location` leads to. Only web
// locations are followed, and never from https down to plain http.
std::optional<std::string> ResolveRedirect(const std::string& from, const std::string& location) {
  struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  char* full = nullptr;
  std::optional<std::string> target;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url.get(), CURLUPART_URL, &full, 0) == CURLUE_OK) {
    const std::string_view s(scheme);
    const bool from_https = _strnicmp(from.c_str(), "https:", 6) == 0;
    if (s == "https" || (s == "http" && !from_https)) target = full;
  }
  curl_free(scheme);
  curl_free(full);
  return target;
}

// libcurl's download, following the redirects of a download location (a
// mirror or a content network) itself.
net::HttpResult CurlDownloadFollowing(const std::string& url, const std::wstring& path) {
  std::string current = url;
  net::HttpResult result;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    result = net::CurlDownload(current, path, kMaxNewInstallerBytes);
    if (result.error_code != 0 || result.http_code < 300 || result.http_code > 399) return result;
    const std::optional<std::string> location = HeaderValue(result.header, "Location");
    const std::optional<std::string> next = location ? ResolveRedirect(current, *location) : std::nullopt;
    if (!next) {
      PRODUCT_LOG("redirect not followed, http_code: {}", result.http_code);
      return result;
    }
    current = *next;
  }
  PRODUCT_LOG("too many redirects");
  return result;
}

// The newer installer comes only over HTTPS (any case of the scheme): a
// plain download could be swapped on the way.
bool IsHttpsUrl(const std::string& url) { return url.size() > 8 && _strnicmp(url.c_str(), "https://", 8) == 0; }

// A leftover file of that name in the held update folder goes, found in the
// folder's handle.
void DeleteLeftover(const base::Folder& folder, const std::wstring& name) {
  if (const std::optional<base::PlainName> plain = base::PlainName::Of(name)) (void)base::RemoveFileIn(folder, *plain);
}

// Ends an update that will start nothing: the folder is let go.
bool Refused() {
  g_update_folder = base::Folder();
  return false;
}

using Version = base::FileVersion;

// Whether the program at `path` is newer than this installer. A stale or
// forged answer may name an older installer of the same signer, with the
// flaws this one has mended: only a newer one takes over, and one whose
// version is unknown is not known to be newer. The caller holds the file
// without write or delete sharing, so what is read is what is started.
bool IsNewerInstaller(const std::wstring& path) {
  const std::string own_text = GlobalConfig::Instance().version.value_or("1.0.0.0");
  const std::optional<Version> own = base::ParseFileVersion(own_text);
  const std::optional<Version> found = base::FileVersionOf(path);
  if (!own || !found || !(*found > *own)) {
    PRODUCT_LOG("new installer not started, not newer: {}.{}.{}.{} (this installer {})",
                found ? (*found)[0] : 0, found ? (*found)[1] : 0, found ? (*found)[2] : 0, found ? (*found)[3] : 0,
                own_text.substr(0, 32));
    return false;
  }
  return true;
}

}  // namespace


void SelfUpdatePolicyFromJson(const json& json, SelfUpdatePolicy& policy) {
  policy.need_update = PolicyNumber(json, "need_update");
  policy.policy_id = PolicyNumber(json, "policy_id");
  policy.supply_id = PolicyNumber(json, "supply_id");
  policy.download_url = json.at("download_url").get<std::string>();
}

std::string BuildSelfUpdateRequest() {
  const GlobalConfig& config = GlobalConfig::Instance();
  json env_info;
  EnvInfoToJson(env_info, GetEnvInfo());
  const json body = {{"env_info", std::move(env_info)},
                     {"report_data", config.report_json},
                     {"version", config.version.value_or("1.0.0.0")}};
  return body.dump();
}

bool IsNeedSelfUpdate() {
  std::string body;
  try {
    body = BuildSelfUpdateRequest();
  } catch (const json::exception& e) {
    // Start-up goes on with this installer; there is nothing to ask with.
    PRODUCT_LOG("request not serialisable, message: {}", e.what());
    return false;
  }
  const std::string url = net::WebApiUrl(net::kPathDownloaderPolicy);
  net::HttpResult result = net::CurlPostSigned(url, body);
  if (AnswerFailed(result)) result = net::WinHttpPostSigned(url, body);
  if (AnswerFailed(result)) {
    PRODUCT_LOG("http request fail, error_code: {}, http_code: {}", result.error_code, result.http_code);
    return false;
  }
  try {
    const json answer = base::ParseBoundedJson(result.body);
    const json msg = answer.is_object() && answer.contains("msg") ? answer.at("msg") : json();
    if (msg.get<std::string>() != "SUCCESS") return false;
    const json data = answer.contains("data") ? answer.at("data") : json();
    SelfUpdatePolicy policy;
    SelfUpdatePolicyFromJson(data, policy);
    g_self_update_url = policy.download_url;
    return policy.need_update == 1;
  } catch (const json::exception& e) {
    PRODUCT_LOG("json parse fail, message: {}", e.what());
    return false;
  }
}

base::Folder PrepareSelfUpdateDir() {
  const std::optional<std::wstring> program_files = base::GetFolderPath(CSIDL_PROGRAM_FILES);
  if (!program_files) {
    PRODUCT_LOG("no program files folder");
    return base::Folder::Refused(base::Refusal::kFailed);
  }
  const std::wstring dir = *program_files + L"\\Orvalis\\InstallerUpdate";
  // Held, nobody can rename the folder away while the update works in it;
  // admin-only, it keeps what it holds after the hold only as long as the
  // folders above it let nobody else rename it away: judged first, as they
  // stand. The maker's folder inherits the program files folder's access
  // list, which lets only administrators write. What the folder holds is
  // downloaded anew every time: one others could change is replaced whole.
  // The new installer runs from it: on a volume that keeps no access lists
  // it is refused, and the update is not made.
  return base::HoldCodeFolder(*program_files, dir, "self update folder");
}

bool Update() {
  g_new_installer_path.clear();
  g_update_folder = base::Folder();
  if (!IsHttpsUrl(g_self_update_url)) {
    PRODUCT_LOG("download url refused, not https");
    return false;
  }
  g_update_folder = PrepareSelfUpdateDir();
  const base::Folder& folder = g_update_folder;
  if (!folder) return Refused();
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // 100-nanosecond units since 1970 (the file time counts from 1601).
  const uint64_t since_1601 = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const uint64_t since_1970 = since_1601 - 116444736000000000ull;
  const std::wstring name = L"zephris_installer_" + std::to_wstring(since_1970 % 10000) + L".exe";
  // The file grows under another name: a transfer that breaks off leaves
  // nothing that could be started as the installer.
  const std::wstring partial_name = name + L".part";
  DeleteLeftover(folder, name);
  DeleteLeftover(folder, partial_name);
  // The request layer and the loader open by name: the paths in the held
  // folder.
  const std::wstring path = base::JoinPath(folder.path(), name);
  const std::wstring partial = base::JoinPath(folder.path(), partial_name);

  net::HttpResult result = CurlDownloadFollowing(g_self_update_url, partial);
  if (!DownloadSucceeded(result)) {
    DeleteLeftover(folder, partial_name);
    result = net::WinHttpDownload(g_self_update_url, partial, kMaxNewInstallerBytes);
  }
  if (!DownloadSucceeded(result)) {
    DeleteLeftover(folder, partial_name);
    PRODUCT_LOG("http download fail, error_code: {}, http_code: {}", result.error_code, result.http_code);
    return Refused();
  }
  if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    PRODUCT_LOG("move of the download fail, error: {}", GetLastError());
    DeleteLeftover(folder, partial_name);
    return Refused();
  }
  bool newer = false;
  {
    // Held as itself from its signature's check through the version's look:
    // nobody changes it between the two, and what is looked at is what was
    // checked. Let go before a refused one is deleted.
    base::Refusal why = base::Refusal::kNone;
    const base::ScopedKernelHandle held = base::OpenPlainFile(path, GENERIC_READ, FILE_SHARE_READ, &why);
    if (!held) {
      PRODUCT_LOG("new installer refused, {}", why == base::Refusal::kLink ? "a link or no file" : "not held");
    } else {
      // It is started elevated: only a program of the same signer as this
      // one may be.
      const base::SignerCheck signer = base::CheckOurSignerOfOpenFile(held.Get(), path);
      if (signer.match != base::SignerMatch::kSameSigner) {
        PRODUCT_LOG("new installer refused, signature: {}, status: {:#x}", base::SignerMatchName(signer.match),
                    static_cast<unsigned long>(signer.trust_status));
      } else {
        newer = IsNewerInstaller(path);
      }
    }
  }
  if (!newer) {
    DeleteLeftover(folder, name);
    return Refused();
  }
  g_new_installer_path = path;
  return true;
}

bool StartNewInstaller() {
  if (g_new_installer_path.empty()) return false;
  const std::map<std::string, std::string> options = {{"disable-self-update", "1"}};
  // Checked again, and held from that check until it has started: between
  // the download and this start the file may have been changed, and what is
  // started elevated is what was checked or nothing.
  const base::ScopedKernelHandle held = base::HoldIfSignedByOurSigner(g_new_installer_path, "new installer");
  if (!held || !IsNewerInstaller(g_new_installer_path)) return Refused();
  const uint32_t error =
      base::RunAndWait(g_new_installer_path, base::BuildOptionsCommandLine(options), false, L"", SW_SHOWNORMAL);
  // Started (or not): nothing more is done in the folder.
  g_update_folder = base::Folder();
  if (error != 0) {
    PRODUCT_LOG("new installer start fail, error: {}", error);
    return false;
  }
  return true;
}

const std::string& SelfUpdateUrl() { return g_self_update_url; }
const std::wstring& NewInstallerPath() { return g_new_installer_path; }
