// The help switches, the patterns of the arguments, and the usage screen,
// as the program has always shown it.
#include "frontend/usage.h"

#include <stdio.h>
#include <string.h>

bool IsHelpSwitch(const char* argument) {
  if (strcmp(argument, "?") == 0 || strcmp(argument, "/?") == 0 || strcmp(argument, "-?") == 0) {
    return true;
  }
  // The tests stop at the first mismatch, so an empty or one-character argument is not read past
  // its terminator; "/help" fails at its third character.
  return (argument[0] == '/' || argument[0] == '-') && (argument[1] == 'h' || argument[1] == 'H') &&
         argument[2] == '\0';
}

std::vector<std::string> PatternsToSearch(const std::vector<std::string>& arguments, bool severalTaken) {
  if (arguments.size() == 1) {
    if (IsHelpSwitch(arguments[0].c_str())) return {};
    return arguments;
  }
  // No arguments give an empty list either way. Among several, help switches are not looked for:
  // "/?" beside a name stays a pattern when severalTaken is set.
  return severalTaken ? arguments : std::vector<std::string>();
}

void ShowUsage() {
  printf("\n\n%s\n", "-*-   scrivel " SCRIVEL_VERSION "   *   Windows-1251 text to RTF, as is   -*-");
  printf("\n%s\n", "The primitive plain text to RTF 'as is' converter");
  printf("\n%s\n", "Usage: scrivel.com wildcards");
  printf("\n%s\n\n", "complains_n_suggestions direct to maintainers@users.noreply.c-seed-49d5bab5.example");
}
