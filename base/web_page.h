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

// Opens `url` through the shell when IsWebUrl holds, without waiting; true
// when the shell took it. A refused address is logged once and not opened.
bool OpenWebPage(const std::wstring& url);

}  // namespace base
