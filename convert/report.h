// The one line on standard error that each failure gets:
//   scrivel: NAME: REASON
// NAME is the file or directory the failure concerns, as the run found it;
// REASON the system's own text for the error or the program's own words.
// A control byte (0x00-0x1F, 0x7F) anywhere in the line, as a name may
// hold, is shown as '?', as ls -q shows it: so every line is one line, and
// no name can move the cursor, change colours or forge a line of its own.
#ifndef SCRIVEL_CONVERT_REPORT_H_
#define SCRIVEL_CONVERT_REPORT_H_

#include <stddef.h>

#include <string>

#include "platform/platform.h"

// Prints "scrivel: NAME: REASON" and LF, as one write.
void Report(const std::string& name, const std::string& reason);

// Prints the line with the system's text for `code` as the reason, between
// `before` and `after`: "scrivel: NAME: BEFORE TEXT AFTER".
void ReportError(const std::string& name, DWORD code, const char* before = "",
                 const char* after = "");

// Whether Report (or ReportError) printed any line in this run.
bool AnythingReported();

// The system's text for `code` on one line: without its line end and its
// closing full stop, so that it reads well followed by more words; "system
// error N" for a code the system has no text for.
std::string ErrorText(DWORD code);

#endif  // SCRIVEL_CONVERT_REPORT_H_
