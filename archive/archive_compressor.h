// Packs a list of files into a new archive file.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_creator.h"

namespace arc {

class ArchiveCompressor : public ArchiveCreator {
 public:
  ArchiveCompressor(const SevenZipLibrary& library, const ArchiveFormat& format) : ArchiveCreator(library, format) {}

  // One entry per listed file (folders are skipped); a file listed by an
  // absolute path goes in under its bare name. Throws ArchiveException, also
  // when the archive file already exists.
  void CompressFileList(const std::vector<std::wstring>& paths, const std::wstring& archive_path);
  // The same into the new, empty file held open in `archive_file`
  // (ArchiveCreator::WriteArchiveInto). A name of its own: a wchar_t* path
  // would take an overload on HANDLE before one on std::wstring.
  void CompressFileListInto(const std::vector<std::wstring>& paths, HANDLE archive_file);
};

}  // namespace arc
