// ql_child_system <file>: runs `echo shell> "<file>"` through the C
// runtime's _wsystem (which runs "%ComSpec% /c ...") and exits with what it
// gave back.
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring command = L"echo shell> \"" + std::wstring(argv[1]) + L"\"";
  return _wsystem(command.c_str());
}
