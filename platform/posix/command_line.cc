// The arguments on POSIX: argv's bytes, as names are.
#include "platform/command_line.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
