// A document's life, from the file found or made at its name to the
// document finished or removed.
#include "convert/document.h"

#include "convert/report.h"
#include "convert/rtf_format.h"
#include "platform/interrupts.h"

namespace {

// Whether the regular file found at the name may be replaced: empty, or a
// document of ours, whole or cut short. Prints why not.
bool MayReplace(Document& document, const std::string& inputPath) {
  char head[RtfHeaderLength];
  size_t read = 0;
  Failure why;
  if (!ReadDocumentStart(document.file, head, sizeof head, &read, &why)) {
    Report(document.path, Message::kNotReplacedUnreadable, {FailureText(why), inputPath});
    return false;
  }
  if (!StartsLikeADocument(head, read)) {
    Report(document.path, Message::kNotReplacedNotOurs, {inputPath});
    return false;
  }
  return true;
}

// Whether the rules would not open a document because of what another user
// left at its name, and the line that says so.
bool Refused(const Failure& failure, Message* message) {
  switch (failure.kind) {
    case Failure::kLinkOfAnotherUser: *message = Message::kNotReplacedLinkOfAnotherUser; return true;
    case Failure::kLinkToNothing: *message = Message::kNotReplacedLinkToNothing; return true;
    case Failure::kPipeOfAnotherUser: *message = Message::kNotWrittenPipeOfAnotherUser; return true;
    default: return false;
  }
}

// Closes the file of a document that is not written after all; one made
// just now, for nothing, goes again.
void GiveUp(Document& document) {
  Failure ignored;
  CloseDocumentFile(document.file, &ignored);
  if (document.file.place != DocumentPlace::kFound) RemoveMadeFile(document.file, &ignored);
  document.state = Document::State::kClosed;
}

// Writes all `length` bytes to the document; false after printing why,
// and `outcome` (kIncomplete, kNoDocument or kEarlierKept).
bool WriteChunk(Document& document, const char* bytes, size_t length, Outcome outcome) {
  size_t written = 0;
  Failure why;
  if (WriteDocumentFile(document.file, bytes, length, &written, &why)) return true;
  if (Interruption() != 0) {  // a write that waited, given up
    Report(document.path, outcome == Outcome::kNoDocument    ? Message::kInterruptedNoDocument
                          : outcome == Outcome::kEarlierKept ? Message::kInterruptedEarlierKept
                                                             : Message::kInterruptedIncomplete);
  } else {
    ReportFailure(document.path, why, outcome);
  }
  return false;
}

bool reserving = true;  // see ReserveLargeDocuments

// Says that the disk has no room for the document, and what the user
// keeps: nothing where it was to be made, else the earlier document, which
// is then no document this run wrote.
void ReportNoRoom(Document& document, const Failure& why) {
  if (document.file.place == DocumentPlace::kMade) {
    ReportFailure(document.path, why, Outcome::kNoDocument);
  } else {
    ReportFailure(document.path, why, Outcome::kEarlierKept);
    if (document.written != nullptr) document.written->Forget(document.file.facts.identity);
  }
}

// Room for the next `length` bytes of a document that takes it as it is
// written: a stretch ahead at a time, the fewer calls the better, but no
// more than the document can take; where the disk has not that much, just
// what they need. Where it has not even that, the document is unwanted,
// none of it left in the file, as where its room was looked for first.
constexpr uint64_t RoomAhead = 64 * 1024 * 1024;

bool TakeRoomAhead(Document& document, size_t length) {
  DocumentFile& file = document.file;
  uint64_t end = file.position + length;
  if (end <= document.roomUpTo) return true;
  uint64_t ahead = end + RoomAhead < document.longest ? end + RoomAhead : document.longest;
  Failure why;
  bool taken = ahead > end && TakeRoom(file, ahead, &why);
  if (taken) {
    document.roomUpTo = ahead;
  } else {
    document.longest = 0;  // no more asked ahead, where it was not had
    taken = TakeRoom(file, end, &why);
    if (taken) document.roomUpTo = end;
  }
  // Where the file system takes no space first, TakeRoom only looked for
  // it, and would want what the document holds already once more: the look
  // for the most it can be, before it was started, is all there is then.
  if (taken && file.reserved < document.roomUpTo) document.roomAsWritten = false;
  if (taken) return true;
  Failure ignored;
  CutDocumentFile(file, 0, &ignored);
  ReportNoRoom(document, why);
  document.state = Document::State::kUnwanted;
  return false;
}

// Writes zeros over the end of an earlier document, its trailer, before a
// new one is written over it from its start: however that writing is cut
// off, even by kill -9, the file then never ends as a whole document does.
bool TakeOffTrailer(DocumentFile& file, Failure* why) {
  static const char zeros[RtfTrailerLength + 1] = {};
  uint64_t size = file.facts.size;
  uint64_t from = size > sizeof zeros ? size - sizeof zeros : 0;
  size_t written = 0;
  return size == 0 || (SeekDocumentFile(file, from, why) &&
                       WriteDocumentFile(file, zeros, static_cast<size_t>(size - from), &written, why) &&
                       SeekDocumentFile(file, 0, why));
}

// Closes the document as it is, `whole` or not; see FinishDocument and
// CloseUnfinished.
bool EndDocument(Document& document, bool whole) {
  using State = Document::State;
  DocumentFile& file = document.file;
  // One this run made and never started on is no document, nor is one
  // made anew that is not whole.
  if (document.state == State::kOpen && !document.stream && file.place != DocumentPlace::kFound) {
    document.state = State::kUnwanted;
  }
  if (!whole && document.KeepsEarlierWhenCut()) document.state = State::kUnwanted;
  // Written over in place: what is left of the earlier document past the
  // new one's end goes.
  Failure cutting;
  bool cut = true;
  if (document.state == State::kStarted && file.place == DocumentPlace::kFound && !document.stream &&
      file.position < file.facts.size) {
    cut = CutDocumentFile(file, file.position, &cutting);
    if (!cut && whole) ReportFailure(document.path, cutting, Outcome::kMayBeIncomplete);
  }
  // A new file made anew with no name yet takes one while it is open, to
  // take the earlier one's place from.
  Failure naming;
  bool named = file.place != DocumentPlace::kAnew || document.state == State::kUnwanted ||
               NameDocumentAnew(file, &naming);
  Failure closing;
  bool closed = CloseDocumentFile(file, &closing);
  // A Fresh one whose close fails: none of it is kept, where it can be
  // removed; nor of one made anew, whose earlier document stays.
  bool dropped = !closed && whole && (document.Fresh() || document.KeepsEarlierWhenCut());
  if (dropped) {
    document.state = State::kUnwanted;
  } else if (!closed && whole) {
    ReportFailure(document.path, closing, Outcome::kMayBeIncomplete);
  }
  bool unwanted = document.state == State::kUnwanted;
  document.state = State::kClosed;
  Failure why;
  if (file.place == DocumentPlace::kAnew) {
    // The new file, whole, takes the earlier document's place.
    if (unwanted || !named) {
      RemoveMadeFile(file, &why);
      // Gone, its identity may be the next new file's.
      if (document.written != nullptr) document.written->Forget(file.facts.identity);
      if (!named && whole) {
        Report(document.path, Message::kCannotWriteDocument, {FailureText(naming)});
      } else if (dropped) {
        ReportFailure(document.path, closing, Outcome::kEarlierKept);
      }
      return false;
    }
    if (!PutInPlace(file, &why)) {
      if (whole && closed) Report(document.path, Message::kCannotWriteDocument, {FailureText(why)});
      return false;
    }
    return closed;
  }
  if (!unwanted || file.place != DocumentPlace::kMade) return closed && cut;
  // Removed only while its name still leads to the file this run made.
  bool removed = RemoveMadeFile(file, &why);
  bool tried = removed || why.code != 0;
  if (!removed && tried && !dropped) Report(document.path, Message::kCannotRemoveEmptyFile, {FailureText(why)});
  // (One dropped but still there is the input's document after all.)
  if (document.written != nullptr && tried && (removed || !dropped)) document.written->Forget(file.facts.identity);
  if (dropped) ReportFailure(document.path, closing, removed ? Outcome::kNoDocument : Outcome::kMayBeIncomplete);
  return closed;
}

}  // namespace

