#include "base/nt_key.h"

#include <cstring>
#include <vector>

#include "base/ntdll_function.h"

namespace base::nt {

namespace {

// KeyNameInformation of KEY_INFORMATION_CLASS, which mingw-w64 keeps to
// <ddk/wdm.h>, a header that does not build beside <windows.h>.
constexpr int kKeyNameInformation = 3;

using NtCreateKeyFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, ULONG, PUNICODE_STRING, ULONG,
                                       PULONG);
using NtDeleteKeyFn = NTSTATUS(NTAPI*)(HANDLE);
using NtQueryKeyFn = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

}  // namespace

NTSTATUS CreateKeyNoFollow(HKEY* key, ACCESS_MASK access, HKEY parent, std::wstring_view name, ULONG options,
                           ULONG* disposition) {
  static const auto create = NtdllFunction<NtCreateKeyFn>("NtCreateKey");
  if (create == nullptr) return STATUS_PROCEDURE_NOT_FOUND;
  // A UNICODE_STRING counts bytes in a USHORT.
  if (name.size() > 0x7FFF) return STATUS_NAME_TOO_LONG;
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object{};
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE | OBJ_OPENLINK, parent, nullptr);
  HANDLE made = nullptr;
  ULONG made_disposition = 0;
  const NTSTATUS status = create(&made, access, &object, 0, nullptr, options, &made_disposition);
  if (NT_SUCCESS(status)) {
    *key = static_cast<HKEY>(made);
    if (disposition != nullptr) *disposition = made_disposition;
  }
  return status;
}

NTSTATUS DeleteKey(HKEY key) {
  static const auto remove = NtdllFunction<NtDeleteKeyFn>("NtDeleteKey");
  if (remove == nullptr) return STATUS_PROCEDURE_NOT_FOUND;
  return remove(key);
}

std::optional<std::wstring> KeyName(HKEY key) {
  static const auto query = NtdllFunction<NtQueryKeyFn>("NtQueryKey");
  if (query == nullptr) return std::nullopt;
  // KEY_NAME_INFORMATION: a ULONG byte count, then the name without a NUL.
  std::vector<BYTE> buffer(512);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status =
        query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if ((status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) && needed > buffer.size()) {
      buffer.resize(needed);
      continue;
    }
    if (!NT_SUCCESS(status) || buffer.size() < sizeof(ULONG)) return std::nullopt;
    ULONG bytes = 0;
    std::memcpy(&bytes, buffer.data(), sizeof(bytes));
    if (bytes % sizeof(wchar_t) != 0 || bytes > buffer.size() - sizeof(ULONG)) return std::nullopt;
    std::wstring name(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), buffer.data() + sizeof(ULONG), bytes);
    return name;
  }
}

}  // namespace base::nt
