// The console window a run may have had made for it alone.
#ifndef SCRIVEL_FRONTEND_CONSOLE_WINDOW_H_
#define SCRIVEL_FRONTEND_CONSOLE_WINDOW_H_

#include "platform/console.h"

// Whether a run ends by asking for a key: when Explorer started it (a
// double click, a file dropped on the program) in a console window of its
// own, shared with no other process, which closes as the program ends,
// before anyone could read what it printed. Never when started from a
// console or a script (another process shares it, or another started it,
// as wine starts a program from a terminal) or with anything redirected.
bool KeepsWindowOpen(const ConsoleFacts& console, bool printed);

#endif  // SCRIVEL_FRONTEND_CONSOLE_WINDOW_H_
