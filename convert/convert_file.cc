// ConvertFile: one text read view by view, translated through one buffer,
// and written out as its document, with every failure on the way told.
#include "convert/convert_file.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include "convert/document.h"
#include "convert/report.h"
#include "convert/rtf_format.h"
#include "convert/text_check.h"
#include "convert/translators/translators.h"
#include "platform/interrupts.h"

namespace {

// Fragments are gathered here and written in large chunks: one write per
// fragment costs a system call per input byte. One buffer serves the whole
// run, so converting a file allocates nothing.
// Measured on 128 MiB of Russian text: 64 KiB 0.74 s, 256 KiB 0.55 s,
// 1 MiB 0.47 s, 4 MiB 0.47 s.
constexpr size_t OutputBufferBytes = 1024 * 1024;
char outputBuffer[OutputBufferBytes];

struct Output {
  Document* document;
  size_t used;
  // The document of a small input is made whole in the buffer first: it
  // is started when it is written out, its size known, in one write.
  bool whole;
};

// Writes out what the buffer holds; a whole document is started first.
bool Flush(Output& out) {
  size_t length = out.used;
  out.used = 0;
  if (out.whole && !StartDocument(*out.document, length, Writing::kInOneWrite, true)) return false;
  return length == 0 || WriteDocument(*out.document, outputBuffer, length);
}

bool Put(Output& out, const char* bytes, size_t length) {
  if (OutputBufferBytes - out.used < length && !Flush(out)) return false;
  memcpy(outputBuffer + out.used, bytes, length);
  out.used += length;
  return true;
}

// The input is translated a page at a time: when a read of the view fails,
// every page before the one that failed has been translated, and no work
// done on the view is lost. And where a read of a page past the file's end
// fails (ViewPageBytes), a page is known to be the file's once the next
// piece has been read: the fragments of every piece but the last may go
// out without a look at the file's size.
constexpr size_t PieceBytes = 4096;
static_assert(RtfHeaderLength + RtfPageSetupLength + 1 + (ReadWholeBytes - PieceBytes) * sizeof(Fragment::text) +
                      PieceBytes * sizeof(Fragment) + RtfTrailerLength + 1 <=
                  OutputBufferBytes,
              "a small input's document is made whole in the buffer");

// The translation of one view of the input, run under the guard. The
// progress is kept in memory, since a failed read leaves the work by a jump
// (and so is the buffer's fill: Output::used is stored before each call of
// TranslateBody, which, called through a pointer, might read it).
struct ViewJob {
  Output* out;
  MappedFile* input;
  TextCheck* check;  // takes each piece as it is translated; null: none
  const unsigned char* bytes;  // the view
  size_t length;
  bool startsBody;  // the first view: the blank after the header may be due
  // Bytes of the view whose fragments are written out, or kept in the
  // buffer's first `usedAtWritten` bytes for the next write.
  volatile size_t written;
  volatile size_t translated;  // the same, or in the buffer after `usedAtWritten`
  volatile bool afterCR;       // whether the byte before bytes[translated] is a CR
  volatile bool afterCRWritten;  // the same of bytes[written]
  volatile size_t usedAtWritten;
  // Where the last piece translated starts, the buffer's fill and afterCR
  // there: what a write may go up to before the next piece reads.
  volatile size_t lastPiece;
  volatile size_t usedAtLastPiece;
  volatile bool afterCRAtLastPiece;
  enum End { kWorking, kDone, kWriteFailed, kShrunk, kSizeUnknown };
  volatile End end;
  uint64_t sizeSeen;  // kShrunk: the size the look found
  Failure failure;    // kSizeUnknown: why the look failed
};

// Whether the input still holds every byte translated: a file shortened by
// less than a page reads as zeros past its new end, not as a failed read.
bool StillWhole(ViewJob* job) {
  uint64_t size = 0;
  if (!job->input->SizeNow(&size, &job->failure)) {
    job->end = ViewJob::kSizeUnknown;
    return false;
  }
  if (size < job->input->ViewOffset() + job->translated) {
    job->sizeSeen = size;
    job->end = ViewJob::kShrunk;
    return false;
  }
  return true;
}

// A document written in pieces is written up to a multiple of this many
// bytes each time, the rest kept for the next write, so that every write
// starts at such a multiple in the file (only the last one's length is
// not one): the system then takes whole pages for it, not the tail of one
// and the head of another.
constexpr size_t WriteGrain = 64 * 1024;
static_assert(OutputBufferBytes - WriteGrain >= PieceBytes * sizeof(Fragment), "a piece fits after what is kept");

// Whether the fragments of every piece but the last may go out unlooked-at
// (see PieceBytes): where every piece starts a page of its own.
bool PagesProveThemselves() {
  size_t page = ViewPageBytes();
  return page != 0 && PieceBytes % page == 0;
}

// Writes out what the buffer holds, up to a multiple of WriteGrain, of the
// fragments known to be of the file's bytes: of all that is translated once
// the input is seen StillWhole (`looking`), else of the pieces before the
// last. The rest moves to the buffer's start: the fragments of the input up
// to where the write went that are not yet written, and those after it.
bool CheckedFlush(ViewJob* job, bool looking) {
  Output& out = *job->out;
  looking = looking || job->lastPiece <= job->written;
  if (looking && !StillWhole(job)) return false;
  size_t upTo = looking ? job->translated : job->lastPiece;
  size_t usedThere = looking ? out.used : job->usedAtLastPiece;
  bool afterCRThere = looking ? job->afterCR : job->afterCRAtLastPiece;
  size_t length = usedThere - usedThere % WriteGrain;
  if (length > 0 && !WriteDocument(*out.document, outputBuffer, length)) {
    job->end = ViewJob::kWriteFailed;
    return false;
  }
  memmove(outputBuffer, outputBuffer + length, out.used - length);
  out.used -= length;
  if (!looking) job->usedAtLastPiece = job->usedAtLastPiece - length;
  job->written = upTo;
  job->afterCRWritten = afterCRThere;
  job->usedAtWritten = usedThere - length;
  // Asked to stop: the document ends with what is translated, all of it
  // written once the file is seen to hold it, so that it ends between two
  // fragments; one made anew is not kept, and the earlier document stays.
  if (Interruption() != 0) {
    if (out.document->KeepsEarlierWhenCut()) {
      Report(out.document->path, Message::kInterruptedEarlierKept);
    } else {
      if (!StillWhole(job)) return false;
      if (Flush(out)) Report(out.document->path, Message::kInterruptedIncomplete);
    }
    job->end = ViewJob::kWriteFailed;
    return false;
  }
  return true;
}

// Translates bytes[translated..limit) into the buffer, flushing it when full
// only if `flushes`; false when the buffer is full and may not be flushed.
bool Translate(ViewJob* job, size_t limit, bool flushes) {
  Output& out = *job->out;
  while (job->translated < limit) {
    size_t take = limit - job->translated < PieceBytes ? limit - job->translated : PieceBytes;
    if ((OutputBufferBytes - out.used) / sizeof(Fragment) < take) {
      if (!flushes || out.whole || !CheckedFlush(job, !PagesProveThemselves())) return false;
      continue;
    }
    job->lastPiece = job->translated;
    job->usedAtLastPiece = out.used;
    job->afterCRAtLastPiece = job->afterCR;
    bool afterCR = job->afterCR;
    out.used += TranslateBody(job->bytes + job->translated, take, &afterCR, outputBuffer + out.used);
    // While the piece is at hand: a look at what kind of text it is.
    if (job->check != nullptr) CheckText(job->check, job->bytes + job->translated, take);
    job->afterCR = afterCR;
    job->translated = job->translated + take;
  }
  return true;
}

void WriteView(void* context) {
  ViewJob* job = static_cast<ViewJob*>(context);
  Output& out = *job->out;
  if (job->startsBody && job->length > 0 && NeedsBlankAfterHeader(job->bytes[0]) && !Put(out, " ", 1)) {
    job->end = ViewJob::kWriteFailed;
    return;
  }
  job->usedAtWritten = out.used;
  // The last view's fragments wait for the trailer, to go out in one write.
  bool last = !job->input->HasNextView();
  if (Translate(job, job->length, true) && (last ? StillWhole(job) : CheckedFlush(job, true))) {
    job->end = ViewJob::kDone;
  }
}

// Retranslates what the buffer holds of the view up to `cut`, less than
// it holds now: the bytes past it are not the file's.
void CutTranslation(void* context) {
  ViewJob* job = static_cast<ViewJob*>(context);
  size_t cut = job->translated;
  job->check = nullptr;  // has seen these bytes already
  job->out->used = job->usedAtWritten;
  job->translated = job->written;
  job->afterCR = job->afterCRWritten;
  Translate(job, cut, false);
}

// Says why the input's reading ended early: it `shrank`, or `why`. One
// made anew is not kept, so the input is not converted; any other document
// ends where the reading did.
void ReportReadEnded(const Document& document, const std::string& inputPath, bool shrank, const Failure& why) {
  bool kept = document.KeepsEarlierWhenCut();
  if (shrank) {
    Report(inputPath, kept ? Message::kShrankNotConverted : Message::kShrankIncomplete);
  } else {
    ReportFailure(inputPath, why, kept ? Outcome::kNotConverted : Outcome::kIncomplete);
  }
}

// After a failed read of the view, or a file seen shorter than what was
// translated: writes out the fragments of every byte the file still holds
// that was read, and says why the document ends there.
void EndAtFailure(ViewJob& job, const Failure* readFailure, const std::string& inputPath) {
  uint64_t now = 0;
  Failure sizeFailure;
  bool known = job.input->SizeNow(&now, &sizeFailure);
  uint64_t size = known ? now : UINT64_MAX;
  // A file seen shorter may have been written back since: the bytes read
  // past the end it had then are not known to be its own.
  if (job.end == ViewJob::kShrunk && job.sizeSeen < size) size = job.sizeSeen;
  uint64_t offset = job.input->ViewOffset();
  bool shrank = size < job.input->Size();
  if (size < offset + job.translated) {
    size_t cut = size > offset + job.written ? static_cast<size_t>(size - offset) : job.written;
    job.translated = cut;
    Failure ignored;
    if (!RunGuardingMappedReads(job.bytes, job.length, CutTranslation, &job, &ignored)) {
      job.out->used = job.usedAtWritten;  // shrunk again: the buffer's part is lost
    }
  }
  // (One made anew is not kept: what it would have held need not go out.)
  if (!job.out->document->KeepsEarlierWhenCut() && !Flush(*job.out)) return;  // which said why
  const Failure& why = job.end == ViewJob::kSizeUnknown ? job.failure
                       : readFailure != nullptr        ? *readFailure
                                                       : sizeFailure;
  ReportReadEnded(*job.out->document, inputPath, shrank, why);
}

// Writes the body, view by view, `check` taking each piece as it goes;
// false after printing why, a file shrunk under its mapping by another
// program included.
bool PutBody(Output& out, MappedFile& input, const std::string& inputPath, TextCheck* check) {
  bool afterCR = false;
  for (bool first = true;; first = false) {
    ViewJob job = {&out,    &input,   check,    input.Data(), input.ViewLength(), first,
                   0,       0,        afterCR,  afterCR,      out.used,           0,
                   out.used, afterCR, ViewJob::kWorking,      0,                  Failure()};
    Failure readFailure;
    bool read = RunGuardingMappedReads(job.bytes, job.length, WriteView, &job, &readFailure);
    if (!read || job.end == ViewJob::kShrunk || job.end == ViewJob::kSizeUnknown) {
      EndAtFailure(job, read ? nullptr : &readFailure, inputPath);
      return false;
    }
    if (job.end == ViewJob::kWriteFailed) return false;  // which said why
    if (input.ReadShort()) {  // the file was cut before it was read
      EndAtFailure(job, nullptr, inputPath);
      return false;
    }
    if (!input.HasNextView()) return true;
    afterCR = job.afterCR;
    Failure failure;
    if (!input.NextView(&failure)) {
      // What the buffer keeps of the view before goes out first. A view
      // the system cannot map because the file was cut meanwhile (Windows
      // tells it as too little memory) is told as the file's shrinking.
      uint64_t now = 0;
      Failure ignored;
      bool shrank = input.SizeNow(&now, &ignored) && now < input.Size();
      if (Flush(out)) ReportReadEnded(*out.document, inputPath, shrank, failure);
      return false;
    }
  }
}

// The longest document an input of `size` bytes can have.
uint64_t LongestDocument(uint64_t size) {
  return RtfHeaderLength + RtfPageSetupLength + 1 + size * sizeof(Fragment::text) + RtfTrailerLength + 1;
}

// A pass over every view of the input, adding up the size of their
// fragments, under the guard.
struct MeasureJob {
  const unsigned char* bytes;
  size_t length;
  bool afterCR;
  uint64_t body;
  int first;  // the input's first byte, once read
};

void MeasureView(void* context) {
  MeasureJob* job = static_cast<MeasureJob*>(context);
  if (job->first < 0 && job->length > 0) job->first = job->bytes[0];
  job->body += MeasureBody(job->bytes, job->length, &job->afterCR);
}

// Stores in *size the size of the document of the mapped input. The first
// view stays current, for the translation to start on, and the later ones
// are mapped ahead of it, the last of them held until the translation
// reaches it: an input of two views is mapped, and read in from the file,
// once (where the system has room for both). False, with *why, when a view
// cannot be read (a file shrunk meanwhile), or cannot be mapped (*mapped
// false: the translation has no view to start on).
bool MeasureDocument(MappedFile& input, uint64_t* size, bool* mapped, Failure* why) {
  *size = 0;
  *mapped = true;
  MeasureJob job = {input.Data(), input.ViewLength(), false, 0, -1};
  uint64_t next = input.ViewOffset() + input.ViewLength();
  bool read;
  while ((read = RunGuardingMappedReads(job.bytes, job.length, MeasureView, &job, why)) && next < input.Size()) {
    if (!input.MapAhead(next, &job.bytes, &job.length, why)) {
      *mapped = false;
      return false;
    }
    next += job.length;
  }
  Failure remapping;
  if (!input.MapCurrentAgain(&remapping)) {
    if (read) *why = remapping;
    *mapped = false;
    return false;
  }
  if (read) {
    bool blank = NeedsBlankAfterHeader(static_cast<unsigned char>(job.first));
    *size = RtfHeaderLength + RtfPageSetupLength + (blank ? 1 : 0) + job.body + RtfTrailerLength + 1;
  }
  return read;
}

// The notice for a text of that kind; none for Windows-1251.
bool NoticeFor(TextKind kind, Message* notice) {
  static_assert(BinaryWindow == 8000, "the notice says 8000");
  switch (kind) {
    case TextKind::kUtf8: *notice = Message::kNoticeUtf8; return true;
    case TextKind::kUtf16: *notice = Message::kNoticeUtf16; return true;
    case TextKind::kDos866: *notice = Message::kNoticeDos866; return true;
    case TextKind::kKoi8R: *notice = Message::kNoticeKoi8r; return true;
    case TextKind::kBinary: *notice = Message::kNoticeBinary; return true;
    case TextKind::kWindows1251: return false;
  }
  return false;
}

}  // namespace

