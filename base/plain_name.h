// What one entry of a folder may be called where the installer makes, opens
// or removes it by name. Every path the installer asks by name is read by
// Windows' path rules, which trim a name's trailing dots and blanks and turn
// a device's name into the device: such a name would reach another entry, or
// none, than the one a handle found. Platform-free.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// The longest name a folder entry holds, in UTF-16 units.
inline constexpr std::size_t kMaxNameUnits = 255;

// Whether `name` names a device wherever it stands as a path's last name:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (and the
// ports Windows numbers with superscript digits), in any case, bare or with
// an extension ("nul.txt"), blanks before the extension included.
bool IsDeviceName(std::wstring_view name);

// Whether `name` is one plain name of a folder entry, the one rule for every
// name the installer makes, opens or removes in a folder: not empty, not
// longer than kMaxNameUnits, no separator or colon (a drive or a stream),
// not "." or "..", no trailing dot or blank (which every path trims, so that
// the path would reach another entry) and no device name.
bool IsPlainName(std::wstring_view name);

}  // namespace base
