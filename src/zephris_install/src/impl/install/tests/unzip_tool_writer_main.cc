// A program that carries no packed engine and writes it as the install stage
// does; its exit code is the answer.
//   unzip_tool_writer <path>
#include <optional>

#include "base/path_text.h"
#include "base/plain_name.h"
#include "src/zephris_install/src/impl/install/unzip_tool.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return -1;
  const std::optional<base::PlainName> name = base::PlainName::Of(base::FileNameOf(argv[1]));
  if (!name) return ERROR_BAD_PATHNAME;
  return static_cast<int>(WriteUnzipTool(HoldUnzipToolFolder(base::ParentPath(argv[1])), *name));
}
