// The help switches and the usage screen.
#ifndef SCRIVEL_FRONTEND_USAGE_H_
#define SCRIVEL_FRONTEND_USAGE_H_

// Whether a lone argument asks for the usage screen: "?", "/?", "-?" exactly,
// or "/h", "-h" in either case.
bool IsHelpSwitch(const char* argument);

// Prints the usage screen on standard output.
void ShowUsage();

#endif  // SCRIVEL_FRONTEND_USAGE_H_
