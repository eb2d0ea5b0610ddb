// The one door to the operating system. frontend/ and convert/ include this
// header and call the Win32 operations by their Win32 names; on Windows they
// are the real KERNEL32 ones, elsewhere our own stand-ins (win32-posix.h).
#ifndef SCRIVEL_PLATFORM_PLATFORM_H_
#define SCRIVEL_PLATFORM_PLATFORM_H_

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/win32-posix.h"
#endif

// What scrivel needs of the system beyond the Win32 calls; implemented in
// platform-posix.cc and platform-win32.cc.

// The most bytes a path may take, its terminator included: Windows' own
// limit there, the system's path limit elsewhere.
#ifdef _WIN32
constexpr size_t PathBytes = MAX_PATH;
#elif defined(PATH_MAX)
constexpr size_t PathBytes = PATH_MAX;
#else
constexpr size_t PathBytes = 4096;  // a system that sets no limit
#endif

// Why opening a document for writing failed, beyond the system's own
// codes (POSIX only; application codes, as Windows marks them with bit 29):
// the name is a link that another user made (for an input: to a file not
// theirs), or a link that leads to no file, or a FIFO of another user's
// while not everyone may read the text.
constexpr DWORD ErrorLinkOfAnotherUser = 0x20000001;
constexpr DWORD ErrorLinkToNothing = 0x20000002;
constexpr DWORD ErrorPipeOfAnotherUser = 0x20000003;
// And why writing into one failed: its reader took nothing for this long.
constexpr DWORD ErrorPipeStalled = 0x20000004;
constexpr int StalledPipeSeconds = 10;

// Whether the existing document open as `document` may take the text of
// the input open as `input` without showing it to anyone the input does
// not. POSIX: a document another user owns is refused (EPERM) unless that
// user may read the input (as its owner, a member of its group, or one of
// all). One that others may read who may not read the text (by its rights
// or an ACL) is left as it is, with *renew set: they may hold it open and
// would read on, so the text goes into a new file that takes its place; so
// is one of an input with an access ACL, unless it is this user's with the
// same ACL and group.
// Otherwise the group and other write bits the input lacks are taken from
// the document (where this user may change its rights), and its group
// becomes the input's, or, where it cannot, loses its group bits; its
// other rights stay. Windows leaves rights to
// the directory: true. False with the reason for GetLastError.
bool KeepsPrivate(HANDLE document, HANDLE input, bool* renew);

// Whether the disk of the document open as `document`, at `path`, has room
// for `size` bytes of it, counting as free what the document takes now when
// `emptied` (it is emptied before it is written). False, with the system's
// code for a full disk for GetLastError, only when it plainly has not, or
// (POSIX) with its code for a file too large when `size` is past what the
// program may write (ulimit -f); true where the system cannot tell, and the
// write will find out.
bool SecureSpace(HANDLE document, const char* path, uint64_t size, bool emptied);

// Whether two paths are the same text as the system compares names: byte
// for byte on POSIX, without regard to case on Windows.
bool SamePath(const char* first, const char* second);

// Writes text in the system's ANSI code page, with LF line ends, to standard
// error. On Windows a console receives it as Unicode, so that it shows right
// whatever the console's own code page; a file or a pipe receives the bytes
// as they are (with CR LF line ends, as the runtime's text mode writes them).
void WriteErrorText(const char* text, size_t length);

// The template to hand CreateFileA when it creates the document of the
// input open as `input`: on POSIX the input itself, whose read and write
// bits the new file takes, less the umask, as cp gives a copy, so that a
// private text never gives a document others may read; on Windows none, so
// that a new file takes the rights its directory gives.
HANDLE RightsTemplate(HANDLE input);

// Length of the directory part of `path`: everything up to and including its
// last directory separator (and a leading drive, where the system has
// drives); 0 when the path names an entry of the current directory.
size_t DirectoryPartLength(const char* path);

