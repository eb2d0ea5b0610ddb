// Opening a document so that no file scrivel did not make is ever replaced,
// and writing it so that a full disk never costs an earlier document.
#ifndef SCRIVEL_CONVERT_OUTPUT_H_
#define SCRIVEL_CONVERT_OUTPUT_H_

#include <stdint.h>

#include <array>
#include <map>
#include <string>

#include "platform/platform.h"

// The documents one run has written, each by the system's identity for its
// file (volume and index, so that a name in other case or another link is
// the same file), with the input it was written for.
class WrittenDocuments {
 public:
  // The input whose document `file` is, or null when this run wrote no
  // document there.
  const std::string* InputOf(const BY_HANDLE_FILE_INFORMATION& file) const;
  void Add(const BY_HANDLE_FILE_INFORMATION& file, const char* input);
  void Forget(const BY_HANDLE_FILE_INFORMATION& file);

 private:
  std::map<std::array<DWORD, 3>, std::string> inputs;
};

// A document open for writing, as OpenDocument leaves it.
struct Document {
  HANDLE handle;
  const char* path;
  HANDLE rights;                        // what a new file takes its rights from
  BY_HANDLE_FILE_INFORMATION identity;  // of a file on a disk
  WrittenDocuments* written;            // where it was added, or null
  bool onDisk;    // a file, not a device or a pipe: it takes space
  bool earlier;   // a file was there already, kept until the first write
  bool renew;     // the earlier one is replaced by a new file, not emptied
  bool started;   // StartDocument ran
  bool unwanted;  // made by this run and left without its space
  bool fresh;     // a new file written whole in one write (see StartDocument)
  char temporary[PathBytes];  // the new file's name until it takes the place; or empty
};

// Opens the document at `documentPath` for the input open as `input`, whose
// path is `inputPath`, for writing (on Windows others may read it meanwhile
// but not write it). A file already there stays as it is until
// StartDocument. A new document takes its rights as RightsTemplate says; an
// existing one keeps its own, narrowed where they would show the text to
// others (see KeepsPrivate). An existing regular file may be replaced only
// when it is empty or starts as a document of ours does (see
// StartsLikeADocument); devices and pipes are written as they are.
// False when the document cannot or must not be written:
//  - it is the input itself: *isInput is set and nothing is printed;
//  - otherwise after printing why: it cannot be created or opened, it is a
//    file scrivel did not make, a link or pipe another user left there
//    (POSIX), or a document `written` says this run made for another input
//    (null: no such check). The file stays as it was.
// A document opened is added to `written`.
bool OpenDocument(const char* documentPath, const char* inputPath, HANDLE input,
                  WrittenDocuments* written, Document* document, bool* isInput);

// Whether the document's disk has room for `size` bytes of it, counting an
// earlier document there as free (see SecureSpace); a device or a pipe
// always has.
bool HasRoom(const Document& document, uint64_t size);

// Documents of at least this many bytes have their space taken before
// they are written, when their size is known exactly (see ReserveSpace):
// measured, a smaller one gains nothing from it.
constexpr uint64_t ReserveFromBytes = 256 * 1024;

// Whether StartDocument takes large documents' space first (it does unless
// told otherwise), for the benchmark to time it both ways.
void ReserveLargeDocuments(bool reserve);

// Readies the document for its first byte, once: a file on a disk must
// have room for `size` bytes (see SecureSpace; taken first, from
// ReserveFromBytes on, where the size is `exact`) before an earlier
// document there is given up. When it plainly has not, nothing is written: an
// earlier document stays byte for byte, a new one is unwanted
// (CloseDocument removes it). A new one written `whole` below
// ReserveFromBytes is not checked first: WriteDocument makes it unwanted
// when the disk does not take it. An earlier one is overwritten in place when
// the `whole` document goes out in the one write that follows, cut at the
// new size first where it is longer (never made longer), and emptied
// otherwise: a run cut off midway leaves none of its end behind new text.
// An earlier one that others could read who may not read the text is not
// touched but kept until a new file, made beside it, takes its place as
// CloseDocument closes it. False after printing why, or, when the program
// has been asked to stop (see CatchInterrupts), at once with nothing
// touched.
bool StartDocument(Document& document, uint64_t size, bool whole, bool exact);

// Writes `length` bytes to the document, in one call where the system
// takes them all. When StartDocument has not run, these bytes are all of
// the document, and it runs for them first; a new file that cannot take
// them all is then unwanted: no document is made. True when all of them
// were written; false after printing why.
bool WriteDocument(Document& document, const char* bytes, DWORD length);

// Closes the document, removes it when it is unwanted or was made by this
// run and never started (or is `fresh` and the system could not keep its
// bytes: its close failed), and gives a new file made for an earlier one
// that one's place. False when that failed, after printing why where `whole`
// (else a failure was told already).
bool CloseDocument(Document& document, bool whole);

// Writes `length` bytes to the document `handle`, named `name`: in one call,
// and again for the rest where the system takes only part. True when all of
// them were written; false after printing why, ended by `outcome` (such as
// "; the document is incomplete").
bool WriteChunk(HANDLE handle, const char* name, const char* bytes, DWORD length, const char* outcome);

#endif  // SCRIVEL_CONVERT_OUTPUT_H_
