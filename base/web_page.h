// Pages opened in the user's browser. The installer runs elevated and opens
// addresses that come from server answers and from files the user can write:
// handed to the shell, a path or another scheme would start a program (or
// whatever handles that scheme) with the installer's rights. Only a plain web
// address is ever handed over.
#pragma once

#include <string>
#include <string_view>

namespace base {

// An absolute http:// or https:// address with a host, made of the
// characters an address may hold unescaped: no space, no quote, no control
// character, nothing a browser's command line could take for an option.
bool IsWebUrl(std::wstring_view url);

// Hands `url` to the signed-in user's desktop shell when IsWebUrl holds,
// without waiting; true when the desktop took it. The browser then starts as
// the user, not as a child of this process. Without a desktop shell to take
// it (none running, or a step of it missing) the page is not opened. A
// refused address or a failure is logged once.
bool OpenWebPage(const std::wstring& url);

}  // namespace base
