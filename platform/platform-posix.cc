#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>

#include "platform/platform.h"

size_t DirectoryPartLength(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

namespace {

sigjmp_buf* activeGuard = nullptr;

// Touching a page of a mapping past the end of its file raises SIGBUS.
void OnBusError(int) { siglongjmp(*activeGuard, 1); }

}  // namespace

bool RunGuardingMappedReads(void (*work)(void*), void* context) {
  struct sigaction guard;
  struct sigaction previous;
  memset(&guard, 0, sizeof guard);
  guard.sa_handler = OnBusError;
  sigemptyset(&guard.sa_mask);
  sigjmp_buf jump;
  activeGuard = &jump;
  sigaction(SIGBUS, &guard, &previous);
  bool finished = sigsetjmp(jump, 1) == 0;
  if (finished) work(context);
  sigaction(SIGBUS, &previous, nullptr);
  activeGuard = nullptr;
  if (!finished) SetLastError(EIO);
  return finished;
}
