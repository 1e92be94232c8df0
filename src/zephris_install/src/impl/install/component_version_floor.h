// How old a component may be, and what it may be. A component list names,
// for each component, its type and the version its archive holds, and for
// the whole list the product's version, which the install stage writes to
// HKLM. A list cached in the user's own files names whatever the user wrote
// there: an older build of the same signer, with the flaws its successors
// mended, is still a signed setup that the elevated installer would run. The
// machine's own record of what it has installed (HKLM, which only an
// administrator writes; never the user's HKCU copy) is the floor for such a
// list. Whose record is the floor: the row's type is the user's word too,
// and would pick the lowest floor, or none; so the setup states what it
// installs, the registry name of its component's kind as its version
// resource's "ProductName", and a setup of the user's list that states none,
// or another than its row's type, does not run. Every program image beside
// such a setup is held to the listed version as well: the setup loads and
// installs them. A list the web API answered over a verified connection is
// the maker's word, which may well be a deliberate step back from a broken
// release: it is not held to the floor, and a maker's setup that states no
// kind still runs; one that states another kind than its row's would have
// the listed version written under the wrong key, and does not. On every
// road the setup must itself be at least the version its list names, so
// that a listed new version cannot wrap an old setup.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "base/client_update_info.h"
#include "base/file_version.h"
#include "base/path_manager.h"

// The component kind whose key a component of the list's `type` writes: the
// list's types and the product's component kinds share their numbers (the
// client application 1, the engine's box 2, the Android image 3, the
// runtimes and applets 4 to 7, the Kesmo engine 12). None for "other" (0),
// the numbers without a name and any other number.
std::optional<base::ComponentKind> ComponentKindOfType(data::ComponentType type);

// The version the machine has installed of the component of `type`: the
// "Version" its setup stored under the component's key in HKLM. None when
// the type has no key of its own, or the machine holds no version of it
// (nothing installed: no value, or the "1.0.0.0" that stands for none), or
// what it holds is no version.
std::optional<base::FileVersion> InstalledComponentVersion(data::ComponentType type);
// The product's version this installer stored in HKLM, none as above.
std::optional<base::FileVersion> InstalledProductVersion();

// "a.b.c.d", for the log.
std::string VersionText(const base::FileVersion& version);

// Why the setup of `component`, held open for reading as `setup` since its
// signature was checked, may not run, or empty when it may.
// `from_user_files`: the list came from the cache in the user's files; the
// row's type must have a component key, the setup must state that kind, and
// the component's listed version must not be below the installed one.
// Otherwise a setup that states a kind must state its row's. In every case
// the setup's own file version must be at least the listed version; a listed
// text that is no version, or a setup without a version, is refused.
std::string SetupVersionRefusal(const data::Component& component, HANDLE setup, bool from_user_files);

// Why a program image of a component's folder, held open for reading as
// `image`, may not stay beside a setup of a list from the user's files that
// names `listed`: it has no file version, or one below it. Empty when it may.
std::string ImageVersionRefusal(const base::FileVersion& listed, HANDLE image);
