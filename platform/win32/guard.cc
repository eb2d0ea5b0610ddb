// The guard of mapped reads on Windows: a page of a view that cannot be
// read in (a file on a network share or a removable drive, or pages gone
// from under the view) ends the work that read it instead of the program.
#include <setjmp.h>

#include "platform/text_file.h"
#include "platform/win32/win32_files.h"

// Resuming after a failed read rewrites the thread's context, which is
// done, built and tested for 32-bit x86 only.
#if !defined(__i386__) && !defined(_M_IX86)
#error "resuming after a failed read of a view is written for 32-bit x86 only"
#endif

namespace {

// The one guard (one thread, one view at a time), armed while a view is
// read. Static, so that nothing of it is a local changed after setjmp.
struct Guard {
  jmp_buf jump;
  const char* viewBegin;
  const char* viewEnd;
};
Guard guard;

// Where the thread resumes after a failed read of the view: ordinary code,
// entered once the system has finished dispatching the exception, so the
// jump back to the guard point leaves no dispatcher frame behind.
[[noreturn]] void EscapeToGuard() { longjmp(guard.jump, 1); }

// Reading a mapped view whose pages cannot be read in (a file on a network
// share or a removable drive, or one shrunk under its mapping) raises
// EXCEPTION_IN_PAGE_ERROR, or an access violation where the pages are gone.
// Only such a fault inside the guarded view is taken; every other exception
// goes on to whoever else handles it, untouched.
LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  DWORD code = record->ExceptionCode;
  if ((code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION) ||
      record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char* address = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  if (address < guard.viewBegin || address >= guard.viewEnd) return EXCEPTION_CONTINUE_SEARCH;
  // Continue in EscapeToGuard instead of at the faulting instruction. It
  // never returns, so nothing is pushed: the stack below the faulting frame
  // still holds the dispatcher's records until execution continues.
  CONTEXT* context = exception->ContextRecord;
  context->Eip = reinterpret_cast<DWORD>(&EscapeToGuard);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool RunGuardingMappedReads(const void* view, size_t length, void (*work)(void*), void* context, Failure* why) {
  // Added at the first use and kept for the run; it takes nothing while no
  // view is armed.
  static void* handler = nullptr;
  if (handler == nullptr) handler = AddVectoredExceptionHandler(1, OnException);
  if (handler == nullptr) {
    *why = LastFailure();
    return false;
  }
  if (setjmp(guard.jump) != 0) {
    guard.viewBegin = guard.viewEnd = nullptr;
    *why = Failure::System(ERROR_READ_FAULT);
    return false;
  }
  guard.viewBegin = static_cast<const char*>(view);
  guard.viewEnd = guard.viewBegin + length;
  work(context);
  guard.viewBegin = guard.viewEnd = nullptr;
  return true;
}
