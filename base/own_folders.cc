#include "base/own_folders.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/new_folder.h"
#include "base/nt_file.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

struct Identity {
  DWORD volume = 0;
  uint64_t id = 0;
  uint64_t created = 0;
};

struct Record {
  std::wstring path;
  Identity identity;
  std::wstring sddl;
};

std::optional<Identity> IdentityOf(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder, &info)) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                  (uint64_t{info.ftCreationTime.dwHighDateTime} << 32) | info.ftCreationTime.dwLowDateTime};
}

// One text per folder, whichever separators or trailing ones it was asked
// with; compared without regard to case.
std::wstring Normal(const std::wstring& path) {
  std::wstring normal = path;
  std::replace(normal.begin(), normal.end(), L'/', L'\\');
  while (normal.size() > 3 && normal.back() == L'\\') normal.pop_back();
  return normal;
}

bool SamePath(const std::wstring& left, const std::wstring& right) {
  return left.size() == right.size() &&
         ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// A file system may give a deleted folder's id to the next one made (Wine
// does, from the host's inode numbers, at once): the creation time tells
// them apart, where the file system keeps one. Wine's shows the time of the
// last change instead, so there it tells nothing: a folder of this process
// that a thread wrote into would count as another one. Asked of a folder
// made for the question beside the folder judged, under a name nobody can
// have taken before, and gone when its handle is: given a creation time,
// does it show that one? When the question cannot be asked, the creation
// time counts: a folder then judged once more is judged as any other.
bool KeepsCreationTime(HANDLE parent) {
  // Admin-only from its creation: a user who reached it first could give it
  // a time of their own and turn the question's answer for the whole volume.
  const ScopedKernelHandle probe = CreateProbeFolder(parent, L"creation-probe-", kAdminOnlyFolderSddl,
                                                     FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE);
  if (!probe) return true;
  IO_STATUS_BLOCK io{};
  // 2001-01-01, long before the probe was made; times of 0 stay as they are.
  constexpr LONGLONG kGiven = 126227808000000000;
  FILE_BASIC_INFO basic{};
  basic.CreationTime.QuadPart = kGiven;
  if (!NT_SUCCESS(nt::SetInformationFile(probe.Get(), &basic, sizeof(basic), FileBasicInformation, &io))) {
    return true;
  }
  FILE_BASIC_INFO shown{};
  if (!NT_SUCCESS(nt::QueryInformationFile(probe.Get(), &shown, sizeof(shown), FileBasicInformation, &io))) {
    return true;
  }
  return shown.CreationTime.QuadPart == kGiven;
}

class OwnFolders {
 public:
  void Remember(const std::wstring& path, const Identity& identity, const wchar_t* sddl) {
    const std::wstring normal = Normal(path);
    std::lock_guard lock(mutex_);
    Drop(normal);
    records_.push_back({normal, identity, sddl != nullptr ? sddl : L""});
  }

  std::optional<Record> Find(const std::wstring& path) {
    const std::wstring normal = Normal(path);
    std::lock_guard lock(mutex_);
    for (const Record& record : records_) {
      if (SamePath(record.path, normal)) return record;
    }
    return std::nullopt;
  }

  void Forget(const std::wstring& path, const Identity& identity) {
    const std::wstring normal = Normal(path);
    std::lock_guard lock(mutex_);
    std::erase_if(records_, [&](const Record& record) {
      return SamePath(record.path, normal) && record.identity.volume == identity.volume &&
             record.identity.id == identity.id;
    });
  }

  void Forget(uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(records_, [&](const Record& record) { return record.identity.id == id; });
  }

  // Whether the volume keeps creation times; asked once per volume.
  bool KeepsCreationTime(DWORD volume, HANDLE parent) {
    {
      std::lock_guard lock(mutex_);
      const auto known = keeps_creation_time_.find(volume);
      if (known != keeps_creation_time_.end()) return known->second;
    }
    const bool keeps = base::KeepsCreationTime(parent);
    std::lock_guard lock(mutex_);
    keeps_creation_time_.emplace(volume, keeps);
    return keeps;
  }

 private:
  void Drop(const std::wstring& normal) {
    std::erase_if(records_, [&](const Record& record) { return SamePath(record.path, normal); });
  }

  std::mutex mutex_;
  std::vector<Record> records_;
  std::map<DWORD, bool> keeps_creation_time_;
};

// Never destroyed: detached threads may still make folders while the
// process exits.
OwnFolders& Records() {
  static OwnFolders* const records = new OwnFolders();
  return *records;
}

}  // namespace

void RememberOwnFolder(const std::wstring& path, HANDLE folder, const wchar_t* sddl) {
  const std::optional<Identity> identity = IdentityOf(folder);
  // Not recorded, it is judged again when it is found: nothing is lost but
  // that judgement's work.
  if (!identity) return;
  Records().Remember(path, *identity, sddl);
}

OwnFolderMatch FindOwnFolder(const std::wstring& path, HANDLE folder, HANDLE parent, const wchar_t* sddl) {
  const std::optional<Record> record = Records().Find(path);
  if (!record) return OwnFolderMatch::kNotOwn;
  const std::optional<Identity> found = IdentityOf(folder);
  if (!found) return OwnFolderMatch::kNotOwn;
  const bool same = found->volume == record->identity.volume && found->id == record->identity.id &&
                    (found->created == record->identity.created ||
                     !Records().KeepsCreationTime(found->volume, parent));
  if (!same) {
    // The folder recorded there left that place: renamed away, or deleted
    // and its id given to another one.
    Records().Forget(path, record->identity);
    return OwnFolderMatch::kNotOwn;
  }
  return record->sddl == (sddl != nullptr ? sddl : L"") ? OwnFolderMatch::kOwn : OwnFolderMatch::kOwnOtherList;
}

void ForgetOwnFolder(uint64_t id) { Records().Forget(id); }

}  // namespace base
