#include "archive/archive_compressor.h"

#include "archive/archive_exception.h"
#include "archive/disk_item_indexer.h"
#include "archive/update_callback.h"

namespace arc {

namespace {

void CheckFileCount(const ArchiveFormat& format, size_t count) {
  if (count > 1 && !format.HasFeature(MultipleFiles)) throw ArchiveException("Unsupported operation!", 50);
}

}  // namespace

void ArchiveCompressor::CompressFileList(const std::vector<std::wstring>& paths, const std::wstring& archive_path) {
  CheckFileCount(Format(), paths.size());
  const std::vector<DiskItem> items = IndexDiskPaths(paths, true);
  ComPtr<FileUpdateCallback> callback(new FileUpdateCallback(*this, items));
  WriteArchiveFile(archive_path, *callback.Get());
}

void ArchiveCompressor::CompressFileListInto(const std::vector<std::wstring>& paths, HANDLE archive_file) {
  CheckFileCount(Format(), paths.size());
  const std::vector<DiskItem> items = IndexDiskPaths(paths, true);
  ComPtr<FileUpdateCallback> callback(new FileUpdateCallback(*this, items));
  WriteArchiveInto(archive_file, *callback.Get());
}

}  // namespace arc
