#include "src/common/diagnosis/diagnosis_collector.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "archive/archive_compressor.h"
#include "archive/archive_exception.h"
#include "archive/archive_format.h"
#include "archive/seven_zip_library.h"
#include "base/delete_tree.h"
#include "base/file_entry.h"
#include "base/held_file.h"
#include "base/folder.h"
#include "base/held_library.h"
#include "base/plain_name.h"
#include "base/named_mutex.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/reparse_tag.h"
#include "base/system_folders.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"
#include "src/common/diagnosis/event_log_export.h"
#include "src/zephris_install/src/impl/install/unzip_tool.h"

namespace diagnosis {
namespace {

constexpr wchar_t kWorkFolderName[] = L"QuilloraneDiagnosis";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string AnsiName(const std::wstring& path) { return base::WideToAnsi(base::FileNameOf(path)); }

// One entry of a folder listing, with the attributes the walk decides on.
struct FolderEntry {
  std::wstring path;
  DWORD attributes = 0;
  DWORD reparse_tag = 0;  // of a reparse point
  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  // A walk never enters a link; a reparse point that is none (a cloud
  // placeholder, a compressed file) is the folder or file it is.
  bool IsLink() const { return base::EntryKind{attributes, reparse_tag}.IsLink(); }
  // A link to a file is no regular file: what it points at is not ours to take.
  bool IsRegularFile() const { return !IsFolder() && !IsLink() && (attributes & FILE_ATTRIBUTE_DEVICE) == 0; }
};

// Links met by the collection on this thread: what they stood for is left
// out, and the package is no full collection then.
thread_local std::size_t t_links_met = 0;

void NoteLink(const std::wstring& path) {
  if (t_links_met++ == 0) PRODUCT_LOG("diagnosis: link left out: {}", base::WideToUtf8(path));
}

// The folders walked are the user's to shape: a chain of folders thousands
// deep (paths reach 32767 characters) or a folder of millions of entries
// would take the collection's stack, or its time, without end. The
// product's log trees are a few levels deep, and a walk runs within
// another at most twice (a component's logs within the walk of the
// components, a folder copied whole within a log folder's walk): some ten
// levels in all, far below this bound of the walks this thread is inside
// of at once, each a few frames of its stack.
constexpr int kMaxWalkDepth = 64;
// The product's log folders hold some hundreds of files. The walks of one
// collection list at most this many entries between them, which also keeps
// the work folder well within what its removal takes.
constexpr std::size_t kMaxWalkEntries = 16384;

thread_local int t_walk_depth = 0;
thread_local std::size_t t_walk_entries_left = kMaxWalkEntries;
// Walks cut short at a bound on this thread: what lay beyond is left out,
// and the package is no full collection then either.
thread_local std::size_t t_walks_cut = 0;

void NoteWalkCut(const std::wstring& folder, const char* bound) {
  if (t_walks_cut++ == 0) PRODUCT_LOG("diagnosis: walk cut short at {}: {}", base::WideToUtf8(folder), bound);
}

// What the walks of one collection may still copy between them
// (kMaxCopiedBytes), and the files copied cut short, or left out, at a bound
// on this thread: the package is no full collection then either.
thread_local std::uint64_t t_copy_bytes_left = kMaxCopiedBytes;
thread_local std::size_t t_files_cut = 0;

void NoteFileCut(const std::wstring& path, std::uint64_t size, std::uint64_t kept) {
  if (t_files_cut++ != 0) return;
  if (kept == 0) {
    PRODUCT_LOG("diagnosis: {} ({} bytes) left out: the collection copied all it copies", base::WideToUtf8(path),
                size);
  } else {
    PRODUCT_LOG("diagnosis: {} cut to its last {} of {} bytes", base::WideToUtf8(path), kept, size);
  }
}

// One more walk this thread is inside of, for the scope of the object.
class WalkLevel {
 public:
  WalkLevel() { ++t_walk_depth; }
  ~WalkLevel() { --t_walk_depth; }
  WalkLevel(const WalkLevel&) = delete;
  WalkLevel& operator=(const WalkLevel&) = delete;
};

// A product folder as the path manager hands it out: empty when a link
// stands on its way, which the collection counts as a link left out.
std::wstring ProductFolder(std::wstring folder, std::wstring_view what) {
  if (folder.empty()) NoteLink(std::wstring(what));
  return folder;
}

// Lists `folder` (and, when `recursive`, every folder below it that is not a
// link) and hands each entry to `visit`, a folder before its content. Each
// folder is held while it is listed, so that it cannot be swapped for a link
// under the walk. A folder that cannot be listed is left out and logged; the
// walk goes on with the rest, so one unreadable folder never ends a
// collection. Beyond the bounds above, nothing more is listed.
void WalkFolder(const std::wstring& folder, bool recursive, const std::function<void(const FolderEntry&)>& visit) {
  // A relative path would list the current folder instead.
  if (!base::IsAbsolutePath(folder)) return;
  if (t_walk_depth >= kMaxWalkDepth) return NoteWalkCut(folder, "too deep");
  const WalkLevel level;
  base::Refusal why = base::Refusal::kNone;
  const base::ScopedKernelHandle held = base::HoldPlainFolder(folder, &why);
  if (!held) {
    const DWORD error = ::GetLastError();
    if (why == base::Refusal::kLink) {
      NoteLink(folder);
    } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      PRODUCT_LOG("cannot hold {}: error {}", base::WideToUtf8(folder), error);
    }
    return;
  }
  WIN32_FIND_DATAW data;
  base::ScopedFindHandle find(::FindFirstFileExW(base::JoinPath(folder, L"*").c_str(), FindExInfoBasic, &data,
                                                 FindExSearchNameMatch, nullptr, 0));
  if (!find.IsValid()) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      PRODUCT_LOG("cannot list {}: error {}", base::WideToUtf8(folder), error);
    }
    return;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (t_walk_entries_left == 0) return NoteWalkCut(folder, "too many entries");
    --t_walk_entries_left;
    FolderEntry entry{base::JoinPath(folder, data.cFileName), data.dwFileAttributes,
                      base::KindOfFound(data).reparse_tag};
    if (entry.IsLink()) NoteLink(entry.path);
    visit(entry);
    if (recursive && entry.IsFolder() && !entry.IsLink()) WalkFolder(entry.path, true, visit);
  } while (::FindNextFileW(find.Get(), &data));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) {
    PRODUCT_LOG("listing of {} stopped: error {}", base::WideToUtf8(folder), error);
  }
}