// The directory search that FileFinder runs, as FindFirstFileA,
// FindNextFileA and FindClose make it, but for one thing on Windows: the
// names come from the system's Unicode search, so that a name the ANSI code
// page cannot hold exactly is never handed over under a best-fit spelling
// (résumé.txt as resume.txt), which names another file or none. Such a
// match comes with *held false and cFileName spelled with '?' for what the
// code page lacks; ReportMatch tells it by its own name. POSIX names are
// bytes: always held.
HANDLE FindFirstMatch(const char* path, WIN32_FIND_DATAA* data, bool* held);
BOOL FindNextMatch(HANDLE search, WIN32_FIND_DATAA* data, bool* held);
BOOL EndSearch(HANDLE search);

// Prints "scrivel: DIRECTORY NAME: REASON" and LF for the search's current
// match `data`, its name as the system has it: on a Windows console in
// Unicode, elsewhere as cFileName spells it; control characters as '?', as
// in every line (see report.h).
void ReportMatch(HANDLE search, const WIN32_FIND_DATAA& data, const char* directory, const char* reason);

// What the system tells of how the program was started (see
// KeepsWindowOpen): how many processes share its console (0: there is
// none), whether the process that started it is Explorer (the shell of
// the desktop), and whether standard input, output and error are that
// console. POSIX has no console windows: none.
struct ConsoleFacts {
  DWORD processes;
  bool byExplorer;
  bool input, output, error;
};
ConsoleFacts LookAtConsole();

// Asks for a key on the console, in the line `prompt`, and waits until one
// is pressed (POSIX: returns at once).
void WaitForKey(const char* prompt);

// Takes on the disk the `size` bytes the document open as `document` will
// hold, before they are written, leaving its size as it is (POSIX:
// fallocate, where the file system has it): a large file written into
// space taken first costs the system less; what of it the file does not
// fill is given back when it is closed. False, with the system's code for
// a full disk for GetLastError, where the disk has not that much room (or
// as SecureSpace, for a file too large); true where it was taken, and
// where the system takes nothing first (see CanReserveSpace).
bool ReserveSpace(HANDLE document, uint64_t size);
// Whether ReserveSpace takes space on this system at all (Windows: no).
bool CanReserveSpace();

// Catches, from the first call on, what asks the program to stop: Ctrl-C,
// SIGTERM and SIGHUP (Windows: Ctrl-C, Ctrl-Break, the console window
// closed), so that a run cut off ends the document it is writing at the
// bytes written so far instead of in the middle of a write. A blocking
// write that is waiting gives up (EINTR). (POSIX: SIGPIPE and SIGXFSZ are
// ignored from then on, so that such writes fail instead.)
void CatchInterrupts();
// What was caught (the signal, or the console's event plus one), or 0.
int Interruption();
// Ends a run so, as the signal would have ended it uncaught, which shells
// tell as 128 plus the signal (130 after Ctrl-C); on Windows returns the
// status to exit with, STATUS_CONTROL_C_EXIT. A signal the program was
// started to ignore (nohup) is not caught at all.
int InterruptedStatus();
// Says the run is done with its documents: on Windows a console window
// being closed may then go on closing, without waiting for them.
void StopCatchingInterrupts();

// The characters no line shows as they are: they could end it, move the
// cursor or change colours.
constexpr bool IsControl(unsigned int c) { return c < 0x20 || c == 0x7F; }

// Whether a failed directory search's error code means only that nothing
// matches: no such entry, no such directory, no more entries.
bool MeansNothingFound(DWORD code);

// Whether the reason an input could not be opened or sized means that it
// is no regular file but a device, which has nothing to map (POSIX: a disk
// device, which GetFileType counts among disks). Windows' search never
// hands one over.
bool MeansNotARegularFile(DWORD code);

// Runs work(context), which reads the mapped view view[0..length), so that
// a failed read of that view (a file another program shrank meanwhile) ends
// the work instead of the program: the call then returns false, with the
// reason left for GetLastError. Faults elsewhere, and signals or exceptions
// of other causes, are left to take their course. The work must hold
// nothing that needs releasing when it is cut short. The guard is set up at
// the first call and stays for the run, so a call makes no system call.
// (POSIX: SIGBUS from
// a page past the end of the file. Windows, which refuses to shrink a mapped
// local file: a page that cannot be read in, as on a network share or a
// removable drive, and pages gone from under the view.)
bool RunGuardingMappedReads(const void* view, size_t length, void (*work)(void*), void* context);

#endif  // SCRIVEL_PLATFORM_PLATFORM_H_
