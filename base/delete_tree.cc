#include "base/delete_tree.h"

#include <windows.h>
#include <winternl.h>
#include <ntstatus.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/link_refusal.h"
#include "base/new_folder.h"
#include "base/nt_file.h"
#include "base/own_folders.h"
#include "base/plain_name.h"
#include "base/product_log.h"
#include "base/reparse_tag.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {
namespace {
// Named, so that the unity build's other sources in this namespace do not
// meet these helpers.
namespace tree_walk {

bool IsGone(NTSTATUS status) {
  return status == STATUS_NO_SUCH_FILE || status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND ||
         status == STATUS_DELETE_PENDING;
}
// The name now holds a folder where a file was listed, or the reverse.
bool ChangedKind(NTSTATUS status) { return status == STATUS_FILE_IS_A_DIRECTORY || status == STATUS_NOT_A_DIRECTORY; }

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
// A folder that is no link: a reparse point whose tag is none
// (base/reparse_tag.h) is walked as the folder it is.
bool IsPlainFolder(DWORD attributes, DWORD reparse_tag) { return EntryKind{attributes, reparse_tag}.IsPlainFolder(); }
bool IsReadOnly(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }

// What a folder's listing says of one entry.
struct Entry {
  std::wstring name;
  DWORD attributes = 0;
  std::int64_t id = 0;  // 0: the file system gives none
  DWORD reparse_tag = 0;  // of a reparse point
};

// An entry as seen once: a listing that shows it again unchanged shows
// something already dealt with (removed meanwhile, or left and counted).
using EntryKey = std::tuple<std::wstring, std::int64_t, DWORD>;
EntryKey KeyOf(const Entry& entry) {
  return {entry.name, entry.id, entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)};
}

// A folder's entries (without "." and ".."), listed from its start through
// the held handle; with a `pattern`, only those matching it. A folder of
// more than `most` entries is not listed to its end: `*too_many` says so.
NTSTATUS List(HANDLE folder, std::vector<Entry>* entries, std::size_t most, bool* too_many,
              std::wstring_view pattern = {}) {
  entries->clear();
  *too_many = false;
  // Aligned for the records; room for many entries of the longest name.
  std::vector<std::int64_t> buffer(64 * 1024 / sizeof(std::int64_t));
  const ULONG length = static_cast<ULONG>(buffer.size() * sizeof(std::int64_t));
  for (bool restart = true;; restart = false) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = nt::QueryDirectoryFile(folder, buffer.data(), length, FileIdFullDirectoryInformation,
                                                   false, restart, &io, pattern);
    if (status == STATUS_NO_MORE_FILES || status == STATUS_NO_SUCH_FILE) return STATUS_SUCCESS;
    if (!NT_SUCCESS(status)) return status;
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_ID_FULL_DIR_INFORMATION*>(at);
      const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        if (entries->size() == most) {
          *too_many = true;
          return STATUS_SUCCESS;
        }
        // A reparse point's tag is given where its extended attributes' size would be.
        const DWORD tag = IsReparsePoint(record->FileAttributes) ? record->EaSize : 0;
        entries->push_back({std::wstring(name), record->FileAttributes, record->FileId.QuadPart, tag});
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
}

// What the handle itself says of the object it holds.
struct Opened {
  DWORD attributes = 0;
  std::int64_t id = 0;
  DWORD reparse_tag = 0;  // of a reparse point
};

// Two small queries rather than GetFileInformationByHandle, whose every
// part (the name among them) costs Wine more than the whole delete.
NTSTATUS Describe(HANDLE handle, Opened* opened) {
  FILE_BASIC_INFORMATION basic{};
  IO_STATUS_BLOCK io{};
  NTSTATUS status = nt::QueryInformationFile(handle, &basic, sizeof(basic), FileBasicInformation, &io);
  if (!NT_SUCCESS(status)) return status;
  FILE_INTERNAL_INFORMATION internal{};
  status = nt::QueryInformationFile(handle, &internal, sizeof(internal), FileInternalInformation, &io);
  if (!NT_SUCCESS(status)) return status;
  opened->attributes = basic.FileAttributes;
  opened->id = internal.IndexNumber.QuadPart;
  // A reparse point whose tag cannot be read keeps the tag 0: a link.
  opened->reparse_tag = 0;
  FILE_ATTRIBUTE_TAG_INFORMATION tag{};
  if (IsReparsePoint(basic.FileAttributes) &&
      NT_SUCCESS(nt::QueryInformationFile(handle, &tag, sizeof(tag), FileAttributeTagInformation, &io))) {
    opened->reparse_tag = tag.ReparseTag;
  }
  return STATUS_SUCCESS;
}

// The file's names; when that cannot be told, as many as to be left alone.
ULONG NamesOf(HANDLE handle) {
  FILE_STANDARD_INFORMATION standard{};
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = nt::QueryInformationFile(handle, &standard, sizeof(standard), FileStandardInformation, &io);
  return NT_SUCCESS(status) ? standard.NumberOfLinks : 2;
}

// The object opened by the listed name is the one the listing showed: the
// same kind (folder, link, file) and, where the file system numbers its
// files, the same file.
bool IsAsListed(const Entry& entry, const Opened& opened) {
  if (IsFolder(entry.attributes) != IsFolder(opened.attributes)) return false;
  if (IsReparsePoint(entry.attributes) != IsReparsePoint(opened.attributes)) return false;
  if (IsPlainFolder(entry.attributes, entry.reparse_tag) != IsPlainFolder(opened.attributes, opened.reparse_tag)) {
    return false;
  }
  return entry.id == 0 || entry.id == opened.id;
}

NTSTATUS SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  IO_STATUS_BLOCK io{};
  return nt::SetInformationFile(handle, &basic, sizeof(basic), FileBasicInformation, &io);
}

