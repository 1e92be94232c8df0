// Starting the product log at the top of start-up. A log that cannot start
// cannot tell about itself, so its failure goes where it can still be seen.
#pragma once

#include <cstdio>

#include "base/product_log.h"

// Starts the installer's log ("zephris_install", appended). When the log
// stays off, one line naming the reason goes to `sink` (the standard error
// stream unless a test gives another). Returns what the log's start said.
base::LogStartResult StartInstallerLog(std::FILE* sink = stderr);
base::LogStartResult StartInstallerLog(const base::ProductLogger::WriterStarter& start_writer, std::FILE* sink);