const std::string* WrittenDocuments::InputOf(const FileIdentity& file) const {
  auto found = inputs.find(file);
  return found == inputs.end() ? nullptr : &found->second;
}

void WrittenDocuments::Add(const FileIdentity& file, const std::string& input) { inputs.emplace(file, input); }

void WrittenDocuments::Forget(const FileIdentity& file) { inputs.erase(file); }

bool OpenDocument(const Directory& directory, const char* name, const std::string& path, const TextFile& text,
                  const std::string& inputPath, WrittenDocuments* written, Document* document, bool* isInput) {
  *isInput = false;
  *document = Document();
  document->path = path;
  document->text = &text;
  DocumentFile& file = document->file;
  Failure why;
  // Opened without emptying it: what is there is looked at first.
  if (!OpenDocumentFile(directory, name, text, &file, &why)) {
    Message refused;
    if (Refused(why, &refused)) {
      Report(path, refused, {inputPath});
    } else if (NameLeadsTo(directory, name, text.facts.identity)) {
      // The input itself, which Windows will not open for writing while it
      // is open for reading, nor POSIX when it is read-only, is left alone.
      *isInput = true;
    } else {
      Report(path, Message::kCannotWriteDocument, {FailureText(why)});
    }
    return false;
  }
  FileKind kind = file.facts.kind;
  if (kind == FileKind::kPipe || kind == FileKind::kDevice) {
    document->stream = true;  // it takes what it is given
    return true;
  }
  bool ok = false;
  const std::string* earlier = nullptr;
  if (file.facts.identity == text.facts.identity) {
    *isInput = true;
  } else if (written != nullptr && (earlier = written->InputOf(file.facts.identity)) != nullptr) {
    Report(inputPath, Message::kWrittenForAnother, {path, *earlier});
  } else if (file.place == DocumentPlace::kMade) {
    ok = true;
  } else if (MayReplace(*document, inputPath)) {
    bool anew = false;
    if (!MayTakeText(file, text, &anew, &why)) {
      Report(path, Message::kNotReplacedOthersCouldRead, {FailureText(why), inputPath});
    } else if (anew && !MakeDocumentAnew(file, text, &why)) {
      // The file that takes an earlier document's place is made now,
      // while the input whose readers it takes is open.
      Report(path, Message::kCannotWriteDocument, {FailureText(why)});
    } else {
      ok = true;
    }
  }
  if (!ok) {
    GiveUp(*document);
    return false;
  }
  if (written != nullptr) {
    written->Add(file.facts.identity, inputPath);
    document->written = written;
  }
  return true;
}