// `folder` and every element between it and `root` are real folders, held
// by the result while it lives. A link on the way is noted; a missing
// element is no error.
base::Folder HoldSource(const std::wstring& root, const std::wstring& folder) {
  base::FolderCreation how;
  how.create = false;
  base::Folder held = base::HoldFolder(root, folder, how);
  if (held.refusal() == base::Refusal::kLink) NoteLink(folder);
  return held;
}

// The trusted root a source is checked from: the drive, or the profile
// folder for a source in one of the user's own folders (`user_root`, their
// temporary or application data folder) below it: the user chose every
// folder below the profile folder, that root itself included. One the user
// keeps on another drive was taken for theirs from that drive's root down.
std::wstring SourceRoot(const std::wstring& source, const std::wstring& user_root) {
  if (!user_root.empty() && base::IsAtOrBelow(user_root, source)) return base::UserFileRoot(source);
  return base::VolumeRootOf(source);
}

// The entry at `path` itself (a link is not followed); empty when it does not
// exist or cannot be asked.
std::optional<FolderEntry> OwnEntry(const std::wstring& path) {
  const std::optional<base::EntryKind> kind = base::KindAt(path);
  if (!kind) return std::nullopt;
  return FolderEntry{path, kind->attributes, kind->reparse_tag};
}

