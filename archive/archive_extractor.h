// Extracts every item of an archive file into a folder.
#pragma once

#include <string>

#include "archive/archive_format.h"
#include "archive/archive_handler.h"
#include "archive/seven_zip_library.h"
#include "archive/unpack_bound.h"
#include "base/folder.h"

namespace arc {

class ArchiveExtractor : public ArchiveOpener {
 public:
  ArchiveExtractor(const SevenZipLibrary& library, const ArchiveFormat& format) : ArchiveOpener(library, format) {}

  // What each later extraction may unpack (unpack_bound.h); none by default.
  void SetUnpackLimits(const UnpackLimits& limits) { limits_ = limits; }

  // Every item ends up in the held folder `out_dir` at its stored path, with
  // folders created, existing files replaced and stored times and attributes
  // applied. The engine writes by name: the folder's path is what it is
  // given, and the folder and every one above it stay held for the caller.
  // A folder not held is refused (ERROR_PATH_NOT_FOUND) before anything is
  // read. Throws ArchiveException; items written before a failure stay on
  // disk. An
  // archive whose listing passes the limits is refused before anything is
  // written, and one that passes them while it is written is stopped there:
  // both with the bound's code (kUnpackPastFreeSpace when the volume's free
  // space is what it passed, else kUnpackBoundPassed).
  void ExtractArchive(const std::wstring& in_file, const base::Folder& out_dir);

 private:
  UnpackLimits limits_;
};

}  // namespace arc
