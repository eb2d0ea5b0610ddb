// Standard error on POSIX: bytes as they are. There are no console
// windows to keep open.
#include <stdio.h>

#include "platform/console.h"

void WriteErrorText(const char* text, size_t length) { fwrite(text, 1, length, stderr); }

ConsoleFacts LookAtConsole() { return {0, false, false, false, false}; }

void WaitForKey(const char*) {}
