#include "src/zephris_install/src/impl/install/component_archive.h"

#include <windows.h>

#include <cctype>

#include "src/zephris_install/src/impl/install_impl/install_impl.h"

bool PathExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Md5TextMatches(const std::string& md5, const std::string& expected) {
  if (md5.size() != expected.size()) return false;
  for (size_t i = 0; i < md5.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(md5[i])) != std::tolower(static_cast<unsigned char>(expected[i]))) {
      return false;
    }
  }
  return true;
}

zephris_report::InstallOutcome ChecksumMismatch(const data::Component& component, const std::wstring& path,
                                                const std::string& local) {
  return {.result_code = kResultChecksumMismatch,
          .detail_code_0 = PathExists(path) ? 1 : 0,
          .error_message = component.url,
          .error_message_1 = local};
}
