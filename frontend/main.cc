// scrivel: converts every file that matches a wildcard pattern into an RTF
// document beside it. Exit status 0 when every match converted (or nothing
// matched, or the usage screen was asked for), 1 when anything failed, the
// search itself included.
#include <string.h>

#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "convert/document.h"
#include "convert/messages.h"
#include "convert/report.h"
#include "frontend/console_window.h"
#include "frontend/file_finder.h"
#include "frontend/usage.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/document_file.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/language.h"

namespace {

// Converts every match of `pattern`; false when anything failed. A run
// asked to stop ends at once, with *interrupted set.
bool ConvertMatches(const std::string& pattern, WrittenDocuments* written, bool* interrupted) {
  FileFinder finder;
  if (!finder.SetPattern(pattern.c_str())) {
    Report(pattern, Message::kPatternTooLong, {std::to_string(PathBytes - 1)});
    return false;
  }
  bool ok = true;
  while (finder.Next()) {
    const Match& found = finder.Found();
    // A temporary file an interrupted run may have left is none of the
    // user's texts.
    if (found.directory || IsTemporaryName(found.name)) continue;
    // A match is converted where it was found.
    const Directory& directory = finder.Where();
    if (PathTooLong(directory.Path().size() + strlen(found.name))) {
      Report(directory.Path() + found.name, Message::kNameTooLong, {std::to_string(PathBytes - 1)});
      ok = false;
      continue;
    }
    ok = ConvertFile(directory, found.name, written) && ok;
    if (Interruption() != 0) {
      *interrupted = true;
      return false;
    }
  }
  // Nothing found is no failure; a search that could not be made is.
  const Failure& failure = finder.LastFailure();
  if (failure.kind != Failure::kSystem || failure.code != 0) {
    size_t directoryLength = DirectoryPartLength(pattern.c_str());
    std::string where = directoryLength > 0 ? pattern.substr(0, directoryLength) : std::string(".");
    if (failure.kind == Failure::kLinkOfAnotherUser) {
      Report(where, Message::kNotSearchedLinkOfAnotherUser);
    } else {
      ReportFailure(where, failure);
    }
    ok = false;
  }
  return ok;
}

// The run itself; *usage tells whether it showed the usage screen.
int Run(const std::vector<std::string>& arguments, const ConsoleFacts& console, bool* usage) {
  std::vector<std::string> patterns = PatternsToSearch(arguments, StartedFromExplorer(console));
  if (patterns.empty()) {
    ShowUsage();
    *usage = true;
    return 0;
  }
  // Files dropped together are one run: a document written for one is
  // not written over for another.
  WrittenDocuments written;
  bool ok = true;
  for (const std::string& pattern : patterns) {
    bool interrupted = false;
    ok = ConvertMatches(pattern, &written, &interrupted) && ok;
    if (interrupted) return InterruptedStatus();
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  SpeakLanguage(SetUpUserLanguage());
  CatchInterrupts();
  const ConsoleFacts console = LookAtConsole();
  bool usage = false;
  int status = Run(ProgramArguments(argc, argv), console, &usage);
  StopCatchingInterrupts();
  // A window made for this run alone stays until what it printed is read:
  // the usage screen, a notice, or a failure's line.
  bool printed = usage || AnythingReported() || status != 0;
  if (KeepsWindowOpen(console, printed)) WaitForKey(Sentence(Message::kPressAKey).c_str());
  return status;
}