bool Exists(const std::wstring& path) { return base::EntryExists(path); }

// A file to copy, open for reading without delete sharing.
struct SourceFile {
  base::ScopedKernelHandle file;
  std::uint64_t size = 0;
  BY_HANDLE_FILE_INFORMATION info{};
};

// The file at `path` itself when it is a plain file of one name, else empty
// (`second_name` then says whether it was a link or a file of more names
// rather than one that could not be opened). The folders collected from are
// the user's, and so is every name in them: a second name there of a file
// only administrators may read is a plain file to a walk, and its copy would
// be a new file of one name in the user's package. Held while it is copied,
// it cannot be renamed away for another one.
SourceFile OpenFileOfOneName(const std::wstring& path, bool* second_name) {
  *second_name = false;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  base::ScopedKernelHandle file(
      ::CreateFileW(path.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return {};
  const std::optional<base::EntryKind> held = base::KindOfHandle(file.Get());
  if (!held) return {};
  if (!held->IsPlainFile() || (held->attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    *second_name = true;
    return {};
  }
  // Read through the filter of a reparse point that is no link.
  file = base::WithItsDataAt(std::move(file), path, GENERIC_READ, kShare);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !::GetFileInformationByHandle(file.Get(), &info)) return {};
  if (info.nNumberOfLinks != 1) {
    *second_name = true;
    return {};
  }
  return {std::move(file), (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, info};
}

// At most `count` of the source's bytes, from `offset` on, into a new file
// at `to`: nothing is written over. Read through the handle the source was
// checked on, and no further than the caller counted: the source's writer
// may go on writing while it is copied. As the C runtime would copy them,
// the copy takes none of the source's attributes; `with_attributes`, it
// takes them and its times, as the system's file copy would.
void CopyBytes(const SourceFile& source, std::uint64_t offset, std::uint64_t count, const std::wstring& to,
               bool with_attributes) {
  const base::ScopedKernelHandle target(
      ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target) return;
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t done = 0; done < count;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const auto want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), count - done));
    DWORD read = 0;
    if (!::ReadFile(source.file.Get(), buffer.data(), want, &read, &at)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) return;
      read = 0;
    }
    // Made shorter since it was opened: what it still held is copied.
    if (read == 0) break;
    DWORD written = 0;
    if (!::WriteFile(target.Get(), buffer.data(), read, &written, nullptr) || written != read) return;
    done += read;
  }
  if (!with_attributes) return;
  FILE_BASIC_INFO basic{};
  const auto time = [](const FILETIME& t) {
    LARGE_INTEGER value;
    value.LowPart = t.dwLowDateTime;
    value.HighPart = static_cast<LONG>(t.dwHighDateTime);
    return value;
  };
  basic.CreationTime = time(source.info.ftCreationTime);
  basic.LastAccessTime = time(source.info.ftLastAccessTime);
  basic.LastWriteTime = time(source.info.ftLastWriteTime);
  basic.FileAttributes = source.info.dwFileAttributes;
  ::SetFileInformationByHandle(target.Get(), FileBasicInfo, &basic, sizeof(basic));
}

// The folders collected from are open to the user: a link there would hand
// the elevated collector files that are not the user's to read. Links are
// neither copied nor entered, and a copied file is never followed through one
// nor taken by a second name.
// Of a log larger than a collection copies, or than it may still copy, the
// newest bytes are what support reads: its end, as it was when it was
// opened, is copied.
void CopyFileItself(const std::wstring& from, const std::wstring& to) {
  bool second_name = false;
  const SourceFile source = OpenFileOfOneName(from, &second_name);
  if (second_name) NoteLink(from);
  if (!source.file) return;
  const std::uint64_t kept = std::min({source.size, kMaxLogFileBytes, t_copy_bytes_left});
  if (kept < source.size) {
    NoteFileCut(from, source.size, kept);
    if (kept == 0) return;
  }
  t_copy_bytes_left -= kept;
  CopyBytes(source, source.size - kept, kept, to, true);
}

