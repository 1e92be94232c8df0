#include "archive/disk_item_indexer.h"

#include <optional>
#include <string>

#include "archive/archive_exception.h"
#include "archive/file_system.h"
#include "base/folder.h"
#include "base/reparse_tag.h"
#include "base/scoped_handle.h"

namespace arc {
namespace {

// The trees the archive layer packs are a product's folders: a few levels
// deep and some thousands of entries at most. A deeper chain of folders, or
// a folder of millions of entries, is a user's making that would take the
// listing's stack, memory and time without end; the bounds are those of the
// product's removal of a tree (base/delete_tree.h).
constexpr size_t kMaxListingDepth = 128;
constexpr size_t kMaxListedEntries = 65536;

// A reparse point whose tag is no link (base/reparse_tag.h) is packed as the
// plain folder or file it is.
bool IsLinkAt(const std::wstring& path) {
  const std::optional<base::EntryKind> kind = base::KindAt(path);
  return kind && kind->IsLink();
}

[[noreturn]] void RefuseLink(const std::wstring& path) {
  throw ArchiveException(L"'" + path + L"' is a link!", HResultFromWin32(ERROR_CANT_ACCESS_FILE));
}

}  // namespace

bool WildcardMatch(const std::wstring& pattern, const std::wstring& name) {
  if (pattern.empty()) return true;
  // Iterative matching with one backtrack point for the last "*".
  size_t p = 0, n = 0, star = std::wstring::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

DiskItemIndexer::DiskItemIndexer(const DiskItem& folder, const std::wstring& filter)
    : folder_(folder), filter_(filter) {
  if (!folder_.IsDir()) throw ArchiveException(L"'" + folder_.Name() + L"' is not a directory!", 267);
}

void DiskItemIndexer::ListDirectory(std::vector<DiskItem>& result, bool recursive,
                                    const std::wstring& prefix) const {
  if (IsLinkAt(folder_.Path())) RefuseLink(folder_.Path());
  size_t entries_left = kMaxListedEntries;
  ListBelow(result, recursive, prefix, 0, entries_left);
}

void DiskItemIndexer::ListBelow(std::vector<DiskItem>& result, bool recursive, const std::wstring& prefix,
                                size_t depth, size_t& entries_left) const {
  const std::wstring& folder_path = folder_.Path();
  std::wstring entry_folder = folder_path;
  if (!prefix.empty()) entry_folder += L"\\" + prefix;
  const std::wstring listing_path = entry_folder + L"\\*";
  if (depth > kMaxListingDepth) {
    throw ArchiveException(L"'" + entry_folder + L"' lies more than " + std::to_wstring(kMaxListingDepth) +
                               L" folders deep!",
                           HResultFromWin32(ERROR_FILENAME_EXCED_RANGE));
  }

  // Held, without delete sharing, from before its listing until all below
  // it is listed: the listing by path reaches this folder and no link put
  // in its place.
  base::Refusal why = base::Refusal::kNone;
  const base::ScopedKernelHandle held = base::HoldPlainFolder(entry_folder, &why);
  if (why == base::Refusal::kLink) RefuseLink(entry_folder);
  if (!held) throw ArchiveException(L"Invalid path '" + listing_path + L"'", ::GetLastError(), Win32Error::kConvert);

  WIN32_FIND_DATAW entry{};
  base::ScopedFindHandle find(::FindFirstFileW(listing_path.c_str(), &entry));
  if (!find.IsValid()) {
    throw ArchiveException(L"Invalid path '" + listing_path + L"'", ::GetLastError(), Win32Error::kConvert);
  }

  const size_t last_sep = folder_path.find_last_of(L"\\/");
  const bool keep_root = filter_.empty() || last_sep == std::wstring::npos || last_sep == 0 ||
                         NameWithoutExtension(folder_.InArchivePath()) != folder_.Name();
  std::wstring archive_folder = keep_root ? folder_.InArchivePath() : std::wstring();
  if (!prefix.empty()) archive_folder = archive_folder.empty() ? prefix : archive_folder + L"\\" + prefix;

  do {
    DiskItem item(entry_folder, entry, archive_folder);
    if (item.IsDots()) continue;
    // A link is no entry of the tree: what it leads to may be anything.
    if (base::KindOfFound(entry).IsLink()) RefuseLink(item.Path());
    if (entries_left == 0) {
      throw ArchiveException(L"'" + folder_path + L"' holds more than " + std::to_wstring(kMaxListedEntries) +
                                 L" entries!",
                             HResultFromWin32(ERROR_NOT_ENOUGH_QUOTA));
    }
    --entries_left;
    const std::wstring name = item.Name();
    const bool matched = WildcardMatch(filter_, name);
    const bool is_dir = item.IsDir();
    if (matched) result.push_back(std::move(item));
    if (is_dir && (recursive || matched)) {
      ListBelow(result, true, prefix.empty() ? name : prefix + L"\\" + name, depth + 1, entries_left);
    }
  } while (::FindNextFileW(find.Get(), &entry));
}

std::vector<DiskItem> IndexDiskPaths(const std::vector<std::wstring>& paths, bool ignore_folders) {
  std::vector<DiskItem> result;
  for (const std::wstring& path : paths) {
    DiskItem item(path);
    if (!item.IsDir()) {
      result.push_back(std::move(item));
      continue;
    }
    if (ignore_folders) continue;
    if (!item.InArchivePath().empty()) result.push_back(item);
    DiskItemIndexer(item, L"").ListDirectory(result, true, L"");
  }
  return result;
}

}  // namespace arc
