// Reading a text: opened for reading only, read into memory or mapped a
// view at a time, each view read under a guard against a failed read.
#ifndef SCRIVEL_PLATFORM_TEXT_FILE_H_
#define SCRIVEL_PLATFORM_TEXT_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include "platform/failure.h"
#include "platform/files.h"

// Views start at multiples of this, which suits every system's mapping
// granularity (64 KiB on Windows).
constexpr size_t ViewGranularity = 64 * 1024;

struct TextFile {
  SystemHandle handle = NoHandle;
  SystemHandle mapping = NoHandle;  // Windows: the file mapping views are made of
  FileFacts facts;
};

// Opens the existing file `name` in `directory` for reading; others may
// read it too, and it is never created. A link is followed, but one that
// another user made only to a file of that user's own (kLinkOfAnotherUser
// otherwise): a text its maker could not read must not be read for them
// into a document they can. Opening never blocks, whatever kind of file
// the name is: a FIFO or a device opens, and text->facts tells its kind.
// False with *why otherwise.
bool OpenText(const Directory& directory, const char* name, TextFile* text, Failure* why);

// The text's size as it is now, which another program may have changed
// since it was opened. False with *why.
bool TextSizeNow(const TextFile& text, uint64_t* size, Failure* why);

// Reads up to `length` bytes from the text's start, as many as there are:
// *read is less only at the end of the file. False with *why.
bool ReadText(const TextFile& text, void* bytes, size_t length, size_t* read, Failure* why);

// Maps `length` bytes of the regular file from `offset`, a multiple of
// ViewGranularity, for reading. A file of length 0 has nothing to map and
// is refused, as are pipes and devices. Null with *why.
const unsigned char* MapTextView(TextFile& text, uint64_t offset, size_t length, Failure* why);
// The size of a view's pages where a read of a page wholly past the file's
// end always fails, and so is seen by the guard (RunGuardingMappedReads),
// as on POSIX systems: of a file that another program shortened, only the
// page that holds the new end still reads, as zeros past it. A page read is
// then known to be the file's once a later page of the view has been read.
// 0 where a shortened file's pages may read all the same (Windows, which
// refuses to shorten a mapped local file, but maps network files too):
// there only a look at the size (TextSizeNow) tells.
size_t ViewPageBytes();
// Releases a view. False with *why; the view is gone all the same.
bool UnmapTextView(const unsigned char* view, size_t length, Failure* why);

// Closes the text and what was made of it (views are unmapped first). False
// with *why; the handles are gone all the same.
bool CloseText(TextFile& text, Failure* why);

// Runs work(context), which reads the mapped view view[0..length), so that
// a failed read of that view (a file another program shrank meanwhile)
// ends the work instead of the program: the call then returns false, with
// *why. Faults elsewhere, and signals or exceptions of other causes, are
// left to take their course. The work must hold nothing that needs
// releasing when it is cut short. The guard is set up at the first call
// and stays for the run, so a call makes no system call. (POSIX: SIGBUS
// from a page past the end of the file. Windows, which refuses to shrink a
// mapped local file: a page that cannot be read in, as on a network share
// or a removable drive, and pages gone from under the view.)
bool RunGuardingMappedReads(const void* view, size_t length, void (*work)(void*), void* context, Failure* why);

#endif  // SCRIVEL_PLATFORM_TEXT_FILE_H_