// The standard copy: a file only when the target does not exist yet, a
// folder with all its content (merged into one that exists). Failures are
// ignored.
void CopyEntry(const FolderEntry& from, const std::wstring& to) {
  if (from.IsLink()) return;
  if (!from.IsFolder()) {
    CopyFileItself(from.path, to);
    return;
  }
  ::CreateDirectoryW(to.c_str(), nullptr);
  WalkFolder(from.path, false, [&](const FolderEntry& entry) { CopyEntry(entry, base::JoinPath(to, base::FileNameOf(entry.path))); });
}

// The entry's name with the tag in front; the name is taken in UTF-16 for the
// copy (a name outside the ANSI code page would otherwise become "?", which
// no file name may hold) and in the ANSI code page for the filter.
void CopyLogFileIfMatching(const FolderEntry& entry, std::string_view tag, const std::wstring& work_dir) {
  if (!IsLogFileName(AnsiName(entry.path))) return;
  CopyEntry(entry, base::JoinPath(work_dir, base::Utf8ToWide(tag) + base::FileNameOf(entry.path)));
}

// "[<prefix>-<folder name>]".
std::string FolderTag(std::string_view prefix, const std::wstring& folder) {
  return "[" + std::string(prefix) + "-" + base::WideToUtf8(base::FileNameOf(folder)) + "]";
}

// CopyLogFolder, with every element of the source's path below `root` (the
// drive when empty) checked and held while it is copied.
void CopyLogSource(std::string_view tag, const std::wstring& root, const std::wstring& source, const std::wstring& work_dir) {
  if (!base::IsAbsolutePath(source)) return;  // a folder the path manager does not know
  // The folders above the source first: a link there counts even when what
  // it leads to holds nothing of the source's name.
  const std::wstring parent = base::ParentPath(source);
  const base::Folder held = HoldSource(SourceRoot(parent, root), parent);
  if (!held) return;
  const std::optional<FolderEntry> own = OwnEntry(source);
  if (!own) return;
  if (own->IsLink()) {
    NoteLink(source);
    return;
  }
  if (!own->IsFolder()) {
    CopyLogFileIfMatching(*own, tag, work_dir);
    return;
  }
  // The walk holds the source itself, and each folder below it.
  WalkFolder(source, true, [&](const FolderEntry& entry) { CopyLogFileIfMatching(entry, tag, work_dir); });
}

// The application folder's entries that are version folders, or files.
void ForEachVersionEntry(const std::wstring& app_dir, const std::function<void(const FolderEntry&)>& visit) {
  WalkFolder(app_dir, false, [&](const FolderEntry& entry) {
    if (entry.IsLink() || (entry.IsFolder() && !IsVersionString(AnsiName(entry.path)))) return;
    visit(entry);
  });
}

// The 7-Zip engine the package is packed with: the one this program carries
// in its resources, inside the signed program, written anew for each
// collection as the install stage writes its own (an admin-only folder in the
// maker's Program Files folder) and loaded only as the very file written, its
// folders held from the drive's root on (arc::SevenZipLibrary). Never the
// client's 7za.dll: the 7-Zip project's, unsigned or signed by its author,
// nothing the maker vouches for, and this process runs elevated. A file name
// of its own beside the install's engine: a collection runs on a thread of
// its own at any moment of an install, whose stage loads its engine only as
// the file it wrote. Empty when the engine could not be written.
std::unique_ptr<arc::SevenZipLibrary> LoadSevenZipLibrary() {
  const base::Folder folder = base::PathManager::GetInstance().HoldArchiveEngineDir();
  const std::wstring engine = base::PathIn(folder.path(), kEngineFileName);
  base::FileIdentity written;
  if (const DWORD error = WriteUnzipTool(folder, kEngineFileName, &written); error != 0) {
    PRODUCT_LOG("diagnosis package not written: no 7-Zip engine written at {} (error {})", base::WideToUtf8(engine),
                error);
    return nullptr;
  }
  return std::make_unique<arc::SevenZipLibrary>(engine, base::IsTheFile(written));
}

