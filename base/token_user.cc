#include "base/token_user.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "base/scoped_handle.h"

namespace base {

std::wstring TokenUserSid() {
  ScopedKernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
  ScopedLocalMemory text;
  if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid,
                                reinterpret_cast<wchar_t**>(text.Receive()))) {
    return {};
  }
  return static_cast<const wchar_t*>(text.Get());
}

}  // namespace base
