#include "archive/archive_extractor.h"

#include <memory>

#include "archive/archive_exception.h"
#include "archive/extract_callback.h"
#include "archive/input_archive.h"

namespace arc {

void ArchiveExtractor::ExtractArchive(const std::wstring& in_file, const base::Folder& out_folder) {
  if (!out_folder) throw ArchiveException(L"Output folder not held", ERROR_PATH_NOT_FOUND, Win32Error::kConvert);
  const std::wstring& out_dir = out_folder.path();
  InputArchive archive(*this, in_file);
  std::shared_ptr<UnpackBound> bound;
  if (limits_.Any()) bound = std::make_shared<UnpackBound>(archive, in_file, archive.FileSize(), out_dir, limits_);
  ComPtr<FileExtractCallback> callback(new FileExtractCallback(*this, archive, in_file, out_dir, bound));
  // However the engine passes a refusal on (or swallows it), the bound's
  // own reason and code are what the caller gets.
  try {
    archive.ExtractItems({}, callback.Get());
  } catch (const ArchiveException&) {
    if (bound && bound->Passed()) throw ArchiveException(bound->Refusal(), bound->Code());
    throw;
  }
  if (bound && bound->Passed()) throw ArchiveException(bound->Refusal(), bound->Code());
}

}  // namespace arc
