// The console window a run may have had made for it alone.
#ifndef SCRIVEL_FRONTEND_CONSOLE_WINDOW_H_
#define SCRIVEL_FRONTEND_CONSOLE_WINDOW_H_

#include "platform/console.h"

// Whether Explorer started the run (a double click, files dropped on the
// program) in a console window of its own, shared with no other process,
// which closes as the program ends. Never when started from a console or
// a script (another process shares it, or another started it, as wine
// starts a program from a terminal) or with anything redirected.
bool StartedFromExplorer(const ConsoleFacts& console);

// Whether a run ends by asking for a key: when Explorer started it and it
// printed anything, which the window closing would take away before anyone
// could read it.
bool KeepsWindowOpen(const ConsoleFacts& console, bool printed);

#endif  // SCRIVEL_FRONTEND_CONSOLE_WINDOW_H_
