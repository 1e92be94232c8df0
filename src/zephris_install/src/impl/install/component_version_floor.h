// How old a component of a list from the user's files may be. Such a list is
// taken only as the maker's list holds it (list_provenance.h), but the
// maker's list kept for a channel, or the one the web API still answers for
// it, may be older than what the machine has installed since: an older build
// of the same signer, with the flaws its successors mended, is still a signed
// setup that the elevated installer would run. The machine's own record of
// what it has installed (HKLM, which only an administrator writes; never the
// user's HKCU copy) is the floor: of the list's version, which becomes the
// product's, and of each component's listed version, under the key of the
// component kind its row's type (the maker's) names. A list the web API
// answered in this run is the maker's word of now, which may well be a
// deliberate step back from a broken release: it has no floor.
#pragma once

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

// Why `component`, of a list from the user's files, may not be installed over
// what the machine has: its listed version is below the installed version of
// its kind, or is no version while the machine has one. Empty when it may (a
// kind without a key of its own, or none installed, sets no floor).
std::string CachedComponentFloorRefusal(const data::Component& component);