// The package, written through the handle of a new file made in the held
// `package_folder`; empty when it was not written (and then not left there).
base::ScopedKernelHandle PackWorkFolder(const base::Folder& work, const base::Folder& package_folder,
                                        const std::wstring& package) {
  base::ScopedKernelHandle package_file;
  try {
    const std::unique_ptr<arc::SevenZipLibrary> library = LoadSevenZipLibrary();
    if (!library) return {};
    arc::ArchiveCompressor compressor(*library, arc::ArchiveFormats::SevenZipFormat);
    // The work folder lies in the user's folder: what the user put in it
    // during the collection would be packed too. Each file is packed only as
    // a plain file of one name, held while it is packed: a second name of a
    // file only administrators may read would put that file into the
    // user's package.
    std::vector<std::wstring> files;
    std::vector<base::HeldFile> holds;
    // The work folder holds no more than the sources' walks copied: a
    // listing of its own.
    t_walk_entries_left = kMaxWalkEntries;
    WalkFolder(work.path(), false, [&](const FolderEntry& entry) {
      if (!entry.IsRegularFile()) return;
      const std::optional<base::PlainName> name = base::PlainNameIn(work, base::FileNameOf(entry.path));
      base::HeldFile file = name ? base::HoldFileIn(work, *name, false) : base::HeldFile();
      if (!file) {
        NoteLink(entry.path);
        return;
      }
      holds.push_back(std::move(file));
      files.push_back(entry.path);
    });
    package_file = NewPackageFile(package_folder, base::FileNameOf(package));
    if (!package_file) return {};
    compressor.CompressFileListInto(files, package_file.Get());
    return package_file;
  } catch (const arc::ArchiveException& e) {
    PRODUCT_LOG("diagnosis package not written: {} ({:#x})", e.what(), static_cast<uint32_t>(e.ErrorCode()));
    DiscardPackageFile(package_file);
    return {};
  }
}

// Each extra file is copied as CopyLogSource copies a log: its folders from
// their root on held, real folders, while it is looked at and read. A caller
// names the file, but the user may own every folder on its way and put a
// junction at any of them.
void CopyExtraFiles(const std::vector<std::wstring>& extra_files, const std::wstring& work_dir) {
  for (const std::wstring& path : extra_files) {
    if (!base::IsAbsolutePath(path)) continue;
    const std::wstring parent = base::ParentPath(path);
    const base::Folder held = HoldSource(base::UserFileRoot(parent), parent);
    if (!held) continue;
    const std::optional<FolderEntry> own = OwnEntry(path);
    if (!own || !own->IsRegularFile()) continue;
    bool second_name = false;
    const SourceFile source = OpenFileOfOneName(path, &second_name);
    if (second_name) NoteLink(path);
    if (!source.file || source.size >= kMaxExtraFileBytes) continue;
    // Whole or not at all: the caller asked for this file, not for a part.
    if (source.size > t_copy_bytes_left) {
      NoteFileCut(path, source.size, 0);
      continue;
    }
    t_copy_bytes_left -= source.size;
    CopyBytes(source, 0, source.size, base::JoinPath(work_dir, base::FileNameOf(path)), false);
  }
}

// Two collections share the work folder's name: each would remove the other's
// folder while it is being filled. The second one waits for the first, for a
// while: any program of the user may hold the lock (it is open to them, as
// the product's programs of the user share it), and a collection that never
// got it would never end.
constexpr DWORD kWorkFolderWaitMs = 60000;
std::atomic<DWORD> g_work_folder_wait_ms{kWorkFolderWaitMs};

