// The one line on standard error that each failure and notice gets:
//   scrivel: NAME: SENTENCE
// NAME is the file or directory the line concerns, as the run found it;
// SENTENCE one of the catalogue's (messages.h), in the user's language,
// where the system's own text for an error may take a place. A control
// byte (0x00-0x1F, 0x7F) anywhere in the line, as a name may hold, is shown
// as '?', as ls -q shows it: so every line is one line, and no name can
// move the cursor, change colours or forge a line of its own.
#ifndef SCRIVEL_CONVERT_REPORT_H_
#define SCRIVEL_CONVERT_REPORT_H_

#include <initializer_list>
#include <string>

#include "convert/messages.h"
#include "platform/failure.h"

// Prints "scrivel: NAME: SENTENCE" and LF, as one write.
void Report(const std::string& name, Message message, std::initializer_list<std::string> args = {});

// What became of the document, told after a failure.
enum class Outcome { kNone, kNotConverted, kIncomplete, kNoDocument, kEarlierKept, kMayBeIncomplete };

// Prints the line of `failure` (the system's text; a reader of another
// user's pipe that took nothing, its own sentence) and what became of the
// document.
void ReportFailure(const std::string& name, const Failure& failure, Outcome outcome = Outcome::kNone);

// The system's text for a failure, to fill a place in a sentence.
std::string FailureText(const Failure& failure);

// Whether any line was printed in this run.
bool AnythingReported();

// The characters no line shows as they are: they could end it, move the
// cursor or change colours.
constexpr bool IsControl(unsigned int c) { return c < 0x20 || c == 0x7F; }
// And those of 0x80-0x9F, written in UTF-8 (0xC2 and the character): a
// terminal may take U+009B for the start of an escape.
constexpr bool IsControlInUtf8(unsigned int lead, unsigned int next) { return lead == 0xC2 && next >= 0x80 && next <= 0x9F; }

#endif  // SCRIVEL_CONVERT_REPORT_H_
