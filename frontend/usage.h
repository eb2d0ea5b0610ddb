// The help switches, the patterns a run's arguments give, and the usage
// screen.
#ifndef SCRIVEL_FRONTEND_USAGE_H_
#define SCRIVEL_FRONTEND_USAGE_H_

#include <string>
#include <vector>

// Whether a lone argument asks for the usage screen: "?", "/?", "-?" exactly,
// or "/h", "-h" in either case.
bool IsHelpSwitch(const char* argument);

// The patterns a run searches, in turn, for its arguments: its one
// argument, but a help switch; each of several only where `severalTaken`,
// for a start from Explorer, which passes each file dropped on the program
// as an argument of its own; otherwise none, for the usage screen: no
// argument, or more than one from a console or a script, where the rule
// of one argument holds (an unquoted pattern the shell expanded).
std::vector<std::string> PatternsToSearch(const std::vector<std::string>& arguments, bool severalTaken);

// Prints the usage screen on standard output.
void ShowUsage();

#endif  // SCRIVEL_FRONTEND_USAGE_H_
