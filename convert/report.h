// The one line on standard error that each failure gets:
//   scrivel: NAME: REASON
// NAME is the file or directory the failure concerns, as the run found it;
// REASON the system's own text for the error or the program's own words.
// A control byte (0x00-0x1F, 0x7F) anywhere in the line, as a name may
// hold, is shown as '?', as ls -q shows it: so every line is one line, and
// no name can move the cursor, change colours or forge a line of its own.
#ifndef SCRIVEL_CONVERT_REPORT_H_
#define SCRIVEL_CONVERT_REPORT_H_

#include <string>

#include "platform/failure.h"

// Prints "scrivel: NAME: REASON" and LF, as one write.
void Report(const std::string& name, const std::string& reason);

// Prints the line with the words for `failure` as the reason, between
// `before` and `after`: "scrivel: NAME: BEFORE WORDS AFTER".
void ReportFailure(const std::string& name, const Failure& failure, const char* before = "",
                   const char* after = "");

// The words for a failure: the system's text for its error, or what the
// rule that refused it says.
std::string FailureText(const Failure& failure);

// Whether Report (or ReportFailure) printed any line in this run.
bool AnythingReported();

// The characters no line shows as they are: they could end it, move the
// cursor or change colours.
constexpr bool IsControl(unsigned int c) { return c < 0x20 || c == 0x7F; }

#endif  // SCRIVEL_CONVERT_REPORT_H_