class WorkFolderLock {
 public:
  WorkFolderLock()
      : mutex_(::CreateMutexW(base::GetNullDaclSecurityAttributes(), FALSE, L"Local\\QuilloraneDiagnosisWorkFolder")) {
    if (!mutex_.IsValid()) {
      PRODUCT_LOG("diagnosis not collected: no lock for the work folder (error {})", ::GetLastError());
      return;
    }
    // An abandoned mutex (its holder died) is owned all the same.
    const DWORD waited = ::WaitForSingleObject(mutex_.Get(), g_work_folder_wait_ms.load());
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!owned_) PRODUCT_LOG("diagnosis not collected: another collection holds the work folder");
  }
  ~WorkFolderLock() {
    if (owned_) ::ReleaseMutex(mutex_.Get());
  }
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  bool owned() const { return owned_; }

 private:
  base::ScopedKernelHandle mutex_;
  bool owned_ = false;
};

CollectResult Collect(base::Folder package_folder, const std::wstring& name,
                      const std::vector<std::wstring>& extra_files, DiagnosisPackage* written_package) {
  auto& paths = base::PathManager::GetInstance();
  // The package's folder is one of the user's, held by the caller: a link at
  // any element, the temporary folder and the maker's folder included, would
  // take the package and the work folder's clean-up wherever it points. Its
  // holder said why it was refused.
  const std::wstring temp = base::UserTempRoot();
  if (!package_folder || !base::IsPlainName(name)) {
    PRODUCT_LOG("diagnosis not collected: {} is no safe folder", base::WideToUtf8(name));
    return CollectResult::kNotWritten;
  }
  const std::wstring folder = package_folder.path();
  const std::wstring package = base::JoinPath(folder, name);
  // What is left at the package's path after a failed removal may be a link
  // planted by the user: the package would go where it points.
  if (!base::DeleteTree(package).Succeeded()) return CollectResult::kNotWritten;
  const std::wstring work_dir = base::JoinPath(folder, kWorkFolderName);
  WorkFolderLock lock;
  if (!lock.owned()) return CollectResult::kNotWritten;
  // Emptied in place while held, rather than removed and made again, which
  // would leave a moment to put a link there; admin-only meanwhile, so that
  // only the collection adds to it. What it holds is collected anew every
  // time: one others could change is replaced whole. Nothing runs from it,
  // but the collection writes there: on a volume that keeps no access lists
  // a link put in it meanwhile would carry the writes elsewhere, and it is
  // refused (nothing collected).
  base::FolderCreation admin_only;
  admin_only.leaf = base::FolderLeaf::kWork;
  base::Folder work = base::HoldFolder(folder, work_dir, admin_only);
  if (!work || !base::EmptyFolder(work_dir).Succeeded()) {
    PRODUCT_LOG("diagnosis not collected: no clean work folder {}", base::WideToUtf8(work_dir));
    return CollectResult::kNotWritten;
  }

  t_links_met = 0;
  t_walks_cut = 0;
  t_walk_entries_left = kMaxWalkEntries;
  t_files_cut = 0;
  t_copy_bytes_left = kMaxCopiedBytes;
  base::ScopedKernelHandle written;
  try {
    WriteDiagnosisLog(work_dir);
    ExportEventLogs(work_dir);
    CollectSetupLogs(work_dir);
    const std::wstring app_dir =
        ProductFolder(paths.FindComponentInstallDir(base::ComponentKind::kClient), L"<client folder>");
    CollectZephrisLogs(app_dir, work_dir);
    CollectEngineLogs(app_dir, work_dir);
    CopyLogFolder("[abox]",
                  base::PathIn(ProductFolder(paths.FindComponentDir(base::ComponentKind::kBox), L"<box folder>"),
                               L"logs"),
                  work_dir);
    CopyLogFolder("[image]",
                  base::PathIn(ProductFolder(paths.FindComponentDir(base::ComponentKind::kImage), L"<image folder>"),
                               L"logs"),
                  work_dir);
    CopyLogFolder("[kesmo]", base::PathIn(ProductFolder(paths.FindDataAppDir(), L"<data app folder>"), L"logs"),
                  work_dir);
    CollectTempLogs(work_dir);
    if (!temp.empty()) CopyLogSource("[render]", temp, base::JoinPath(temp, L"AndroidEmulator"), work_dir);
    CopyLogFolder("[minaro]", base::PathIn(ProductFolder(paths.FindDataRoot(), L"<data folder>"), L"minaro_data\\log"),
                  work_dir);
    if (!temp.empty()) CopyLogSource("[cloud_sdk]", temp, base::JoinPath(temp, L"tarvenul"), work_dir);
    CopyLogSource("[context_menu]", base::TokenKnownFolder(FOLDERID_RoamingAppData),
                  ProductFolder(paths.HoldAppDataDir(base::AppDataDirKind::kContextMenu).path(),
                                L"<context menu folder>"),
                  work_dir);
    CopyExtraFiles(extra_files, work_dir);
    written = PackWorkFolder(work, package_folder, package);
  } catch (const std::exception& e) {
    // The collection runs on a detached thread: nothing may escape it.
    PRODUCT_LOG("diagnosis collection stopped: {}", e.what());
  }
  (void)base::EmptyFolder(work_dir);
  work.Release();
  (void)base::DeleteTree(work_dir);
  if (!written) return CollectResult::kNotWritten;
  CollectResult result = CollectResult::kWritten;
  if (t_walks_cut != 0) {
    result = CollectResult::kWrittenCutShort;
    PRODUCT_LOG("diagnosis package written without what lay beyond {} walks cut short", t_walks_cut);
  }
  if (t_files_cut != 0) {
    result = CollectResult::kWrittenCutShort;
    PRODUCT_LOG("diagnosis package written with {} files cut short or left out", t_files_cut);
  }
  if (t_links_met != 0) {
    result = CollectResult::kWrittenWithoutLinks;
    PRODUCT_LOG("diagnosis package written without what {} links stood for", t_links_met);
  }
  if (written_package != nullptr) {
    *written_package = DiagnosisPackage(std::move(package_folder), std::move(written), package);
  }
  return result;
}

}  // namespace

