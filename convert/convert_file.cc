#include "convert/convert_file.h"

#include <string.h>

#include <string>

#include "convert/output.h"
#include "convert/report.h"
#include "convert/rtf_format.h"

namespace {

// Fragments are gathered here and written in large chunks: one write per
// fragment costs a system call per input byte. One buffer serves the whole
// run, so converting a file allocates nothing.
// Measured on 128 MiB of Russian text: 64 KiB 0.74 s, 256 KiB 0.55 s,
// 1 MiB 0.47 s, 4 MiB 0.47 s.
constexpr size_t OutputBufferBytes = 1024 * 1024;
char outputBuffer[OutputBufferBytes];

struct Output {
  HANDLE handle;
  const char* name;  // the document's path, for messages
  size_t used;
};

bool Flush(Output& out) {
  size_t length = out.used;
  out.used = 0;
  return length == 0 || WriteChunk(out.handle, out.name, outputBuffer, static_cast<DWORD>(length));
}

bool Put(Output& out, const char* bytes, size_t length) {
  if (OutputBufferBytes - out.used < length && !Flush(out)) return false;
  memcpy(outputBuffer + out.used, bytes, length);
  out.used += length;
  return true;
}

// The translation of one view of the input, run under the guard.
struct ViewJob {
  Output* out;
  const unsigned char* bytes;
  size_t length;
  bool* afterCR;
  bool startsBody;  // the first view: the blank after the header may be due
  bool written;
};

void WriteView(void* context) {
  ViewJob* job = static_cast<ViewJob*>(context);
  Output& out = *job->out;
  const unsigned char* next = job->bytes;
  size_t rest = job->length;
  job->written = false;
  if (job->startsBody && rest > 0 && NeedsBlankAfterHeader(*next) && !Put(out, " ", 1)) return;
  while (rest > 0) {
    size_t room = (OutputBufferBytes - out.used) / sizeof(Fragment);
    if (room == 0) {
      if (!Flush(out)) return;
      continue;
    }
    size_t take = rest < room ? rest : room;
    out.used += TranslateBody(next, take, job->afterCR, outputBuffer + out.used);
    next += take;
    rest -= take;
  }
  job->written = true;
}

// Writes the body, view by view; false after printing why, a file shrunk
// under its mapping by another program included.
bool PutBody(Output& out, MappedFile& input, const char* inputPath) {
  bool afterCR = false;
  for (bool first = true;; first = false) {
    ViewJob job = {&out, input.Data(), input.ViewLength(), &afterCR, first, false};
    bool read = RunGuardingMappedReads(job.bytes, job.length, WriteView, &job);
    if (read && !job.written) return false;  // a write failed, and said so
    if (read && !input.HasNextView()) return true;
    if (!read || !input.NextView()) {
      ReportError(inputPath, GetLastError(), "", "; the document is incomplete");
      return false;
    }
  }
}

}  // namespace

bool MakeOutputPath(const char* input, char* output) {
  size_t length = strlen(input);
  size_t nameStart = (length >= 2 && input[1] == ':') ? 2 : 0;
  for (size_t i = nameStart; i < length; ++i) {
    if (input[i] == '\\' || input[i] == '/') nameStart = i + 1;
  }
  const char* dot = strrchr(input + nameStart, '.');
  size_t baseEnd = dot ? static_cast<size_t>(dot - input) : length;
  static const char Extension[] = ".rtf";
  if (baseEnd + sizeof Extension > PathBytes) return false;
  memcpy(output, input, baseEnd);
  memcpy(output + baseEnd, Extension, sizeof Extension);
  return true;
}

bool ConvertFile(const char* path, WrittenDocuments* written, size_t viewBytes) {
  char outputPath[PathBytes];
  if (!MakeOutputPath(path, outputPath)) {
    Report(path, "the document's name would be longer than " + std::to_string(PathBytes - 1) +
                     " bytes, not converted");
    return false;
  }
  // A file that is its own document is left alone: creating the document
  // would destroy the input.
  if (strcmp(path, outputPath) == 0) return true;

  // The input is opened and mapped first: an input that cannot be read
  // leaves any document of that name as it was.
  MappedFile input;
  if (!input.Open(path, viewBytes) && !input.FoundEmpty()) {
    ReportError(path, GetLastError());
    return false;
  }
  bool isInput = false;
  HANDLE output = OpenDocument(outputPath, path, input.File(), written, &isInput);
  if (output == INVALID_HANDLE_VALUE) return isInput;
  if (input.FoundEmpty()) {  // an empty input still gets its document, empty too
    if (CloseHandle(output)) {
      Report(path, "the file is empty; so is its document");
    } else {
      ReportError(outputPath, GetLastError(), "cannot create the document: ");
    }
    return false;
  }
  Output out = {output, outputPath, 0};
  bool body = Put(out, RtfHeader, RtfHeaderLength) && PutBody(out, input, path);
  bool released = input.Close();  // the input goes before the document is finished
  if (!released) ReportError(path, GetLastError());
  bool whole = body && Put(out, RtfTrailer, RtfTrailerLength + 1) && Flush(out);
  bool ok = whole && released;
  if (!CloseHandle(output)) {
    ReportError(outputPath, GetLastError(), "", whole ? "; the document may be incomplete" : "");
    ok = false;
  }
  return ok;
}
