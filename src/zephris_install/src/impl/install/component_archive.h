// Checks on a component archive on disk, shared by the download and the
// install stage.
#pragma once

#include <string>

#include "base/client_update_info.h"
#include "report/install_outcome.h"

// Anything (a file, a folder) stands at the path.
bool PathExists(const std::wstring& path);

// The MD5 text computed over an archive's bytes equals `expected`, without
// regard to case.
bool Md5TextMatches(const std::string& md5, const std::string& expected);

// The failure of an archive whose MD5 (`local`, "null" when it was not read)
// is not the one the list names, in either stage: the archive's URL, and
// whether anything stood at `path`. The components' loop names the component.
zephris_report::InstallOutcome ChecksumMismatch(const data::Component& component, const std::wstring& path,
                                                const std::string& local);