bool IsLogFileName(std::string_view name) {
  return EndsWith(name, ".log") || EndsWith(name, ".xlog") || StartsWith(name, "logcatd") ||
         StartsWith(name, "tombstone") || StartsWith(name, "context_menu");
}

bool IsVersionString(std::string_view name) {
  // Four numbers of ASCII digits with a dot between each and nothing around
  // them: "2.1.0.15". Read by hand: a std::regex for this one fixed pattern
  // brought the regex engine's code for char into the installer.
  size_t at = 0;
  for (int number = 1;; ++number) {
    const size_t start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    if (at == start) return false;
    if (number == 4) return at == name.size();
    if (at == name.size() || name[at] != '.') return false;
    ++at;
  }
}

void CopyLogFolder(std::string_view tag, const std::wstring& source, const std::wstring& work_dir) {
  CopyLogSource(tag, {}, source, work_dir);
}

void CollectSetupLogs(const std::wstring& work_dir) {
  const std::wstring root =
      base::PathIn(ProductFolder(base::PathManager::GetInstance().FindDataRoot(), L"<data folder>"), L"Component");
  if (root.empty()) return;
  const base::Folder held = HoldSource(SourceRoot(root, {}), root);
  if (!held) return;
  WalkFolder(root, true, [&](const FolderEntry& entry) {
    if (!entry.IsFolder() || entry.IsLink()) return;
    CopyLogFolder(FolderTag("setup", entry.path), base::JoinPath(entry.path, L"logs"), work_dir);
  });
}

void CollectZephrisLogs(const std::wstring& app_dir, const std::wstring& work_dir) {
  if (app_dir.empty()) return;
  ForEachVersionEntry(app_dir, [&](const FolderEntry& entry) {
    const std::wstring logs = base::JoinPath(entry.path, L"logs");
    if (Exists(logs)) CopyLogFolder(FolderTag("zephris", entry.path), logs, work_dir);
  });
}

