// Ctrl-C, Ctrl-Break and a console window being closed, caught on Windows
// so that a run cut off ends its document between two writes.
#include "platform/interrupts.h"
#include "platform/win32/win32_files.h"

namespace {

volatile LONG interruption = 0;
HANDLE finished = nullptr;  // set once the run is done with its document

// Runs on a thread of the system's. For a console window being closed the
// process ends as this returns: it waits, a while, for the run to end its
// document first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  InterlockedExchange(&interruption, static_cast<LONG>(event) + 1);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(finished, 4000);
  }
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int Interruption() { return static_cast<int>(interruption); }

int InterruptedStatus() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

void StopCatchingInterrupts() {
  if (finished != nullptr) SetEvent(finished);
}
