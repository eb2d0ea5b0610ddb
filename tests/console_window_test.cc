// When a run ends by asking for a key: the console facts as the system
// reports them in each way the program can be started.
#include <stdio.h>

#include <gtest/gtest.h>

#include "frontend/console_window.h"

namespace {

TEST(KeepsWindowOpen, OnlyAWindowMadeForTheRunAloneAfterItPrinted) {
  struct WindowCase {
    const char* started;
    ConsoleFacts console;
    bool printed;
    bool keeps;
  };
  const WindowCase cases[] = {
      {"by Explorer, printing", {1, true, true, true, true}, true, true},
      {"by Explorer, printing nothing", {1, true, true, true, true}, false, false},
      {"from a console or a script", {2, true, true, true, true}, true, false},
      {"from a console with others", {5, true, true, true, true}, true, false},
      {"on a console of its own, not by Explorer", {1, false, true, true, true}, true, false},
      {"with input redirected", {1, true, false, true, true}, true, false},
      {"with output redirected", {1, true, true, false, true}, true, false},
      {"with errors redirected", {1, true, true, true, false}, true, false},
      {"with no console at all", {0, false, false, false, false}, true, false},
  };
  for (const WindowCase& c : cases) EXPECT_EQ(KeepsWindowOpen(c.console, c.printed), c.keeps) << c.started;
}

// As this test runs, its output goes to a pipe or a file: never a window
// of its own to keep.
TEST(KeepsWindowOpen, NotForTheWayTheTestsRun) {
  ConsoleFacts here = LookAtConsole();
  printf("  the console here: %lu processes, by Explorer %d, input %d, output %d, error %d\n",
         static_cast<unsigned long>(here.processes), here.byExplorer, here.input, here.output, here.error);
  EXPECT_FALSE(KeepsWindowOpen(here, true));
}

}  // namespace
