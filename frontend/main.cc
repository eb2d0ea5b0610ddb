// scrivel: converts every file that matches a wildcard pattern into an RTF
// document beside it. Exit status 0 when every match converted (or nothing
// matched, or the usage screen was asked for), 1 when anything failed, the
// search itself included.
#include <string.h>

#include <string>

#include "convert/convert_file.h"
#include "convert/document.h"
#include "convert/messages.h"
#include "convert/report.h"
#include "frontend/console_window.h"
#include "frontend/file_finder.h"
#include "frontend/usage.h"
#include "platform/console.h"
#include "platform/document_file.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/language.h"

namespace {

// The run itself; *usage tells whether it showed the usage screen.
int Run(int argc, char** argv, bool* usage) {
  if (argc != 2 || IsHelpSwitch(argv[1])) {
    ShowUsage();
    *usage = true;
    return 0;
  }
  const char* pattern = argv[1];
  const std::string longest = std::to_string(PathBytes - 1);
  FileFinder finder;
  if (!finder.SetPattern(pattern)) {
    Report(pattern, Message::kPatternTooLong, {longest});
    return 1;
  }
  WrittenDocuments written;
  bool ok = true;
  while (finder.Next()) {
    const Match& found = finder.Found();
    // A temporary file an interrupted run may have left is none of the
    // user's texts.
    if (found.directory || IsTemporaryName(found.name)) continue;
    if (!found.exact) {
      finder.ReportFound(Sentence(Message::kNameNotHeld).c_str());
      ok = false;
      continue;
    }
    // A match is converted where it was found.
    const Directory& directory = finder.Where();
    if (directory.Path().size() + strlen(found.name) >= PathBytes) {
      Report(directory.Path() + found.name, Message::kNameTooLong, {longest});
      ok = false;
      continue;
    }
    ok = ConvertFile(directory, found.name, &written) && ok;
    if (Interruption() != 0) return InterruptedStatus();
  }
  // Nothing found is no failure; a search that could not be made is.
  const Failure& failure = finder.LastFailure();
  if (failure.kind != Failure::kSystem || failure.code != 0) {
    size_t directoryLength = DirectoryPartLength(pattern);
    ReportFailure(directoryLength > 0 ? std::string(pattern, directoryLength) : std::string("."), failure);
    ok = false;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  SpeakLanguage(SetUpUserLanguage());
  CatchInterrupts();
  bool usage = false;
  int status = Run(argc, argv, &usage);
  StopCatchingInterrupts();
  // A window made for this run alone stays until what it printed is read:
  // the usage screen, a notice, or a failure's line.
  bool printed = usage || AnythingReported() || status != 0;
  if (KeepsWindowOpen(LookAtConsole(), printed)) WaitForKey(Sentence(Message::kPressAKey).c_str());
  return status;
}
