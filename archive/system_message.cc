#include "archive/system_message.h"

#include <windows.h>

#include <cwchar>

namespace arc {

std::wstring SystemMessage(int32_t code) {
  const auto value = static_cast<uint32_t>(code);
  // The system's table holds Win32 errors under their own numbers.
  const DWORD id = HRESULT_FACILITY(value) == FACILITY_WIN32 && (value & 0x80000000u) ? HRESULT_CODE(value) : value;
  wchar_t text[512] = {};
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id, 0, text,
                                  static_cast<DWORD>(std::size(text)), nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.')) {
    --length;
  }
  if (length > 0) return std::wstring(text, length);
  wchar_t hex[16] = {};
  std::swprintf(hex, std::size(hex), L"%08X", value);
  return L"error 0x" + std::wstring(hex);
}

}  // namespace arc
