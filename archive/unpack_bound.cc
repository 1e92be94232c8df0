#include "archive/unpack_bound.h"

#include <windows.h>

#include <cwctype>
#include <set>
#include <string>
#include <string_view>

#include "archive/archive_prop_variant.h"
#include "archive/input_archive.h"
#include "archive/seven_zip_interfaces.h"

namespace arc {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folders a path names, each as the key Windows would find it under (one
// separator, no "." step, letters in one case), outermost first.
template <typename Visit>
void ForEachFolderOf(const std::wstring& path, bool whole_path_is_folder, Visit visit) {
  std::wstring key;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const bool last = end >= path.size();
    if (last && !whole_path_is_folder) return;  // the file's own name
    std::wstring_view component(path.data() + start, end - start);
    if (!component.empty() && component != L".") {
      if (!key.empty()) key += L'\\';
      for (wchar_t c : component) key += static_cast<wchar_t>(std::towupper(c));
      visit(key);
    }
    start = end + 1;
  }
}

// The entries a set of items makes: each file, and each folder once however
// many items name or imply it.
struct Tally {
  std::set<std::wstring> folders;
  uint64_t files = 0;
  uint64_t Entries() const { return files + folders.size(); }
  void Add(const std::wstring& item_path, bool is_folder) {
    ForEachFolderOf(item_path, is_folder, [this](const std::wstring& key) { folders.insert(key); });
    if (!is_folder) ++files;
  }
};

uint64_t ListedSize(const ArchivePropVariant& size) {
  if (size.vt == VT_UI8) return size.uhVal.QuadPart;
  if (size.IsUnsigned32()) return size.AsUInt32();
  return 0;  // not said: the count of what is written covers it
}

uint64_t Times(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

uint64_t Plus(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The bytes the caller may still write on the volume of `folder`, or of the
// nearest folder above it that exists (the output folder may not exist yet);
// false when none answers.
bool FreeSpaceFor(std::wstring folder, uint64_t* free_bytes) {
  for (;;) {
    ULARGE_INTEGER available{};
    if (::GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, nullptr, nullptr)) {
      *free_bytes = available.QuadPart;
      return true;
    }
    size_t end = folder.size();
    while (end > 0 && IsSeparator(folder[end - 1])) --end;
    if (end == 0) return false;
    const size_t separator = folder.find_last_of(L"\\/", end - 1);
    if (separator == std::wstring::npos) return false;
    folder.resize(separator + 1);
  }
}

}  // namespace

UnpackBound::UnpackBound(const InputArchive& archive, const std::wstring& archive_path, uint64_t archive_size,
                         const std::wstring& out_dir, const UnpackLimits& limits)
    : archive_path_(archive_path) {
  if (limits.max_ratio != 0) {
    max_bytes_ = Times(limits.max_ratio, archive_size);
    bytes_reason_ = std::to_wstring(limits.max_ratio) + L" times its size of " + std::to_wstring(archive_size) +
                    L" bytes";
  }
  uint64_t free_bytes = 0;
  if (limits.within_free_space && FreeSpaceFor(out_dir, &free_bytes) && free_bytes < max_bytes_) {
    max_bytes_ = free_bytes;
    bytes_reason_ = L"the free space of its target's volume";
    bytes_code_ = kUnpackPastFreeSpace;
  }

  const uint32_t count = archive.CountItems();
  // Refused on the count alone: a listing of millions is not even read.
  if (limits.max_entries != 0 && count > limits.max_entries) {
    throw ArchiveException(L"Archive '" + archive_path_ + L"' holds " + std::to_wstring(count) +
                               L" items, more than the " + std::to_wstring(limits.max_entries) +
                               L" entries allowed: extraction refused",
                           kUnpackBoundPassed);
  }
  Tally listed;
  uint64_t listed_bytes = 0;
  for (uint32_t index = 0; index < count; ++index) {
    const ArchivePropVariant path = archive.ReadItemProperty(index, kpidPath);
    const bool is_folder = archive.IsFolderItem(index);
    listed.Add(path.IsString() ? path.AsString() : std::wstring(), is_folder);
    if (!is_folder) listed_bytes = Plus(listed_bytes, ListedSize(archive.ReadItemProperty(index, kpidSize)));
  }
  if (limits.max_entries != 0 && listed.Entries() > limits.max_entries) {
    throw ArchiveException(L"Archive '" + archive_path_ + L"' makes " + std::to_wstring(listed.Entries()) +
                               L" files and folders, more than the " + std::to_wstring(limits.max_entries) +
                               L" allowed: extraction refused",
                           kUnpackBoundPassed);
  }
  if (listed_bytes > max_bytes_) {
    throw ArchiveException(L"Archive '" + archive_path_ + L"' unpacks to " + std::to_wstring(listed_bytes) +
                               L" bytes, more than the " + std::to_wstring(max_bytes_) + L" allowed (" +
                               bytes_reason_ + L"): extraction refused",
                           bytes_code_);
  }
}

bool UnpackBound::TakeBytes(uint64_t bytes) noexcept {
  if (passed_ || bytes > max_bytes_ - written_) {
    passed_ = true;
    return false;
  }
  written_ += bytes;
  return true;
}

std::wstring UnpackBound::Refusal() const {
  if (!passed_) return {};
  return L"Archive '" + archive_path_ + L"' unpacked more than its listing said, past the " +
         std::to_wstring(max_bytes_) + L" bytes allowed (" + bytes_reason_ + L"): extraction stopped";
}

}  // namespace arc
