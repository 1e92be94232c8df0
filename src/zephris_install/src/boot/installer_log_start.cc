#include "src/zephris_install/src/boot/installer_log_start.h"

#include <ios>

#include "base/product_log_file.h"

namespace {

base::LogStartResult Reported(base::LogStartResult result, std::FILE* sink) {
  if (result == base::LogStartResult::kNoWriterThread && sink != nullptr) {
    std::fputs("zephris_install: the product log did not start (no writer thread); nothing will be logged\n", sink);
    std::fflush(sink);
  }
  return result;
}

}  // namespace

base::LogStartResult StartInstallerLog(std::FILE* sink) {
  return Reported(base::StartProductLog("zephris_install", std::ios::app), sink);
}

base::LogStartResult StartInstallerLog(const base::ProductLogger::WriterStarter& start_writer, std::FILE* sink) {
  return Reported(base::StartProductLog("zephris_install", std::ios::app, start_writer), sink);
}
