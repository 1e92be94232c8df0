#include "src/zephris_install/src/impl/install/component_programs.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/failure_boundary.h"
#include "base/nt_file.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/signature_check.h"
#include "base/text_conversion.h"

namespace {

constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);  // STATUS_NO_MORE_FILES
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);   // STATUS_NO_SUCH_FILE
constexpr ULONG kListingBytes = 64 * 1024;

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

struct Opened {
  base::ScopedKernelHandle handle;
  DWORD error = ERROR_SUCCESS;
};

// `name` of the folder open at `parent`, as itself (a link is not followed).
// Neither writing nor deleting is shared: while it is looked at nobody
// changes it, renames it away or puts another in its place, and one that
// somebody already holds open for that is not looked at at all.
Opened OpenBelow(HANDLE parent, std::wstring_view name, bool folder) {
  const ACCESS_MASK access =
      folder ? FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE : GENERIC_READ;
  const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                        (folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      base::nt::CreateFile(&handle, access, parent, name, nullptr, 0, FILE_SHARE_READ, FILE_OPEN, options, &io);
  if (!NT_SUCCESS(status)) return {{}, base::nt::ToWin32Error(status)};
  return {base::ScopedKernelHandle(handle), ERROR_SUCCESS};
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

bool StartsWithMz(HANDLE file, bool* image) {
  char head[2] = {};
  OVERLAPPED at{};
  DWORD read = 0;
  if (!::ReadFile(file, head, sizeof(head), &read, &at)) {
    if (::GetLastError() != ERROR_HANDLE_EOF) return false;
    read = 0;
  }
  *image = read == sizeof(head) && head[0] == 'M' && head[1] == 'Z';
  // The trust provider reads through the same handle, from where it stands.
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != FALSE;
}

class ProgramWalk {
 public:
  explicit ProgramWalk(const ImageCheck& also) : also_(also) {}

  // The refusal, or none once every entry has passed.
  ProgramRefusal Run(const HeldComponentFolder& held, const std::wstring& folder) {
    if (!held.IsValid()) {
      Refuse(folder, "folder not held");
      return std::move(refusal_);
    }
    // Opened again below the held "Component" folder, for listing: the
    // folder's own hold may only be traversed.
    Opened root = OpenBelow(held.components.Get(), base::FileNameOf(folder), true);
    if (!root.handle) {
      Refuse(folder, fmt::format("not opened (error {})", root.error));
    } else if (!SameFile(root.handle.Get(), held.folder.Get())) {
      Refuse(folder, "not the folder unpacked into");
    } else {
      WalkFolder(root.handle.Get(), folder, 0);
    }
    return std::move(refusal_);
  }

 private:
  void Refuse(const std::wstring& path, std::string reason) {
    if (refusal_) return;
    refusal_ = {path, std::move(reason)};
  }

  // False once something was refused.
  bool WalkFolder(HANDLE folder, const std::wstring& path, int depth) {
    std::vector<ULONGLONG> buffer(kListingBytes / sizeof(ULONGLONG));
    for (bool first = true;; first = false) {
      IO_STATUS_BLOCK io{};
      const NTSTATUS status = base::nt::QueryDirectoryFile(folder, buffer.data(), kListingBytes,
                                                           FileDirectoryInformation, false, first, &io);
      if (status == kNoMoreFiles || (first && status == kNoSuchFile)) return true;
      if (NT_SUCCESS(status) && io.Information == 0) return true;
      if (!NT_SUCCESS(status)) {
        Refuse(path, fmt::format("not listed (error {})", base::nt::ToWin32Error(status)));
        return false;
      }
      const auto* bytes = reinterpret_cast<const std::byte*>(buffer.data());
      for (std::size_t offset = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(bytes + offset);
        const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L".." && !CheckEntry(folder, path, name, entry->FileAttributes, depth)) {
          return false;
        }
        if (entry->NextEntryOffset == 0) break;
        offset += entry->NextEntryOffset;
      }
    }
  }

  bool CheckEntry(HANDLE parent, const std::wstring& parent_path, std::wstring_view name, DWORD listed,
                  int depth) {
    const std::wstring path = base::JoinPath(parent_path, name);
    if (IsLink(listed)) {
      Refuse(path, "a link");
      return false;
    }
    const bool folder = IsFolder(listed);
    if (folder && depth + 1 > kMaxProgramDepth) {
      Refuse(path, fmt::format("more than {} folders deep", kMaxProgramDepth));
      return false;
    }
    Opened opened = OpenBelow(parent, name, folder);
    if (!opened.handle) {
      Refuse(path, fmt::format("not opened (error {})", opened.error));
      return false;
    }
    // Asked of what was opened as well: a name may show one thing in the
    // listing and open another.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened.handle.Get(), &info)) {
      Refuse(path, fmt::format("not read (error {})", ::GetLastError()));
      return false;
    }
    if (IsLink(info.dwFileAttributes) || IsFolder(info.dwFileAttributes) != folder) {
      Refuse(path, "a link");
      return false;
    }
    if (folder) return WalkFolder(opened.handle.Get(), path, depth + 1);
    if (info.nNumberOfLinks > 1) {
      Refuse(path, "a second name of another file");
      return false;
    }
    bool image = false;
    if (!StartsWithMz(opened.handle.Get(), &image)) {
      Refuse(path, fmt::format("not read (error {})", ::GetLastError()));
      return false;
    }
    if (!image) return true;
    const base::SignerCheck check = base::CheckOurSignerOfOpenFile(opened.handle.Get(), path);
    if (check.match != base::SignerMatch::kSameSigner) {
      Refuse(path, fmt::format("{} (trust status {:#x})", base::SignerMatchName(check.match),
                               static_cast<unsigned long>(check.trust_status)));
      return false;
    }
    if (!also_) return true;
    std::string reason = also_(opened.handle.Get());
    if (reason.empty()) return true;
    Refuse(path, std::move(reason));
    return false;
  }

  const ImageCheck& also_;
  ProgramRefusal refusal_;
};

}  // namespace

ProgramRefusal FindRefusedProgram(const HeldComponentFolder& held, const std::wstring& folder,
                                  const ImageCheck& also) {
  ProgramRefusal refusal = base::NoThrowOr(ProgramRefusal{folder, "out of memory"},
                                           [&] { return ProgramWalk(also).Run(held, folder); });
  if (refusal) {
    PRODUCT_LOG("component program refused: {}: {}", base::WideToUtf8(refusal.file), refusal.reason);
  }
  return refusal;
}
