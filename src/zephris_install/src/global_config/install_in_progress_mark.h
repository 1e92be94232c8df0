// The machine-wide mark of an install that has started to change the product
// and has not made its last step yet. It is set before the first change (the
// install folders in the registry, the first component unpacked) and cleared
// only after the links were asked for, made or not (a link that cannot be
// made says nothing of the product's files); a run that finds it set installs again
// instead of taking what it finds for an installed product. Files and
// registry values that an interrupted install leaves behind (the client's
// files, an old "Version", a half-written uninstall entry) cannot tell that
// story on their own, this value can.
//
// It lives in HKEY_LOCAL_MACHINE under the product key, which only the
// elevated installer writes: a user could not hide an unfinished install
// there. No other program of the product reads it.
#pragma once

inline constexpr wchar_t kInstallInProgressValue[] = L"InstallInProgress";

// Writes the mark and flushes the key, so that it is on disk before the
// product is touched. False when it could not be written.
bool SetInstallInProgress();

// Removes the mark and flushes the key. A mark that is not there counts as
// cleared.
bool ClearInstallInProgress();

// True when the mark is there (whatever its type or data), or when it cannot
// be told: a doubtful answer leads to a repair, never to a half install taken
// for a whole one. Asked afresh on every call.
bool IsInstallInProgress();
