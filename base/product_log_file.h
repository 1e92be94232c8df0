// The product log's file: <temp>\Orvalis\Quillorane\<name>.log, opened in
// the user's temporary folder as the elevated installer may, and made the
// product log's sink.
#pragma once

#include <ios>
#include <string_view>

#include "base/product_log.h"

namespace base {

// Starts the product log (ProductLogger::Start) on the file
// <temp>\Orvalis\Quillorane\<name>.log, opened with |mode| plus out and
// binary. <temp> is the user's temporary folder as UserTempRoot takes it
// (base/folder.h), or the profile's own default one where that cannot
// hold the log (the log's first records say why). The file is opened only
// when the log is not started yet; one that cannot be opened leaves the log
// without a file.
LogStartResult StartProductLog(std::string_view name, std::ios_base::openmode mode);
LogStartResult StartProductLog(std::string_view name, std::ios_base::openmode mode,
                               const ProductLogger::WriterStarter& start_writer);

}  // namespace base
