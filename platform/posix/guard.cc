// The guard of mapped reads on POSIX: a SIGBUS from a page of a view past
// the end of its file, as another program's cut makes it, ends the work
// that read it instead of the program.
#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>

#include "platform/text_file.h"

namespace {

// The one guard (the program has one thread and guards one view at a
// time): installed at its first use and kept for the run, armed while a
// view is read. Static, so that nothing of it is a local changed after
// sigsetjmp.
struct Guard {
  sigjmp_buf jump;
  bool installed;
  const char* viewBegin;  // the view armed; empty between reads
  const char* viewEnd;
  struct sigaction previous;
};
Guard guard;

// Only a fault inside the armed view ends the work: a SIGBUS of any other
// cause, or one sent by another program, gets the action it had before the
// guard, as if no guard were here.
void OnBusError(int signal, siginfo_t* info, void*) {
  const char* address = static_cast<const char*>(info->si_addr);
  bool raisedByFault = info->si_code > 0;  // SI_USER, SI_QUEUE and the like are <= 0
  if (raisedByFault && address >= guard.viewBegin && address < guard.viewEnd) {
    siglongjmp(guard.jump, 1);
  }
  sigaction(signal, &guard.previous, nullptr);
  guard.installed = false;
  // A fault strikes again when the handler returns; a sent signal is
  // delivered again once the handler has ended.
  if (!raisedByFault) raise(signal);
}

bool InstallGuard() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  // Not blocked while handled: the jump out of the handler leaves the signal
  // mask alone, and SIGBUS must not stay blocked after it.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &guard.previous) != 0) return false;
  guard.installed = true;
  return true;
}

}  // namespace

bool RunGuardingMappedReads(const void* view, size_t length, void (*work)(void*), void* context, Failure* why) {
  if (!guard.installed && !InstallGuard()) {
    // Unguarded, a failed read would end the whole run: this file fails.
    *why = Failure::System(static_cast<uint32_t>(errno));
    return false;
  }
  // The mask is not saved: one system call less per view.
  if (sigsetjmp(guard.jump, 0) != 0) {
    guard.viewBegin = guard.viewEnd = nullptr;
    *why = Failure::System(EIO);
    return false;
  }
  guard.viewBegin = static_cast<const char*>(view);
  guard.viewEnd = guard.viewBegin + length;
  work(context);
  guard.viewBegin = guard.viewEnd = nullptr;
  return true;
}
