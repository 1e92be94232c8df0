// The diagnosis package from its writing to its upload. It lies in the
// user's temporary folder, where, between the two, the user could put a link
// or a second name of another file at its name, or swap a folder above it for
// a junction: read again by that name, the elevated upload would send (and
// take into memory) whatever they pointed at, a file only administrators may
// read included. So the package is one file handle from its creation on: a
// new plain file of one name, open without write or delete sharing, below
// its folders held from the user's profile folder on. The archive is written
// through that handle, and the upload reads through it, never by the name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/folder.h"
#include "base/scoped_handle.h"

namespace diagnosis {

// The most the upload reads into memory and sends. A collection packs the
// event logs of three days, the components' logs (the product log has no
// limit of its own) and extra files under 50 MiB each; 7z packs the logs, all
// text, to a small part of their size, so an extra file at its limit that
// packs no smaller plus several hundred MiB of logs stay below 128 MiB. The
// request layer keeps the bytes for its report as well: a package beyond this
// is no diagnosis, and the elevated process does not hold it.
inline constexpr uint64_t kMaxPackageBytes = uint64_t{128} << 20;

class DiagnosisPackage {
 public:
  DiagnosisPackage() = default;
  // `file` is the package at `path` in the held `folder`.
  DiagnosisPackage(base::Folder folder, base::ScopedKernelHandle file, std::wstring path)
      : folder_(std::move(folder)), file_(std::move(file)), path_(std::move(path)) {}
  DiagnosisPackage(DiagnosisPackage&&) = default;
  DiagnosisPackage& operator=(DiagnosisPackage&&) = default;

  bool IsValid() const { return file_.IsValid(); }
  explicit operator bool() const { return IsValid(); }
  const std::wstring& path() const { return path_; }
  // Open for reading (and, for a package this process wrote, writing).
  HANDLE file() const { return file_.Get(); }

  // The package's size, asked through its handle; nothing when it is no
  // longer a plain file of one name (another name was given to it since).
  std::optional<uint64_t> PlainSize() const;

 private:
  base::Folder folder_;
  base::ScopedKernelHandle file_;
  std::wstring path_;
};

// Makes the file `name` new in the held `folder`, open for reading, writing
// and its own removal, shared for reading only: nobody else can write it,
// rename it or remove its name while the handle lives. Nothing (one line of
// the product log) when anything at all stands at the name.
base::ScopedKernelHandle NewPackageFile(const base::Folder& folder, const std::wstring& name);

// Removes the file held in `file` through the handle (not by its name) and
// closes it: a package whose writing failed.
void DiscardPackageFile(base::ScopedKernelHandle& file);

// A package written before at `path`, held as a plain file of one name,
// open for reading and shared for reading only, below real folders from the
// user's profile folder (or the drive) on. Empty when nothing is there
// (silently) or it is no such file (one line of the product log).
DiagnosisPackage OpenDiagnosisPackage(const std::wstring& path);

}  // namespace diagnosis
