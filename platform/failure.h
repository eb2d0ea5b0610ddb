// Why an operation of the system did not do what scrivel asked: the
// system's own error, or one of scrivel's rules refusing what another user
// left in the way.
#ifndef SCRIVEL_PLATFORM_FAILURE_H_
#define SCRIVEL_PLATFORM_FAILURE_H_

#include <stdint.h>

#include <string>

// A reader of another user's FIFO that takes nothing for this long is
// given up on, so that the run goes on.
constexpr int StalledPipeSeconds = 10;

struct Failure {
  enum Kind : uint8_t {
    kSystem,             // the system's error `code`
    kLinkOfAnotherUser,  // a link another user made: at a document's name,
                         // or, for a text, one to a file not theirs
    kLinkToNothing,      // a link at a document's name that leads to no file
    kPipeOfAnotherUser,  // another user's FIFO at a document's name, and
                         // not everyone may read the text
    kPipeStalled,        // another user's FIFO took nothing for StalledPipeSeconds
  };
  Kind kind = kSystem;
  uint32_t code = 0;  // kSystem: errno on POSIX, a Win32 error code on Windows

  static Failure System(uint32_t code) { return Failure{kSystem, code}; }
  static Failure Refused(Kind kind) { return Failure{kind, 0}; }
};

// The system's own text for the error `code`, in the user's language (see
// SetUpUserLanguage), on one line: without its line end and its closing
// full stop, so that it reads well followed by more words; empty for a code
// the system has no text for.
std::string SystemText(uint32_t code);

#endif  // SCRIVEL_PLATFORM_FAILURE_H_
