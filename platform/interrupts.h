// What asks the program to stop, caught so that a run cut off ends the
// document it is writing between two writes.
#ifndef SCRIVEL_PLATFORM_INTERRUPTS_H_
#define SCRIVEL_PLATFORM_INTERRUPTS_H_

// Catches, from this call on, Ctrl-C, SIGTERM and SIGHUP (Windows: Ctrl-C,
// Ctrl-Break, the console window closed), so that a run cut off ends the
// document it is writing at the bytes written so far instead of in the
// middle of a write. A blocking write that is waiting gives up. A signal
// the program was started to ignore (nohup) is not caught at all. (POSIX:
// SIGPIPE and SIGXFSZ are ignored from then on, so that a write to a pipe
// whose reader has gone, or past the size the program may write, fails
// instead of ending the run.)
void CatchInterrupts();

// What was caught (the signal, or the console's event plus one), or 0.
int Interruption();

// Ends a run so, as the signal would have ended it uncaught, which shells
// tell as 128 plus the signal (130 after Ctrl-C); on Windows returns the
// status to exit with, STATUS_CONTROL_C_EXIT.
int InterruptedStatus();

// Says the run is done with its documents: on Windows a console window
// being closed may then go on closing, without waiting for them.
void StopCatchingInterrupts();

#endif  // SCRIVEL_PLATFORM_INTERRUPTS_H_
