// The names the holder of a folder and its refusal had before they became
// base::Folder and base::Refusal.
#pragma once

#include "base/folder.h"

namespace base {

using HeldFolder = Folder;
using FolderRefusal = Refusal;

}  // namespace base
