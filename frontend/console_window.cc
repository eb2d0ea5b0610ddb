// When a run keeps its console window open for its lines to be read.
#include "frontend/console_window.h"

bool KeepsWindowOpen(const ConsoleFacts& console, bool printed) {
  return printed && console.processes == 1 && console.byExplorer && console.input && console.output &&
         console.error;
}
