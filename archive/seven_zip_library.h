// The 7-Zip engine library, loaded at run time from a path, and the creation
// of its archive objects. A library object must outlive every handler built
// on it.
#pragma once

#include <windows.h>

#include <string>

#include "archive/seven_zip_interfaces.h"
#include "base/held_library.h"
#include "base/scoped_handle.h"

namespace arc {

class SevenZipLibrary {
 public:
  // Loads the library at the full path `dll_path` and resolves
  // "CreateObject"; throws ArchiveException. The engine runs in whatever
  // process loads it, elevated as well: its folders from the drive's root
  // on and the file itself are held from before `check` judges the file
  // (through the handle that holds it) until it is loaded, so no folder on
  // the way can be swapped in between (base/held_library.h). A link on the
  // way, or a file the check turns down, loads nothing.
  SevenZipLibrary(const std::wstring& dll_path, const base::HeldFileCheck& check);
  // The same for an engine whose folder only administrators can write, held
  // the same way, whose file nothing else vouches for.
  explicit SevenZipLibrary(const std::wstring& dll_path);
  virtual ~SevenZipLibrary() = default;
  SevenZipLibrary(const SevenZipLibrary&) = delete;
  SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

  // Throws ArchiveException("Cannot get class object", result) on failure.
  void CreateArchiveObject(const GUID& class_id, const GUID& interface_id, void** out) const;

 private:
  base::ScopedModule module_;
  CreateObjectFunc create_object_ = nullptr;
};

}  // namespace arc
