#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/platform.h"

size_t DirectoryPartLength(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

HANDLE FindFirstMatch(const char* path, WIN32_FIND_DATAA* data, bool* held) {
  *held = true;
  return FindFirstFileA(path, data);
}

BOOL FindNextMatch(HANDLE search, WIN32_FIND_DATAA* data, bool* held) {
  *held = true;
  return FindNextFileA(search, data);
}

BOOL EndSearch(HANDLE search) { return FindClose(search); }

void ReportMatch(HANDLE, const WIN32_FIND_DATAA& data, const char* directory, const char* reason) {
  std::string line = std::string("scrivel: ") + directory + data.cFileName + ": " + reason;
  for (char& c : line) {
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  }
  line += '\n';
  WriteErrorText(line.data(), line.size());
}

ConsoleFacts LookAtConsole() { return {0, false, false, false, false}; }

void WaitForKey(const char*) {}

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

bool MeansNothingFound(DWORD code) { return code == ENOENT || code == ENOTDIR; }

bool MeansNotARegularFile(DWORD code) { return code == ENODEV; }

bool SamePath(const char* first, const char* second) { return strcmp(first, second) == 0; }

void WriteErrorText(const char* text, size_t length) { fwrite(text, 1, length, stderr); }

HANDLE RightsTemplate(HANDLE input) { return input; }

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

// Touching a page of a mapping past the end of its file raises SIGBUS. Only
// that fault, inside the armed view, ends the work: a SIGBUS of any other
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

bool RunGuardingMappedReads(const void* view, size_t length, void (*work)(void*), void* context) {
  if (!guard.installed && !InstallGuard()) {
    // Unguarded, a failed read would end the whole run: this file fails.
    SetLastError(static_cast<DWORD>(errno));
    return false;
  }
  // The mask is not saved: one system call less per view.
  if (sigsetjmp(guard.jump, 0) != 0) {
    guard.viewBegin = guard.viewEnd = nullptr;
    SetLastError(EIO);
    return false;
  }
  guard.viewBegin = static_cast<const char*>(view);
  guard.viewEnd = guard.viewBegin + length;
  work(context);
  guard.viewBegin = guard.viewEnd = nullptr;
  return true;
}