void CollectEngineLogs(const std::wstring& app_dir, const std::wstring& work_dir) {
  if (!app_dir.empty()) ForEachVersionEntry(app_dir, [&](const FolderEntry& version) {
    const std::string tag = FolderTag("kesmo", version.path);
    CopyLogFolder(tag, base::JoinPath(version.path, L"render"), work_dir);
    WalkFolder(version.path, false, [&](const FolderEntry& entry) {
      if (!entry.IsRegularFile()) return;
      const std::string name = AnsiName(entry.path);
      if ((StartsWith(name, "kesmo") || StartsWith(name, "zephris_drv")) && EndsWith(name, ".log")) {
        CopyLogFolder(tag, entry.path, work_dir);
      }
    });
  });
  const std::wstring data_app =
      ProductFolder(base::PathManager::GetInstance().FindDataAppDir(), L"<data app folder>");
  if (data_app.empty()) return;
  const base::Folder held = HoldSource(SourceRoot(data_app, {}), data_app);
  if (!held) return;
  WalkFolder(data_app, false, [&](const FolderEntry& entry) {
    if (entry.IsRegularFile() && StartsWith(AnsiName(entry.path), "logcatd")) {
      CopyLogFolder("[kesmo_android]", entry.path, work_dir);
    }
  });
}

void CollectTempLogs(const std::wstring& work_dir) {
  static constexpr std::pair<const wchar_t*, const char*> kTempLogs[] = {
      {L"uninstall.log", "[temp-uninstall]"},
      {L"launcher.log", "[temp-launcher]"},
      {L"zephris_install.log", "[temp-install]"},
      {L"ZephrisStore_dxdiag.log", "[temp-dxdiag]"},
      {L"PC_VZT_SDK.log", "[temp-PC_VZT_SDK]"},
      {L"ZephrisVfs.exe.log", "[temp-vfs]"},
      {L"context_menu_ext.dll.log", "[temp-win10menu]"},
      {L"PCvztContextMenu.dll.log", "[temp-win11menu]"},
      {L"silent_process.log", "[temp-silent_process]"},
      {L"CEF_Zephris.log", "[temp-cef]"},
      {L"CEF_ZephrisStore.log", "[temp-cef]"},
      {L"CEF_ZephrisAiAssistant.log", "[temp-cef]"},
      {L"ZephrisAiAssistant.log", "[temp-aiassistant]"},
  };
  const base::Folder held = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kRoot);
  const std::wstring& temp = held.path();
  if (temp.empty()) return;
  const std::wstring root = base::UserTempRoot();
  for (const auto& [file, tag] : kTempLogs) CopyLogSource(tag, root, base::JoinPath(temp, file), work_dir);
}

void ExportEventLogs(const std::wstring& work_dir) {
  for (const wchar_t* channel : {L"Application", L"System"}) {
    const DWORD error = ExportEventLogChannel(channel, base::JoinPath(work_dir, std::wstring(channel) + L".evtx"));
    if (error != ERROR_SUCCESS) {
      std::printf("EvtExportLog failed for initial export with %lu.\n", static_cast<unsigned long>(error));
      std::fflush(stdout);
    }
  }
}

CollectResult CollectDiagnosis(base::Folder folder, const std::wstring& name,
                               const std::vector<std::wstring>& extra_files, DiagnosisPackage* written) {
  try {
    return Collect(std::move(folder), name, extra_files, written);
  } catch (const std::exception& e) {
    PRODUCT_LOG("diagnosis collection failed: {}", e.what());
    return CollectResult::kNotWritten;
  }
}

void SetWorkFolderWaitForTesting(std::chrono::milliseconds wait) {
  g_work_folder_wait_ms.store(wait.count() > 0 ? static_cast<DWORD>(wait.count()) : kWorkFolderWaitMs);
}

}  // namespace diagnosis
