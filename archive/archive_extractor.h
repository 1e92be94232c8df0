// Extracts every item of an archive file into a folder.
#pragma once

#include <string>

#include "archive/archive_format.h"
#include "archive/archive_handler.h"
#include "archive/seven_zip_library.h"
#include "archive/unpack_bound.h"

namespace arc {

class ArchiveExtractor : public ArchiveOpener {
 public:
  ArchiveExtractor(const SevenZipLibrary& library, const ArchiveFormat& format) : ArchiveOpener(library, format) {}

  // What each later extraction may unpack (unpack_bound.h); none by default.
  void SetUnpackLimits(const UnpackLimits& limits) { limits_ = limits; }

  // Every item ends up at out_dir + its stored path, with folders created,
  // existing files replaced and stored times and attributes applied. Throws
  // ArchiveException; items written before a failure stay on disk. An
  // archive whose listing passes the limits is refused before anything is
  // written, and one that passes them while it is written is stopped there:
  // both with the bound's code (kUnpackPastFreeSpace when the volume's free
  // space is what it passed, else kUnpackBoundPassed).
  void ExtractArchive(const std::wstring& in_file, const std::wstring& out_dir);

 private:
  UnpackLimits limits_;
};

}  // namespace arc
