// The folder a component is unpacked into, "<data dir>\Component\<name>". Its
// Setup.exe then runs elevated from there, so from before the first file
// lands until that run has ended no other user may write into it or into
// "Component", nor put another folder in its place.
#pragma once

#include <string>

#include "base/folder.h"
#include "base/scoped_handle.h"

struct HeldComponentFolder {
  base::Folder components;  // "Component", with every element from its drive on
  base::Folder folder;      // "Component\<name>", held from "Component" on
  bool IsValid() const { return components.IsValid() && folder.IsValid(); }
};

// Makes "Component" a work folder (base/folder.h FolderLeaf::kWork: one others
// could change is replaced whole, as what it holds is unpacked anew every time),
// refusing a link at it or at any element above it (base/folder.h),
// removes what an earlier run or anyone else left at `folder` (a link as
// itself), then makes `folder` anew, admin-only and empty, in the one step
// that holds it. Invalid when either cannot be made safe or anything stays
// at `folder`: what could not be removed keeps the access list, and the open
// handles, of whoever put it there, and is not used. One line of the product
// log then, and the reason in GetLastError.
HeldComponentFolder PrepareComponentFolder(const std::wstring& folder);
