// The functions a Windows program or DLL imports by name, read from its bytes:
// the import table the loader resolves before the first line runs, and the
// delay-import table resolved at each DLL's first call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pe_imports {

struct Import {
  std::string dll;       // as the image names it
  std::string function;  // empty for an import by ordinal
  bool delayed = false;
};

// All imports of a PE32 or PE32+ image held as a file's bytes. Throws
// std::runtime_error when the bytes are not such an image or a table points
// outside them.
std::vector<Import> ReadImports(const std::vector<uint8_t>& image);

}  // namespace pe_imports
