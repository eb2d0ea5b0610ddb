// The lines of failures and notices, each one line on standard error.
#include "convert/report.h"

#include "platform/console.h"

namespace {
// Set by the first call of Report and never cleared, so a notice counts as much as a failure.
bool reported = false;
}  // namespace

bool AnythingReported() { return reported; }

void Report(const std::string& name, Message message, std::initializer_list<std::string> args) {
  reported = true;
  // Name and sentence are joined before the masking below, so control bytes in a name, an argument
  // or the system's text are caught alike.
  std::string line = "scrivel: " + name + ": " + Sentence(message, args);
  std::string shown;
  shown.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    // Where char is signed, a byte such as 0xC2 would be negative and never match the lead byte
    // tested below.
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (IsControl(c)) {
      shown += '?';
    } else if (i + 1 < line.size() && IsControlInUtf8(c, static_cast<unsigned char>(line[i + 1]))) {
      shown += '?';
      // The pair gives one '?': C2 9B is skipped whole, not leaving 9B behind.
      ++i;
    } else {
      shown += line[i];
    }
  }
  line.swap(shown);
  // Added after the loop, which would have turned this LF into '?' too.
  line += '\n';
  WriteErrorText(line.data(), line.size());
}

void ReportFailure(const std::string& name, const Failure& failure, Outcome outcome) {
  if (failure.kind == Failure::kPipeStalled) {
    // Any outcome but kNoDocument, even the default kNone, is told as incomplete.
    Message stalled = outcome == Outcome::kNoDocument ? Message::kPipeStalledNoDocument : Message::kPipeStalledIncomplete;
    Report(name, stalled, {std::to_string(StalledPipeSeconds)});
    return;
  }
  Message message = Message::kFailed;
  switch (outcome) {
    case Outcome::kNone: message = Message::kFailed; break;
    case Outcome::kNotConverted: message = Message::kFailedNotConverted; break;
    case Outcome::kIncomplete: message = Message::kFailedIncomplete; break;
    case Outcome::kNoDocument: message = Message::kFailedNoDocument; break;
    case Outcome::kEarlierKept: message = Message::kFailedEarlierKept; break;
    case Outcome::kMayBeIncomplete: message = Message::kFailedMayBeIncomplete; break;
  }
  Report(name, message, {FailureText(failure)});
}

std::string FailureText(const Failure& failure) {
  std::string text = SystemText(failure.code);
  // A code without a text still fills its place, by number.
  return text.empty() ? Sentence(Message::kSystemErrorNumber, {std::to_string(failure.code)}) : text;
}
