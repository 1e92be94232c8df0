#include "base/nt_file.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/ntdll_function.h"

namespace base::nt {

namespace {

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
using NtFileInformationFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

}  // namespace

NTSTATUS CreateFile(HANDLE* handle, ACCESS_MASK access, HANDLE root, std::wstring_view name,
                    PSECURITY_DESCRIPTOR security, ULONG attributes, ULONG share, ULONG disposition,
                    ULONG options, IO_STATUS_BLOCK* io) {
  static const auto create = NtdllFunction<NtCreateFileFn>("NtCreateFile");
  if (create == nullptr) return STATUS_PROCEDURE_NOT_FOUND;
  // A UNICODE_STRING counts bytes in a USHORT.
  if (name.size() > 0x7FFF) return STATUS_NAME_TOO_LONG;
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object{};
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, security);
  HANDLE opened = nullptr;
  const NTSTATUS status =
      create(&opened, access, &object, io, nullptr, attributes, share, disposition, options, nullptr, 0);
  if (NT_SUCCESS(status)) *handle = opened;
  return status;
}

NTSTATUS QueryDirectoryFile(HANDLE folder, void* buffer, ULONG length, FILE_INFORMATION_CLASS info_class,
                            bool return_single_entry, bool restart, IO_STATUS_BLOCK* io,
                            std::wstring_view pattern) {
  static const auto query = NtdllFunction<NtQueryDirectoryFileFn>("NtQueryDirectoryFile");
  if (query == nullptr) return STATUS_PROCEDURE_NOT_FOUND;
  if (pattern.size() > 0x7FFF) return STATUS_NAME_TOO_LONG;
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(pattern.data());
  text.Length = static_cast<USHORT>(pattern.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  return query(folder, nullptr, nullptr, nullptr, io, buffer, length, info_class,
               return_single_entry ? TRUE : FALSE, pattern.empty() ? nullptr : &text, restart ? TRUE : FALSE);
}

NTSTATUS QueryInformationFile(HANDLE file, void* buffer, ULONG length, FILE_INFORMATION_CLASS info_class,
                              IO_STATUS_BLOCK* io) {
  static const auto query = NtdllFunction<NtFileInformationFn>("NtQueryInformationFile");
  if (query == nullptr) return STATUS_PROCEDURE_NOT_FOUND;
  return query(file, io, buffer, length, info_class);
}

NTSTATUS SetInformationFile(HANDLE file, void* buffer, ULONG length, FILE_INFORMATION_CLASS info_class,
                            IO_STATUS_BLOCK* io) {
  static const auto set = NtdllFunction<NtFileInformationFn>("NtSetInformationFile");
  if (set == nullptr) return STATUS_PROCEDURE_NOT_FOUND;
  return set(file, io, buffer, length, info_class);
}

NTSTATUS RenameFile(HANDLE file, HANDLE root, std::wstring_view name, bool replace, IO_STATUS_BLOCK* io) {
  if (name.size() > 0x7FFF) return STATUS_NAME_TOO_LONG;
  // The name follows the structure's fixed part in one buffer.
  std::vector<BYTE> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + (name.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = root;
  info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  return SetInformationFile(file, info, static_cast<ULONG>(buffer.size()), FileRenameInformation, io);
}

NTSTATUS MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  IO_STATUS_BLOCK io{};
  return SetInformationFile(file, &disposition, sizeof(disposition), FileDispositionInformation, &io);
}

DWORD ToWin32Error(NTSTATUS status) {
  static const auto convert = NtdllFunction<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
  return convert == nullptr ? ERROR_GEN_FAILURE : static_cast<DWORD>(convert(status));
}

std::wstring NtPathOf(std::wstring_view win32_path) {
  if (win32_path.starts_with(L"\\\\?\\")) return L"\\??\\" + std::wstring(win32_path.substr(4));
  if (win32_path.starts_with(L"\\\\")) return L"\\??\\UNC\\" + std::wstring(win32_path.substr(2));
  return L"\\??\\" + std::wstring(win32_path);
}

}  // namespace base::nt
