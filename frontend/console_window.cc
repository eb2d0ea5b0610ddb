// When a run was started from Explorer, and keeps its console window open
// for its lines to be read.
#include "frontend/console_window.h"

bool StartedFromExplorer(const ConsoleFacts& console) {
  return console.processes == 1 && console.byExplorer && console.input && console.output && console.error;
}

bool KeepsWindowOpen(const ConsoleFacts& console, bool printed) { return printed && StartedFromExplorer(console); }