std::string DocumentNameFor(const char* input) {
  size_t length = strlen(input);
  size_t nameStart = (length >= 2 && input[1] == ':') ? 2 : 0;
  for (size_t i = nameStart; i < length; ++i) {
    if (input[i] == '\\' || input[i] == '/') nameStart = i + 1;
  }
  const char* dot = strrchr(input + nameStart, '.');
  size_t baseEnd = dot ? static_cast<size_t>(dot - input) : length;
  return std::string(input, baseEnd) + ".rtf";
}

bool ConvertFile(const Directory& directory, const char* name, WrittenDocuments* written, size_t viewBytes) {
  const std::string path = directory.Path() + name;
  const std::string documentName = DocumentNameFor(name);
  const std::string documentPath = directory.Path() + documentName;
  if (PathTooLong(documentPath.size())) {
    Report(path, Message::kDocumentNameTooLong, {std::to_string(PathBytes - 1)});
    return false;
  }
  // A match that is a document's name itself is left alone: creating its
  // document would destroy it.
  if (SameName(name, documentName.c_str())) return true;

  // The input is opened and mapped first: an input that cannot be read
  // leaves any document of that name as it was.
  MappedFile input;
  Failure why;
  if (!input.Open(directory, name, viewBytes, &why) && !input.FoundEmpty()) {
    if (input.FoundNotRegular()) {
      Report(path, Message::kNotARegularFile);
    } else if (why.kind == Failure::kLinkOfAnotherUser) {
      Report(path, Message::kTextLinkOfAnotherUser);
    } else {
      ReportFailure(path, why);
    }
    return false;
  }
  Document document;
  bool isInput = false;
  if (!OpenDocument(directory, documentName.c_str(), documentPath, input.Text(), path, written, &document, &isInput)) {
    // Another name of the input itself (a link), which must not be emptied.
    if (isInput) Report(path, Message::kIsItsOwnDocument, {documentPath});
    return false;
  }
  if (input.FoundEmpty()) {  // an empty input still gets its document, empty too
    if (!StartDocument(document, 0, Writing::kInOneWrite, true)) {
      CloseUnfinished(document);
    } else if (FinishDocument(document)) {
      Report(path, Message::kEmptyText);
    }
    return false;
  }
  // The document's space is secured before its first byte is written: a
  // small input's document is made whole in the buffer first, so its size
  // is known then (see Flush). A larger one's is secured here, before the
  // views are read, for the most it can take; its size is measured first
  // where the disk has less room than that, and for an earlier document
  // written over in place where the system takes space first, which must
  // have all of its room before it is touched. (A new file where the disk
  // has room for the most takes its room as it is written.)
  if (!input.ReadWhole()) {
    uint64_t most = LongestDocument(input.Size());
    bool roomForMost = HasRoom(document, most);
    bool inPlace = document.file.place == DocumentPlace::kFound && !document.stream;
    bool exact = !roomForMost || (CanTakeRoom() && inPlace);
    uint64_t size = most;
    bool mapped = true;
    if (exact && !MeasureDocument(input, &size, &mapped, &why)) {
      // A file shrunk meanwhile: where there is room for the most its
      // document can take, the translation meets that and tells it, as it
      // would have without the measuring; else nothing is written, and an
      // earlier document stays as it was.
      uint64_t now = 0;
      Failure ignored;
      bool shrank = input.SizeNow(&now, &ignored) && now < input.Size();
      exact = false;
      size = most;
      if (!roomForMost || !mapped) {
        if (shrank) {
          Report(path, Message::kShrankNotConverted);
        } else {
          ReportFailure(path, why, Outcome::kNotConverted);
        }
        CloseUnfinished(document);
        return false;
      }
    }
    if (!StartDocument(document, size, Writing::kInPieces, exact)) {
      CloseUnfinished(document);
      return false;
    }
  }
  Output out = {&document, 0, input.ReadWhole()};
  TextCheck check;
  bool body = Put(out, RtfHeader, RtfHeaderLength) && Put(out, RtfPageSetup, RtfPageSetupLength) &&
              PutBody(out, input, path, &check);
  Failure releasing;
  bool released = input.Close(&releasing);  // the input goes before the document is finished
  if (!released) ReportFailure(path, releasing);
  bool whole = body && Put(out, RtfTrailer, RtfTrailerLength + 1) && Flush(out);
  // After a failure of the body, which said so, no second line.
  bool ok = false;
  if (whole) {
    ok = FinishDocument(document) && released;
  } else {
    CloseUnfinished(document);
  }
  // Converted as asked; the user may want to look at the document.
  Message notice;
  if (ok && NoticeFor(KindOf(check), &notice)) Report(path, notice);
  return ok;
}

bool ConvertFile(const char* path, WrittenDocuments* written, size_t viewBytes) {
  Directory directory;
  Failure why;
  if (!directory.Open(path, DirectoryPartLength(path), &why)) {
    ReportFailure(path, why);
    return false;
  }
  return ConvertFile(directory, path + DirectoryPartLength(path), written, viewBytes);
}
