// How the way the program was started decides what it does: whether a run
// ends by asking for a key, and whether it takes several arguments, from
// the console facts as the system reports them in each way the program can
// be started.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/console_window.h"
#include "frontend/usage.h"

namespace {

struct StartCase {
  const char* started;
  ConsoleFacts console;
  bool fromExplorer;
};
const StartCase Starts[] = {
    {"by Explorer", {1, true, true, true, true}, true},
    {"from a console or a script", {2, true, true, true, true}, false},
    {"from a console with others", {5, true, true, true, true}, false},
    {"on a console of its own, not by Explorer", {1, false, true, true, true}, false},
    {"with input redirected", {1, true, false, true, true}, false},
    {"with output redirected", {1, true, true, false, true}, false},
    {"with errors redirected", {1, true, true, true, false}, false},
    {"with no console at all", {0, false, false, false, false}, false},
};

TEST(KeepsWindowOpen, OnlyAWindowMadeForTheRunAloneAfterItPrinted) {
  for (const StartCase& start : Starts) {
    EXPECT_EQ(StartedFromExplorer(start.console), start.fromExplorer) << start.started;
    EXPECT_EQ(KeepsWindowOpen(start.console, true), start.fromExplorer) << start.started;
    EXPECT_FALSE(KeepsWindowOpen(start.console, false)) << start.started << ", printing nothing";
  }
}

// As this test runs, its output goes to a pipe or a file: never a window
// of its own to keep.
TEST(KeepsWindowOpen, NotForTheWayTheTestsRun) {
  ConsoleFacts here = LookAtConsole();
  printf("  the console here: %lu processes, by Explorer %d, input %d, output %d, error %d\n",
         static_cast<unsigned long>(here.processes), here.byExplorer, here.input, here.output, here.error);
  EXPECT_FALSE(KeepsWindowOpen(here, true));
  EXPECT_FALSE(StartedFromExplorer(here));
}

// Explorer passes each file dropped on the program as an argument of its
// own: each is a pattern then. Started any other way, more than one
// argument is the usage screen, as it always was (an unquoted pattern the
// shell expanded); one argument is the pattern whichever way.
TEST(PatternsToSearch, SeveralOnlyFromExplorerOneAlwaysAndTheHelpSwitchesNever) {
  using Arguments = std::vector<std::string>;
  const Arguments dropped = {"C:\\My Texts\\résumé.txt", "C:\\My Texts\\заметки.txt", "D:\\notes.txt."};
  const Arguments none;
  for (const StartCase& start : Starts) {
    bool several = StartedFromExplorer(start.console);
    EXPECT_EQ(PatternsToSearch(dropped, several), several ? dropped : none) << start.started;
    EXPECT_EQ(PatternsToSearch({"a.txt", "b.txt"}, several), several ? Arguments({"a.txt", "b.txt"}) : none)
        << start.started;
    EXPECT_EQ(PatternsToSearch({"*.txt"}, several), Arguments({"*.txt"})) << start.started;
    EXPECT_EQ(PatternsToSearch({""}, several), Arguments({""})) << start.started;
    EXPECT_EQ(PatternsToSearch(none, several), none) << start.started;  // a double click
    for (const char* help : {"?", "/?", "-?", "/h", "-H"}) {
      EXPECT_EQ(PatternsToSearch({help}, several), none) << start.started << ", " << help;
    }
  }
}

}  // namespace
