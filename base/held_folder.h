// The name the holder of a folder had before it became base::Folder.
#pragma once

#include "base/folder.h"

namespace base {

using HeldFolder = Folder;

}  // namespace base
