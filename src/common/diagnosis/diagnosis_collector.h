// The diagnosis package: one flat 7z archive holding a text report on the
// machine and the product (diagnosis.log), the Windows Application and System
// event logs of the last three days, and the log files of the product's
// components. Everything is gathered in a work folder next to the package,
// packed by the archive layer, and the work folder is removed again.
//
// A collection never raises: missing folders and files are skipped, failed
// copies ignored, and a folder walk that fails stops that source only.
// The folders read from are open to the user: a junction or symbolic link in
// them, in place of a source, or at any element of a source's path, is
// neither followed nor copied. Nor is a walk of them taken further than 64
// folders down (walks within walks counted together), nor past 16384
// entries listed by the whole collection. Nor is more copied of them than
// the bounds below: a log file as large, or growing, as its writer likes
// would have the elevated collection read and write without end, and fill
// the disk with what no package could hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/diagnosis/diagnosis_package.h"

namespace diagnosis {

// The file a collection writes its 7-Zip engine to, in the folder the install
// writes its own 7za.dll to (PathManager::HoldArchiveEngineDir), which it
// leaves as it is.
inline constexpr wchar_t kEngineFileName[] = L"7za-diagnosis.dll";

// Extra files larger than this (or of exactly this size) are left out.
inline constexpr std::uintmax_t kMaxExtraFileBytes = 52428800;

// The most of one log file a collection copies: its newest bytes, the end of
// the file as it was when it was opened. The product's logs grow by some MiB
// a day, the installer's own across every run; more than the bound of an
// extra file is no log support reads through.
inline constexpr std::uint64_t kMaxLogFileBytes = kMaxExtraFileBytes;
// The most a collection copies from the folders it reads, all files
// together. The package is sent only up to 128 MiB (kMaxPackageBytes), and
// logs, all text, pack to a small part of that: more would not reach the
// support, only fill the disk while the package is made.
inline constexpr std::uint64_t kMaxCopiedBytes = std::uint64_t{512} << 20;

enum class CollectResult {
  kNotWritten,
  kWritten,
  // Written, but links were met where logs were looked for, and what they
  // stood for is not in the package (the log names the first).
  kWrittenWithoutLinks,
  // Written, but a folder walked was deeper, or the folders walked held more
  // entries, than a collection goes through, and what lay beyond is not in
  // the package (the log names the first such folder); or a log file was
  // larger than a collection copies, or the files together were, and the
  // package holds its newest bytes only, or not it at all (the log names
  // the first such file). Links met as well give kWrittenWithoutLinks.
  kWrittenCutShort,
};

// Builds the package `name` (a plain name) in `folder`, a folder of the
// user's held as base/user_profile_root.h HoldUserFolder holds it (one
// refused collects nothing); it stays held while the collection runs.
// Whatever stood at the package's name before is removed first, and the work
// folder beside
// it is emptied in place; when either fails the collection does not start.
// Two collections take turns with the work folder; one that does not get it
// within a minute is not written. Nothing of the user's, the lock included,
// is followed: what they put into the work folder is not packed unless it is
// a plain file of one name.
// The package is packed with the 7-Zip engine this program carries, written
// anew into the engine's admin-only folder for each collection, never with
// the client's own 7za.dll: a program that carries none writes no package.
// It is written through a handle to a new file made at its path
// (DiagnosisPackage). Given `written`, a written package stays held there,
// with its folders, for its upload; else it is let go.
CollectResult CollectDiagnosis(base::Folder folder, const std::wstring& name,
                               const std::vector<std::wstring>& extra_files, DiagnosisPackage* written = nullptr);

// The minute above, shortened by tests (zero puts it back).
void SetWorkFolderWaitForTesting(std::chrono::milliseconds wait);

// Writes diagnosis.log into `work_dir` (truncating one that exists).
void WriteDiagnosisLog(const std::wstring& work_dir);

// Writes Application.evtx and System.evtx (events of the last 72 hours) into
// `work_dir`. A failed export prints its error code and the next one runs.
void ExportEventLogs(const std::wstring& work_dir);

// Copies the log files of a folder tree, or the one file `source`, into
// `work_dir` under the name `tag` + the file's own name.
void CopyLogFolder(std::string_view tag, const std::wstring& source, const std::wstring& work_dir);

// The components' setup logs: every folder below <data root>\Component.
void CollectSetupLogs(const std::wstring& work_dir);
// The client application's logs, one tag per version folder of `app_dir`.
void CollectZephrisLogs(const std::wstring& app_dir, const std::wstring& work_dir);
// The engine's render, driver and Android logs.
void CollectEngineLogs(const std::wstring& app_dir, const std::wstring& work_dir);
// The fixed list of log files in the temporary product folder.
void CollectTempLogs(const std::wstring& work_dir);

// "\d+(\.\d+){3}" over the whole name, such as 2.1.0.15.
bool IsVersionString(std::string_view name);

// The log filter on a file name in the ANSI code page: ends with ".log" or
// ".xlog", or begins with "logcatd", "tombstone" or "context_menu".
bool IsLogFileName(std::string_view name);

}  // namespace diagnosis
