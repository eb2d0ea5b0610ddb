// Standard error as the user sees it, and the console window a run may
// have had made for it alone.
#ifndef SCRIVEL_PLATFORM_CONSOLE_H_
#define SCRIVEL_PLATFORM_CONSOLE_H_

#include <stddef.h>
#include <stdint.h>

// Writes text in the character set of scrivel's names and messages
// (POSIX: bytes as they are; Windows: UTF-8), with LF line ends, to
// standard error. On Windows a console receives it as Unicode, so that
// every name shows as it is whatever the console's own code page; a file
// or a pipe receives it in the ANSI code page, as the programs reading it
// expect, with '?' for a character the code page lacks (never a best fit)
// and CR LF line ends, as the runtime's text mode writes them.
void WriteErrorText(const char* text, size_t length);

// What the system tells of how the program was started: how many
// processes share its console (0: there is none), whether the process
// that started it is Explorer (the shell of the desktop), and whether
// standard input, output and error are that console. POSIX has no console
// windows: none.
struct ConsoleFacts {
  uint32_t processes;
  bool byExplorer;
  bool input, output, error;
};
ConsoleFacts LookAtConsole();

// Asks for a key on the console, in the line `prompt`, and waits until one
// is pressed (POSIX: returns at once).
void WaitForKey(const char* prompt);

#endif  // SCRIVEL_PLATFORM_CONSOLE_H_
