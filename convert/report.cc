// The lines of failures and notices, each one line on standard error.
#include "convert/report.h"

#include "platform/console.h"

namespace {
bool reported = false;
}  // namespace

bool AnythingReported() { return reported; }

void Report(const std::string& name, const std::string& reason) {
  reported = true;
  std::string line = "scrivel: " + name + ": " + reason;
  for (char& c : line) {
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  }
  line += '\n';
  WriteErrorText(line.data(), line.size());
}

void ReportFailure(const std::string& name, const Failure& failure, const char* before, const char* after) {
  Report(name, before + FailureText(failure) + after);
}

std::string FailureText(const Failure& failure) {
  switch (failure.kind) {
    case Failure::kLinkOfAnotherUser:
      return "a link made by another user";
    case Failure::kLinkToNothing:
      return "a link to nothing";
    case Failure::kPipeOfAnotherUser:
      return "a pipe of another user, and not everyone may read the text";
    case Failure::kPipeStalled:
      return "its reader, another user, has taken nothing for " + std::to_string(StalledPipeSeconds) + " seconds";
    case Failure::kSystem:
      break;
  }
  return SystemText(failure.code);
}
