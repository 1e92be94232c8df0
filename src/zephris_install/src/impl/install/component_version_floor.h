// How old a component may be. A component list names, for each component, the
// version its archive holds, and for the whole list the product's version,
// which the install stage writes to HKLM. A list cached in the user's own
// files names whatever the user wrote there: an older build of the same
// signer, with the flaws its successors mended, is still a signed setup that
// the elevated installer would run. The machine's own record of what it has
// installed (HKLM, which only an administrator writes; never the user's HKCU
// copy) is the floor for such a list. A list the web API answered over a
// verified connection is the maker's word, which may well be a deliberate
// step back from a broken release: it is not held to the floor. Either way,
// the setup that runs must itself be at least the version its list names, so
// that a listed new version cannot wrap an old setup.
#pragma once

#include <optional>
#include <string>

#include "base/client_update_info.h"
#include "base/file_version.h"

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

// Why the setup at `program` of `component` may not run, or empty when it may.
// `from_user_files`: the list came from the cache in the user's files, and
// the component's listed version must not be below the installed one. In
// every case the setup's own file version (read by name: the caller holds
// the file without write sharing) must be at least the listed version; a
// listed text that is no version, or a setup without a version, is refused.
std::string SetupVersionRefusal(const data::Component& component, const std::wstring& program, bool from_user_files);
