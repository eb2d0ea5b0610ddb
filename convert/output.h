// Writing the document and reporting system failures.
#ifndef SCRIVEL_CONVERT_OUTPUT_H_
#define SCRIVEL_CONVERT_OUTPUT_H_

#include "platform/platform.h"

// Creates the file at `path`, or empties it when it exists, open for
// writing; others may read it meanwhile but not write it.
// INVALID_HANDLE_VALUE on failure, with the reason left for GetLastError.
HANDLE CreateOutputFile(const char* path);

// Writes `length` bytes to `handle` in one call. True when all of them were
// written; false after printing the reason on standard error otherwise.
bool WriteChunk(HANDLE handle, const char* bytes, DWORD length);

// Prints `text` in the error-line form: the text, ": ", the C runtime's
// description of errno, LF. errno is kept as it was, so every line of a run
// describes the same value (glibc's perror itself can change it). The tail
// describes errno, not the failure (so it is normally "Success" or "No
// error"): that is the program's message form, kept on purpose.
void PrintErrorLine(const char* text);

// Prints the system's text for the last failed system call in the
// error-line form: the text, ": ", the C runtime's description of errno, LF.
void ReportLastError();
// The same for a given system error code; a code the system has no text for
// is printed as "system error N".
void ReportError(DWORD code);

#endif  // SCRIVEL_CONVERT_OUTPUT_H_
