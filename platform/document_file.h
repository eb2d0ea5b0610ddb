// The file of a document: opened for writing under the rules for what
// other users leave at its name, given the readers its text has, written,
// and then closed where it is or put in the place of an earlier one, or
// removed. (POSIX: the rules themselves are stated in
// posix/document_rules.h.)
#ifndef SCRIVEL_PLATFORM_DOCUMENT_FILE_H_
#define SCRIVEL_PLATFORM_DOCUMENT_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/text_file.h"

// How a document's file stands towards its name.
enum class DocumentPlace : uint8_t {
  kMade,   // nothing was at the name: this run made the file
  kFound,  // a file was there: it is written as it is (a FIFO or a
           // device), or over in place (a regular file)
  kAnew,   // a regular file was there, and a new one made beside it takes
           // its place when it is put there
};

struct DocumentFile {
  const Directory* directory = nullptr;
  std::string name;  // in `directory`
  SystemHandle handle = NoHandle;
  DocumentPlace place = DocumentPlace::kMade;
  FileFacts facts;            // of the file being written
  uint64_t position = 0;      // where the next write goes
  uint64_t reserved = 0;      // bytes TakeRoom took, past its end too
  std::string temporary;      // kAnew: the new file's own name until it takes the place
                              // (empty while it has none)
};

// Opens the document `name` in `directory`, for the text `text`, for
// writing, without emptying what is there (Windows: others may read it
// meanwhile but not write it). Where nothing is at the name, the file is
// made (kMade), with the readers its text has (see the rules); otherwise
// what is there is opened (kFound): a link only where the rules follow it,
// a FIFO only for a reader who may read the text. False with *why: the
// system's error, or a refusal of the rules (kLinkOfAnotherUser,
// kLinkToNothing, kPipeOfAnotherUser); nothing is changed then.
bool OpenDocumentFile(const Directory& directory, const char* name, const TextFile& text, DocumentFile* file,
                      Failure* why);

// Whether the name `name` in `directory` leads to the file `identity`,
// asked without opening it for reading or writing.
bool NameLeadsTo(const Directory& directory, const char* name, const FileIdentity& identity);

// Reads up to `length` bytes from the start of a found regular file, as
// many as there are. False with *why.
bool ReadDocumentStart(DocumentFile& file, char* bytes, size_t length, size_t* read, Failure* why);

// Whether the regular file found (kFound) may take the text without
// showing it to anyone the text does not, and how: in place (see
// NarrowToText), or (*anew set) in a new file that takes its place (see
// MakeDocumentAnew). Changes nothing. False with *why (EPERM: the rules
// refuse it).
bool MayTakeText(const DocumentFile& file, const TextFile& text, bool* anew, Failure* why);

// Narrows the rights of a found file that takes the text in place as the
// rules say (POSIX: what its group and others may write the text does not
// allow goes, and its group becomes the text's; Windows leaves rights to
// the directory). Where it cannot, the file keeps them: its readers are
// the text's already.
void NarrowToText(DocumentFile& file, const TextFile& text);

// Makes the new file that takes the found one's place, beside it, with the
// readers its text has; the document is written there from now on (kAnew),
// and the found file is left as it is until PutInPlace. Where the system
// can, the new file has no name until NameDocumentAnew (Linux: O_TMPFILE),
// so that a run cut off leaves nothing of it behind; elsewhere its name is
// a temporary one (see IsTemporaryName). False with *why; the found file
// stays open and untouched.
bool MakeDocumentAnew(DocumentFile& file, const TextFile& text, Failure* why);

// Gives a new file made anew that has no name yet its temporary name, in
// the directory, while it is open, before PutInPlace; nothing for one that
// has a name. False with *why.
bool NameDocumentAnew(DocumentFile& file, Failure* why);

// A name for a temporary file, .scrivel-XXXXXXXX.tmp, new each time, and
// whether a name is one: a run never takes one as a text, since an
// interrupted run may leave one behind where the system cannot make files
// without names.
std::string NewTemporaryName();
bool IsTemporaryName(const char* name);

// Whether the disk of the document has room for `size` bytes of it, by a
// look at its free space (what is free to the users who are not root:
// root's own reserve aside, which a file system may keep from root too),
// counting what the file takes now as free when `earlierFreed` (it is
// written over). False with *why (the system's code for a full disk) only
// when it plainly has not; (POSIX) also with its code for a file too large
// when `size` is past what the program may write (ulimit -f); true where
// the system cannot tell, and the write will find out.
bool LookForRoom(const DocumentFile& file, uint64_t size, bool earlierFreed, Failure* why);

// Takes on the disk the space for `size` bytes of the document before
// they are written, its size left as it is: the one sure way to know there
// is room, root's included. Space the file holds already counts; what of
// it the document does not fill is given back when it is closed. Where
// the system takes no space first (Windows, a file system without it),
// LookForRoom instead, the file's own space counted as free where it is
// written over. False with *why as LookForRoom.
bool TakeRoom(DocumentFile& file, uint64_t size, Failure* why);
// Whether TakeRoom takes space on this system at all (Windows: no).
bool CanTakeRoom();

// Moves the document's position, where the next write goes, to `offset`.
// False with *why.
bool SeekDocumentFile(DocumentFile& file, uint64_t offset, Failure* why);

// Ends a regular file at `end` where it is longer. False with *why.
bool CutDocumentFile(DocumentFile& file, uint64_t end, Failure* why);

// Writes all `length` bytes at the document's position, or fails:
// *written is the count that went out. Waits for a FIFO's reader or a
// device as a blocking write does, but for another user's FIFO no longer
// than StalledPipeSeconds (kPipeStalled), and gives up when the program
// is asked to stop (see Interruption). False with *why.
bool WriteDocumentFile(DocumentFile& file, const char* bytes, size_t length, size_t* written, Failure* why);

// Closes the file; reserved space it did not fill goes back first. False
// with *why; the handle is gone all the same.
bool CloseDocumentFile(DocumentFile& file, Failure* why);

// After CloseDocumentFile, gives a new file made anew (kAnew) the
// document's name, in place of the file that had it. False with *why; the
// new file is then removed, and the earlier one keeps the name.
bool PutInPlace(DocumentFile& file, Failure* why);

// After CloseDocumentFile, removes a file this run made: a new one made
// anew by its own name, one made at the document's name only while that
// name still leads to it. False with *why where it was there and could not
// be removed.
bool RemoveMadeFile(DocumentFile& file, Failure* why);

#endif  // SCRIVEL_PLATFORM_DOCUMENT_FILE_H_
