// The arguments on Windows: the system's Unicode command line, split as
// the C runtime splits it (the shell's own splitter is in SHELL32, which
// the program must not need).
#include "platform/command_line.h"
#include "platform/win32/win32_files.h"

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::wstring> wide = SplitCommandLine(GetCommandLineW());
  std::vector<std::string> arguments;
  for (size_t i = 1; i < wide.size(); ++i) arguments.push_back(Utf8(wide[i]));
  return arguments;
}
