// The arguments the program was started with.
#ifndef SCRIVEL_PLATFORM_COMMAND_LINE_H_
#define SCRIVEL_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

// The program's arguments, its own name left out, in the character set of
// scrivel's names (see WriteErrorText). POSIX: argv as it is. Windows: the
// command line as the system keeps it, in Unicode, split as the C runtime
// splits it into argv, in UTF-8, so that a name typed or dropped arrives
// as it is (argv itself is in the ANSI code page, with a best fit or '?',
// a wildcard, for a character the code page lacks).
std::vector<std::string> ProgramArguments(int argc, char** argv);

#endif  // SCRIVEL_PLATFORM_COMMAND_LINE_H_
