// Paths taken apart and put together as text, read as the C++ library of this
// toolchain reads Windows paths (and so as the program read them before):
// "C:" is a root name, a run of "\" or "/" at the front (after the root name)
// the root folder, and either slash separates names. A UNC path has no root
// name of its own: "\\server\share" is the root folder and two names below it.
// Nothing here asks the disk.
#pragma once

#include <string>
#include <string_view>

namespace base {

// `name` below `folder`: a separator goes between them unless `folder` ends in
// one (or is a bare drive, "C:"). A `name` that is absolute, or names another
// root, replaces `folder`; one that starts at a root folder ("\x") keeps only
// the root name of `folder`.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);

// Everything before the last name and the separators in front of it: the
// folder of a file. A path without names ("C:\", "\\") is its own
// parent; a single relative name has an empty one. A trailing separator
// counts as an empty last name, so the parent of "C:\a\" is "C:\a".
std::wstring ParentPath(std::wstring_view path);

// The last name; empty when the path ends in a separator or has no names.
std::wstring FileNameOf(std::wstring_view path);

// "C:" at the front; empty when there is none.
std::wstring RootNameOf(std::wstring_view path);

// A root name and a root folder: the path does not depend on the current
// folder or the current drive.
bool IsAbsolutePath(std::wstring_view path);

// The path with backslashes only, without repeated separators, "." names and
// names undone by a following "..", and without ".." right after the root
// folder. A path that comes to nothing is ".".
std::wstring LexicallyNormal(std::wstring_view path);

}  // namespace base