bool HasRoom(const Document& document, uint64_t size) {
  Failure ignored;
  return document.stream || LookForRoom(document.file, size, document.file.place == DocumentPlace::kFound, &ignored);
}

void ReserveLargeDocuments(bool reserve) { reserving = reserve; }

bool StartDocument(Document& document, uint64_t size, Writing writing, bool exact) {
  using State = Document::State;
  DocumentFile& file = document.file;
  // Asked to stop before anything is written: an earlier one stays.
  if (Interruption() != 0) {
    if (file.place == DocumentPlace::kAnew) document.state = State::kUnwanted;
    return false;
  }
  document.state = State::kStarted;
  document.writing = writing;
  if (document.stream) return true;
  // The room is sure before an earlier document is touched: its space is
  // taken on the disk, the one sure way, root's included, where the size is
  // known exactly. A Fresh one is not looked at: a write the disk cannot
  // take leaves it unwanted all the same (see WriteDocument).
  bool inPlace = file.place == DocumentPlace::kFound;
  Failure why;
  bool room = document.Fresh()       ? true
              : reserving && exact   ? TakeRoom(file, size, &why)
                                     : LookForRoom(file, size, inPlace, &why);
  if (!room) {
    ReportNoRoom(document, why);
    document.state = inPlace ? State::kOpen : State::kUnwanted;
    return false;
  }
  document.roomAsWritten = reserving && !exact && writing == Writing::kInPieces && !inPlace && CanTakeRoom();
  document.longest = size;
  if (inPlace) NarrowToText(file, *document.text);
  if (inPlace && !TakeOffTrailer(file, &why)) {
    Report(document.path, Message::kCannotWriteDocument, {FailureText(why)});
    return false;
  }
  return true;
}

bool WriteDocument(Document& document, const char* bytes, size_t length) {
  if (document.roomAsWritten && !TakeRoomAhead(document, length)) return false;
  bool fresh = document.Fresh();
  Outcome outcome = fresh                            ? Outcome::kNoDocument
                    : document.KeepsEarlierWhenCut() ? Outcome::kEarlierKept
                                                     : Outcome::kIncomplete;
  if (WriteChunk(document, bytes, length, outcome)) {
    return true;
  }
  if (fresh || document.KeepsEarlierWhenCut()) {
    // What went out goes again at once, through the handle: should the
    // file not be removed, or its name lead elsewhere by then, none of it
    // stays behind.
    Failure ignored;
    CutDocumentFile(document.file, 0, &ignored);
    document.state = Document::State::kUnwanted;
  }
  return false;
}

bool FinishDocument(Document& document) { return EndDocument(document, true); }

bool CloseUnfinished(Document& document) { return EndDocument(document, false); }
