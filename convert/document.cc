// A document's life, from the file found or made at its name to the
// document finished or removed.
#include "convert/document.h"

#include "convert/report.h"
#include "convert/rtf_format.h"
#include "platform/interrupts.h"

namespace {

// The tail of a refusal's line: which input goes without its document.
std::string NotConverted(const std::string& inputPath) { return ", so " + inputPath + " is not converted"; }

// Whether the regular file found at the name may be replaced: empty, or a
// document of ours, whole or cut short. Prints why not.
bool MayReplace(Document& document, const std::string& inputPath) {
  char head[RtfHeaderLength];
  size_t read = 0;
  Failure why;
  if (!ReadDocumentStart(document.file, head, sizeof head, &read, &why)) {
    ReportFailure(document.path, why, "not replaced, it cannot be read: ", NotConverted(inputPath).c_str());
    return false;
  }
  if (!StartsLikeADocument(head, read)) {
    Report(document.path, "not replaced: not a document made by scrivel" + NotConverted(inputPath));
    return false;
  }
  return true;
}

// What a line says of a document the rules would not open because of what
// another user left at its name, or null for any other failure.
const char* Refused(const Failure& failure) {
  switch (failure.kind) {
    case Failure::kLinkOfAnotherUser:
    case Failure::kLinkToNothing:
      return "not replaced: ";
    case Failure::kPipeOfAnotherUser:
      return "not written: ";
    default:
      return nullptr;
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
// ended by `outcome` (such as "; the document is incomplete").
bool WriteChunk(Document& document, const char* bytes, size_t length, const char* outcome) {
  size_t written = 0;
  Failure why;
  if (WriteDocumentFile(document.file, bytes, length, &written, &why)) return true;
  if (Interruption() != 0) {  // a write that waited, given up
    Report(document.path, std::string("interrupted") + outcome);
  } else {
    ReportFailure(document.path, why, "", outcome);
  }
  return false;
}

bool reserving = true;  // see ReserveLargeDocuments

// Closes the document as it is, `whole` or not; see FinishDocument and
// CloseUnfinished.
bool EndDocument(Document& document, bool whole) {
  using State = Document::State;
  DocumentFile& file = document.file;
  // One this run made and never started on is no document.
  if (document.state == State::kOpen && !document.stream && file.place != DocumentPlace::kFound) {
    document.state = State::kUnwanted;
  }
  Failure closing;
  bool closed = CloseDocumentFile(file, &closing);
  // A Fresh one whose close fails: none of it is kept, where it can be
  // removed.
  bool dropped = !closed && whole && document.Fresh();
  if (dropped) {
    document.state = State::kUnwanted;
  } else if (!closed && whole) {
    ReportFailure(document.path, closing, "", "; the document may be incomplete");
  }
  bool unwanted = document.state == State::kUnwanted;
  document.state = State::kClosed;
  Failure why;
  if (file.place == DocumentPlace::kAnew) {
    // The new file takes the earlier document's place, whatever it holds.
    if (unwanted) {
      RemoveMadeFile(file, &why);
      return false;
    }
    if (!PutInPlace(file, &why)) {
      if (whole && closed) ReportFailure(document.path, why, "cannot write the document: ");
      return false;
    }
    return closed;
  }
  if (!unwanted || file.place != DocumentPlace::kMade) return closed;
  // Removed only while its name still leads to the file this run made.
  bool removed = RemoveMadeFile(file, &why);
  bool tried = removed || why.code != 0;
  if (!removed && tried && !dropped) ReportFailure(document.path, why, "cannot remove the empty file made for it: ");
  // (One dropped but still there is the input's document after all.)
  if (document.written != nullptr && tried && (removed || !dropped)) document.written->Forget(file.facts.identity);
  if (dropped) ReportFailure(document.path, closing, "", removed ? "; no document is made" : "; the document may be incomplete");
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
  DocumentFile& file = document->file;
  Failure why;
  // Opened without emptying it: what is there is looked at first.
  if (!OpenDocumentFile(directory, name, text, &file, &why)) {
    if (const char* refused = Refused(why)) {
      Report(path, refused + FailureText(why) + NotConverted(inputPath));
    } else if (NameLeadsTo(directory, name, text.facts.identity)) {
      // The input itself, which Windows will not open for writing while it
      // is open for reading, nor POSIX when it is read-only, is left alone.
      *isInput = true;
    } else {
      ReportFailure(path, why, "cannot write the document: ");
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
    Report(inputPath, "not converted: its document " + path + " was written for " + *earlier + " in this run");
  } else if (file.place == DocumentPlace::kMade) {
    ok = true;
  } else if (MayReplace(*document, inputPath)) {
    bool anew = false;
    if (!MayTakeText(file, text, &anew, &why)) {
      ReportFailure(path, why, "not replaced, others could read the text: ", NotConverted(inputPath).c_str());
    } else if (anew && !MakeDocumentAnew(file, text, &why)) {
      // The file that takes an earlier document's place is made now,
      // while the input whose readers it takes is open.
      ReportFailure(path, why, "cannot write the document: ");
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
  return document.stream || SecureRoom(document.file, size, document.file.place == DocumentPlace::kFound, &ignored);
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
  // An earlier one written over in place; one to be replaced gives up no
  // room until then.
  bool inPlace = file.place == DocumentPlace::kFound;
  bool emptying = inPlace && writing == Writing::kInPieces;
  // A large document of a size known exactly takes its space first, which
  // also tells whether there is room; but for one that empties an earlier
  // one, which is only looked at until it is emptied. A Fresh one is not
  // looked at: a write the disk cannot take leaves it unwanted all the same
  // (see WriteDocument).
  bool reserve = reserving && exact && size >= ReserveFromBytes && CanReserveRoom();
  Failure why;
  bool room = reserve && !emptying ? ReserveRoom(file, size, &why)
              : document.Fresh()   ? true
                                   : SecureRoom(file, size, inPlace, &why);
  if (!room) {
    if (file.place == DocumentPlace::kMade) {
      ReportFailure(document.path, why, "", "; no document is made");
    } else {
      ReportFailure(document.path, why, "", "; the earlier document is kept");
      if (document.written != nullptr) document.written->Forget(file.facts.identity);
    }
    document.state = inPlace ? State::kOpen : State::kUnwanted;
    return false;
  }
  if (inPlace && !CutDocumentFile(file, writing == Writing::kInOneWrite ? size : 0, &why)) {
    ReportFailure(document.path, why, "cannot empty the document: ");
    return false;
  }
  // Room another program took since the look shows as a failed write.
  if (reserve && emptying) ReserveRoom(file, size, &why);
  return true;
}

bool WriteDocument(Document& document, const char* bytes, size_t length) {
  bool fresh = document.Fresh();
  if (WriteChunk(document, bytes, length, fresh ? "; no document is made" : "; the document is incomplete")) {
    return true;
  }
  if (fresh) {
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