constexpr ULONG kOpenOptions = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
// Every folder of the walk is held without delete sharing from its listing
// to its own deletion: nobody can rename it away and put a link in its place.
constexpr ULONG kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kListAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// Opens `name` relative to the held folder `parent`, never through a link.
NTSTATUS OpenBelow(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG sharing, ULONG options,
                   ScopedKernelHandle* opened) {
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      nt::CreateFile(&handle, access, parent, name, nullptr, 0, sharing, FILE_OPEN, options | kOpenOptions, &io);
  if (NT_SUCCESS(status)) opened->Reset(handle);
  return status;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

// A folder being emptied, held, and the entries it still has to go through.
struct Frame {
  ScopedKernelHandle folder;
  std::wstring path;
  bool deletable = false;  // opened to be deleted (not held by others)
  bool keep = false;       // the folder EmptyFolder empties
  std::vector<Entry> entries;
  std::size_t next = 0;
  int listings = 0;
  std::set<EntryKey> seen;
};

// A folder that keeps getting new entries is given up after this many
// listings, and counted.
constexpr int kMaxListings = 8;

// That bound is each folder's, and every folder a user adds to a tree they
// can write to brings listings of its own: one who keeps adding folders
// keeps the removal going for as long as they like. So the whole removal
// meets at most this many entries below the removed folder, and gives up
// after them. The product removes its own folders (an unpacked component,
// the install's resources, the diagnosis work folder), which hold some
// thousands at most.
constexpr std::size_t kMaxEntries = 65536;

// Those folders are a few levels deep, and were made with paths of at most
// MAX_PATH characters, two of them at least for each level. A folder
// deeper than this below the removed one is a user's making; each level is
// one more held handle and path of the walk.
constexpr std::size_t kMaxDepth = 128;

class TreeDeleter {
 public:
  TreeDeleter(const std::wstring& root, bool keep_root, std::size_t max_entries = kMaxEntries,
              const std::function<bool(HANDLE)>* removable = nullptr)
      : root_(root),
        keep_root_(keep_root),
        max_entries_(max_entries),
        removable_(removable),
        remove_access_(removable != nullptr ? kRemoveAccess | READ_CONTROL : kRemoveAccess),
        entries_left_(max_entries) {}

  DeleteTreeResult Run() {
    if (root_.empty()) return {};
    TakeRoot();
    Walk();
    // Whatever is still held is let go as it is.
    stack_.clear();
    if (given_up_ != nullptr) {
      PRODUCT_LOG("cannot remove {}: more than {} {} below it", WideToUtf8(root_), given_up_bound_, given_up_);
      return {failures_ + 1};
    }
    if (failures_ != 0) {
      PRODUCT_LOG("cannot remove {}: {} entries left, first {} ({}, error {})", WideToUtf8(root_), failures_,
                  WideToUtf8(first_failed_path_), first_reason_, first_error_);
    }
    return {failures_};
  }

 private:
  void Fail(const std::wstring& path, DWORD error, const char* reason) {
    if (failures_++ == 0) {
      first_failed_path_ = path;
      first_error_ = error;
      first_reason_ = reason;
    }
  }
  void Fail(const std::wstring& path, NTSTATUS status, const char* reason) {
    Fail(path, nt::ToWin32Error(status), reason);
  }

  // Ends the walk: the removal has met all it takes.
  void GiveUp(const char* what, std::size_t bound) {
    if (given_up_ != nullptr) return;
    given_up_ = what;
    given_up_bound_ = bound;
  }

  // The root is found in its parent's listing and opened relative to the
  // parent like any other entry: a link there goes as itself (or, for
  // EmptyFolder, is left alone).
  void TakeRoot() {
    std::wstring full(MAX_PATH, L'\0');
    DWORD size = ::GetFullPathNameW(root_.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size >= full.size()) {
      full.resize(size);
      size = ::GetFullPathNameW(root_.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (size == 0 || size >= full.size()) return Fail(root_, ::GetLastError(), "no full path");
    full.resize(size);
    while (!full.empty() && full.back() == L'\\') full.pop_back();
    const std::size_t separator = full.rfind(L'\\');
    if (separator == std::wstring::npos || separator + 1 == full.size()) {
      return Fail(root_, static_cast<DWORD>(ERROR_BAD_PATHNAME), "no parent folder");
    }
    std::wstring parent_path = full.substr(0, separator);
    const std::wstring name = full.substr(separator + 1);
    // The name is the pattern its parent's listing looks for: no wildcard.
    if (!IsPlainName(name) || name.find_first_of(L"*?<>\"") != std::wstring::npos) {
      return Fail(root_, static_cast<DWORD>(ERROR_BAD_PATHNAME), "not a plain name");
    }
    if (parent_path.size() == 2 && parent_path[1] == L':') parent_path += L'\\';  // "X:" alone is a current folder

    ScopedKernelHandle parent;
    HANDLE handle = nullptr;
    IO_STATUS_BLOCK io{};
    NTSTATUS status = nt::CreateFile(&handle, kListAccess, nullptr, nt::NtPathOf(parent_path), nullptr, 0,
                                     kHoldSharing, FILE_OPEN, FILE_DIRECTORY_FILE | kOpenOptions, &io);
    if (NT_SUCCESS(status)) parent.Reset(handle);
    std::vector<Entry> found;
    bool more = false;
    if (NT_SUCCESS(status)) status = List(parent.Get(), &found, 1, &more, name);
    if (!NT_SUCCESS(status) || found.empty()) {
      if (NT_SUCCESS(status) || IsGone(status)) {
        // Nothing there: done, but there is no folder to empty.
        if (keep_root_) Fail(root_, static_cast<DWORD>(ERROR_PATH_NOT_FOUND), "not found");
      } else {
        Fail(root_, status, "parent folder not listed");
      }
      return;
    }
    Take(parent.Get(), parent_path, found.front(), keep_root_);
  }

  // One listed entry of the held folder `parent`: a plain folder is held and
  // goes on the walk's stack, anything else is removed as itself.
  void Take(HANDLE parent, const std::wstring& parent_path, const Entry& entry, bool keep) {
    const std::wstring path = Join(parent_path, entry.name);
    const bool plain_folder = IsPlainFolder(entry.attributes, entry.reparse_tag);
    if (keep && !plain_folder) return Fail(path, kLinkRefusedError, "a link or no folder");
    // The folder would be held `stack_.size()` levels below the removed one.
    if (plain_folder && stack_.size() > kMaxDepth) return GiveUp("levels", kMaxDepth);
    ScopedKernelHandle opened;
    NTSTATUS status;
    bool deletable = !keep;
    if (plain_folder) {
      status = OpenBelow(parent, entry.name, kListAccess | (deletable ? remove_access_ : 0), kHoldSharing,
                         FILE_DIRECTORY_FILE, &opened);
      if (deletable && (status == STATUS_SHARING_VIOLATION || status == STATUS_ACCESS_DENIED)) {
        // In use (or not ours to delete): emptied all the same, and counted.
        deletable = false;
        status = OpenBelow(parent, entry.name, kListAccess, kHoldSharing, FILE_DIRECTORY_FILE, &opened);
      }
    } else {
      status = OpenBelow(parent, entry.name, remove_access_, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         IsFolder(entry.attributes) ? 0 : FILE_NON_DIRECTORY_FILE, &opened);
    }
    // Gone, or something else now: the folder's next listing shows what is
    // there, if anything.
    if ((IsGone(status) || ChangedKind(status)) && !keep) return;
    if (!NT_SUCCESS(status)) return Fail(path, status, status == STATUS_SHARING_VIOLATION ? "in use" : "not opened");

    Opened what;
    status = Describe(opened.Get(), &what);
    if (!NT_SUCCESS(status)) return Fail(path, status, "not read");
    if (IsReparsePoint(entry.attributes) && !IsReparsePoint(what.attributes)) {
      // Listed as a link, opened as its target (Wine's host links): neither
      // may be touched through this handle.
      return Fail(path, kLinkRefusedError, "a link opened only as its target");
    }
    if (!IsAsListed(entry, what)) {
      if (keep) Fail(path, kLinkRefusedError, "replaced while opened");
      return;
    }
    if (!plain_folder) return Remove(opened.Get(), what, path);

    Frame frame;
    frame.folder = std::move(opened);
    frame.path = path;
    frame.deletable = deletable;
    frame.keep = keep;
    stack_.push_back(std::move(frame));
  }

  // Each held folder is listed (again, once emptied: what was added
  // meanwhile goes too), and removed through its handle when nothing new
  // shows.
  void Walk() {
    while (!stack_.empty() && given_up_ == nullptr) {
      Frame& top = stack_.back();
      if (top.next < top.entries.size()) {
        const Entry entry = std::move(top.entries[top.next++]);
        top.seen.insert(KeyOf(entry));
        // May push onto stack_: `top` is not used after this.
        Take(top.folder.Get(), top.path, entry, false);
        continue;
      }
      if (top.listings < kMaxListings && Relist(top)) continue;
      if (given_up_ != nullptr) break;
      Finish(top);
      stack_.pop_back();
    }
  }

  // True when the folder shows entries not met before. Those count against
  // the whole removal's entries: a listing of more than it has left is not
  // even kept.
  bool Relist(Frame& frame) {
    ++frame.listings;
    std::vector<Entry> listed;
    bool too_many = false;
    const NTSTATUS status = List(frame.folder.Get(), &listed, entries_left_ + frame.seen.size(), &too_many);
    if (too_many) {
      GiveUp("entries", max_entries_);
      return false;
    }
    if (!NT_SUCCESS(status)) {
      Fail(frame.path, status, "not listed");
      frame.listings = kMaxListings;
      return false;
    }
    frame.entries.clear();
    frame.next = 0;
    for (Entry& entry : listed) {
      if (!frame.seen.contains(KeyOf(entry))) frame.entries.push_back(std::move(entry));
    }
    if (frame.entries.size() > entries_left_) {
      GiveUp("entries", max_entries_);
      return false;
    }
    entries_left_ -= frame.entries.size();
    return !frame.entries.empty();
  }

  void Finish(Frame& frame) {
    if (frame.keep) return;
    if (!frame.deletable) return Fail(frame.path, static_cast<DWORD>(ERROR_SHARING_VIOLATION), "in use");
    Opened what;
    const NTSTATUS status = Describe(frame.folder.Get(), &what);
    if (!NT_SUCCESS(status)) return Fail(frame.path, status, "not read");
    Remove(frame.folder.Get(), what, frame.path);
  }

  // Deletes the opened entry through its handle, made writable first. A
  // read-only file with other names is left: the attribute is the file's,
  // so clearing it would change every name, some outside this tree.
  void Remove(HANDLE handle, const Opened& what, const std::wstring& path) {
    if (removable_ != nullptr && !(*removable_)(handle)) {
      return Fail(path, static_cast<DWORD>(ERROR_ACCESS_DENIED), "not to be removed");
    }
    const bool file = !IsFolder(what.attributes);
    const bool read_only = IsReadOnly(what.attributes);
    if (read_only) {
      if (file && NamesOf(handle) > 1) return Fail(path, static_cast<DWORD>(ERROR_ACCESS_DENIED), "read-only with other names");
      const NTSTATUS cleared = SetAttributes(handle, what.attributes & ~FILE_ATTRIBUTE_READONLY);
      if (!NT_SUCCESS(cleared)) return Fail(path, cleared, "read-only, not made writable");
      // A name may have been added between the look and the change.
      if (file && NamesOf(handle) > 1) {
        (void)SetAttributes(handle, what.attributes);
        return Fail(path, static_cast<DWORD>(ERROR_ACCESS_DENIED), "read-only with other names");
      }
    }
    const NTSTATUS status = nt::MarkForDeletion(handle);
    if (NT_SUCCESS(status) || IsGone(status)) {
      // Its id may be given to a folder made later, by anybody.
      if (!file) ForgetOwnFolder(static_cast<uint64_t>(what.id));
      return;
    }
    if (read_only) (void)SetAttributes(handle, what.attributes);
    Fail(path, status, "not removed");
  }

  const std::wstring& root_;
  const bool keep_root_;
  const std::size_t max_entries_;
  const std::function<bool(HANDLE)>* removable_;
  const ACCESS_MASK remove_access_;
  std::vector<Frame> stack_;
  std::size_t entries_left_;
  const char* given_up_ = nullptr;  // what the removal met too many of
  std::size_t given_up_bound_ = 0;
  std::size_t failures_ = 0;
  std::wstring first_failed_path_;
  DWORD first_error_ = ERROR_SUCCESS;
  const char* first_reason_ = "";
};

}  // namespace tree_walk
}  // namespace

DeleteTreeResult DeleteTree(const std::wstring& path) noexcept {
  try {
    return tree_walk::TreeDeleter(path, false).Run();
  } catch (...) {
    // Only an allocation can throw here; what is left is unknown.
    return {1};
  }
}

DeleteTreeResult DeleteRenamedAsideTree(const std::wstring& path) noexcept {
  try {
    return tree_walk::TreeDeleter(path, false, kMaxRenamedAsideEntries).Run();
  } catch (...) {
    return {1};
  }
}

DeleteTreeResult DeleteRenamedAsideTree(const std::wstring& path,
                                        const std::function<bool(HANDLE entry)>& removable) noexcept {
  try {
    return tree_walk::TreeDeleter(path, false, kMaxRenamedAsideEntries, &removable).Run();
  } catch (...) {
    return {1};
  }
}

std::size_t RemoveEmptyFoldersIn(HANDLE folder, const std::wstring& path,
                                 const std::vector<std::wstring>& below) noexcept {
  try {
    constexpr DWORD kAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE;
    // Each folder held, in the order given: a folder's holder is held before it.
    FoldersBelow held;
    std::size_t left = 0;
    for (const std::wstring& relative : below) {
      const HolderAndName at = HolderIn(folder, held, relative);
      // A holder that was not held (a link, or gone) leaves what it holds.
      ScopedKernelHandle opened = at.holder == nullptr
                                      ? ScopedKernelHandle()
                                      : OpenFolderIn(at.holder, at.name, path + L'\\' + relative, kAccess);
      if (!opened) ++left;
      held.emplace_back(relative, std::move(opened));
    }
    const auto remove = [&left](HANDLE handle) {
      BY_HANDLE_FILE_INFORMATION info;
      const bool known = ::GetFileInformationByHandle(handle, &info) != FALSE;
      // A folder that holds anything refuses its deletion; the file system
      // checks that, not a listing that may be out of date at once.
      if (!NT_SUCCESS(nt::MarkForDeletion(handle))) {
        ++left;
        return;
      }
      // Its id may be given to a folder made later, by anybody.
      if (known) ForgetOwnFolder((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    };
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      // Closed once marked: the folder goes, and its holder is empty next.
      if (it->second) remove(it->second.Get());
      it->second.Reset();
    }
    remove(folder);
    if (left != 0) PRODUCT_LOG("empty folders not removed: {} left of {}", left, WideToUtf8(path));
    return left;
  } catch (...) {
    return below.size() + 1;
  }
}

DeleteTreeResult EmptyFolder(const std::wstring& path) noexcept {
  try {
    return tree_walk::TreeDeleter(path, true).Run();
  } catch (...) {
    return {1};
  }
}

}  // namespace base
