// Ctrl-C, SIGTERM and SIGHUP caught on POSIX, so that a run cut off ends
// its document between two writes.
#include <signal.h>
#include <string.h>

#include <initializer_list>

#include "platform/interrupts.h"

namespace {

volatile sig_atomic_t interruption = 0;

void OnInterrupt(int signal) { interruption = signal; }

}  // namespace

void CatchInterrupts() {
  // From the start, not only from the first write of a document: a write
  // to a pipe whose reader has gone, or past the size the program may
  // write (ulimit -f), a line on standard error's included, fails instead
  // of ending the run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;  // no SA_RESTART: a waiting write returns
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // One the program was started to ignore (nohup) stays ignored.
    struct sigaction before;
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int Interruption() { return interruption; }

int InterruptedStatus() {
  // Ended by the signal itself, as it would have without the catching:
  // a shell then stops its loop too.
  int caught = interruption;
  signal(caught, SIG_DFL);
  raise(caught);
  return 128 + caught;
}

void StopCatchingInterrupts() {}
