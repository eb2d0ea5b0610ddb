// A document's life: opened so that no file scrivel did not make is ever
// replaced, started once its room is sure, written, then finished or, cut
// short, closed where it ends; one this run made and must not keep is
// removed. The calls come in that order: OpenDocument, StartDocument,
// WriteDocument (any number of times), then FinishDocument or
// CloseUnfinished.
#ifndef SCRIVEL_CONVERT_DOCUMENT_H_
#define SCRIVEL_CONVERT_DOCUMENT_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

#include "platform/document_file.h"
#include "platform/files.h"
#include "platform/text_file.h"

// The documents one run has written, each by the system's identity for its
// file (so that a name in other case or another link is the same file),
// with the input it was written for.
class WrittenDocuments {
 public:
  // The input whose document `file` is, or null when this run wrote no
  // document there.
  const std::string* InputOf(const FileIdentity& file) const;
  void Add(const FileIdentity& file, const std::string& input);
  void Forget(const FileIdentity& file);

 private:
  std::map<FileIdentity, std::string> inputs;
};

// How the document goes out once it is started.
enum class Writing : uint8_t {
  kInOneWrite,  // all of it, ready in memory, in the one write that follows
  kInPieces,
};

struct Document {
  enum class State : uint8_t {
    kOpen,      // nothing written: a file found at the name is untouched
    kStarted,   // its room is sure and a file found is readied: written
    kUnwanted,  // made by this run and not to be kept: removed at the end
    kClosed,
  };
  DocumentFile file;
  std::string path;  // as the run shows it
  State state = State::kOpen;
  Writing writing = Writing::kInPieces;
  bool stream = false;  // a FIFO or a device: it takes what it is given, and
                        // has no room to look at and nothing to remove
  WrittenDocuments* written = nullptr;  // where it was added, or null
  const TextFile* text = nullptr;       // whose readers it keeps to
  // A new file written in pieces whose size was not measured takes its
  // room as it is written, up to `longest` bytes: sure up to `roomUpTo`
  // (where the file system takes none first, looked for once, at its start).
  bool roomAsWritten = false;
  uint64_t longest = 0;
  uint64_t roomUpTo = 0;

  // A new file, made by this run, that goes out in one write: when that
  // write is not taken whole, no document is made.
  bool Fresh() const { return !stream && file.place == DocumentPlace::kMade && writing == Writing::kInOneWrite; }

  // A new file made anew beside an earlier document: cut short, by a
  // failure, a torn input or a request to stop, it is not kept, and the
  // earlier document stays, as when a run is killed (it takes the earlier
  // one's place only whole).
  bool KeepsEarlierWhenCut() const { return !stream && file.place == DocumentPlace::kAnew; }
};

// Opens the document `name` in `directory`, shown as `path`, for the input
// `text`, shown as `inputPath`, for writing (on Windows others may read it
// meanwhile but not write it). A file already there stays as it is until
// StartDocument. A new document takes the readers its text has; an
// existing one keeps its own, narrowed where they would show the text to
// others, or is made anew (see MayTakeText). An existing regular file may
// be replaced only when it is empty or starts as a document of ours does
// (see StartsLikeADocument); devices and pipes are written as they are.
// False when the document cannot or must not be written:
//  - it is the input itself: *isInput is set and nothing is printed;
//  - otherwise after printing why: it cannot be created or opened, it is a
//    file scrivel did not make, a link or pipe another user left there
//    (POSIX), or a document `written` says this run made for another input
//    (null: no such check). The file stays as it was.
// A document opened is added to `written`.
bool OpenDocument(const Directory& directory, const char* name, const std::string& path, const TextFile& text,
                  const std::string& inputPath, WrittenDocuments* written, Document* document, bool* isInput);

// Whether the document's disk has room for `size` bytes of it, by a look
// at its free space, counting an earlier document written over in place as
// free (see LookForRoom); a device or a pipe always has.
bool HasRoom(const Document& document, uint64_t size);

// Whether StartDocument takes documents' space on the disk first (it does
// unless told otherwise), for the benchmark to time it both ways.
void ReserveLargeDocuments(bool reserve);

// Readies the document for its first byte, once: a file on a disk must
// have room for `size` bytes before an earlier document there is touched:
// taken on the disk where the size is `exact` (see TakeRoom), else looked
// for. When it has not, nothing is written: an earlier document stays byte
// for byte, a new one is unwanted. A new file written in pieces whose size
// is not exact, the most it can be, takes its room as it is written where
// the system takes room first (see WriteDocument). A Fresh one is not looked at:
// WriteDocument makes it unwanted when the disk does not take it. An
// earlier one found at the name is written over in place, its trailer
// overwritten with zeros first, and what is left of it past the new one's
// end is cut when it is closed: however a run is cut off, even by kill -9,
// the file is the earlier document whole, the new one whole, or plainly
// cut short (it does not end with the trailer). One made anew (see
// MayTakeText) is not touched but kept until the new file takes its place
// as FinishDocument closes it. False after printing why, or, when the
// program has been asked to stop (see CatchInterrupts), at once with
// nothing touched.
bool StartDocument(Document& document, uint64_t size, Writing writing, bool exact);

// Writes `length` bytes to the started document. A Fresh one that cannot
// take them all is unwanted: no document is made; one made anew is
// unwanted too, and the earlier document stays. So is one taking its
// room as it is written that finds no more room on the disk (an earlier
// one stays then, as where its room was looked for first). True when all of them
// were written; false after printing why.
bool WriteDocument(Document& document, const char* bytes, size_t length);

// Closes the whole document, and gives a new file made anew the earlier
// one's place. One unwanted is removed instead (a Fresh one, or one made
// anew, also when its close fails, as where a file system finds the disk
// full only then: the system could not keep its bytes). False after
// printing why.
bool FinishDocument(Document& document);

// Closes a document that is not whole, as it ends, after a failure that
// was told: one unwanted, or made by this run and never started, is
// removed, and so is a new file made anew: the earlier document stays.
// False when that failed.
bool CloseUnfinished(Document& document);

#endif  // SCRIVEL_CONVERT_DOCUMENT_H_
