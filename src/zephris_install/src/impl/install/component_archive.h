// Checks on a component archive on disk, shared by the download and the
// install stage.
#pragma once

#include <string>

// Anything (a file, a folder) stands at the path.
bool PathExists(const std::wstring& path);

// The MD5 text computed over an archive's bytes equals `expected`, without
// regard to case.
bool Md5TextMatches(const std::string& md5, const std::string& expected);
