#include "convert/convert_file.h"

#include <stdio.h>
#include <string.h>

#include "convert/output.h"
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
  size_t used;
};

bool Flush(Output& out) {
  size_t length = out.used;
  out.used = 0;
  return length == 0 || WriteChunk(out.handle, outputBuffer, static_cast<DWORD>(length));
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
bool PutBody(Output& out, MappedFile& input) {
  bool afterCR = false;
  for (bool first = true;; first = false) {
    ViewJob job = {&out, input.Data(), input.ViewLength(), &afterCR, first, false};
    if (!RunGuardingMappedReads(job.bytes, job.length, WriteView, &job)) {
      ReportLastError();
      return false;
    }
    if (!job.written) return false;
    if (!input.HasNextView()) return true;
    if (!input.NextView()) return false;
  }
}

// Asks the system who the file at `path` is, without reading it.
bool Identify(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, info) != 0;
  CloseHandle(handle);
  return known;
}

// Creates (or empties) the document; INVALID_HANDLE_VALUE after printing
// the program's own message for a document that cannot be created.
HANDLE CreateDocument(const char* outputPath) {
  HANDLE output = CreateOutputFile(outputPath);
  if (output == INVALID_HANDLE_VALUE) PrintErrorLine("\a\nOpen Output File Error !\n");
  return output;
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
  if (baseEnd + sizeof Extension > MAX_PATH) return false;
  memcpy(output, input, baseEnd);
  memcpy(output + baseEnd, Extension, sizeof Extension);
  return true;
}

bool IsSameFile(const char* first, const char* second) {
  if (strcmp(first, second) == 0) return true;
  BY_HANDLE_FILE_INFORMATION a, b;
  return Identify(first, &a) && Identify(second, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool ConvertFile(const char* path, size_t viewBytes) {
  char outputPath[MAX_PATH];
  if (!MakeOutputPath(path, outputPath)) {
    fprintf(stderr, "Output name longer than %d bytes, not converted: %s\n", MAX_PATH - 1, path);
    return false;
  }
  // Creating the output would empty the input before it is read.
  if (IsSameFile(path, outputPath)) return true;

  // The input is opened and mapped first: an input that cannot be read
  // leaves any document of that name as it was.
  MappedFile input;
  if (!input.Open(path, viewBytes)) {
    // An empty input still gets its document, empty too.
    if (input.FoundEmpty()) {
      HANDLE empty = CreateDocument(outputPath);
      if (empty != INVALID_HANDLE_VALUE && !CloseHandle(empty)) ReportLastError();
    }
    return false;
  }
  HANDLE output = CreateDocument(outputPath);
  if (output == INVALID_HANDLE_VALUE) return false;
  Output out = {output, 0};
  bool written = Put(out, RtfHeader, RtfHeaderLength) && PutBody(out, input);
  bool released = input.Close();  // the input goes before the document is finished
  written = written && Put(out, RtfTrailer, RtfTrailerLength + 1) && Flush(out);
  bool ok = written && released;
  if (!CloseHandle(output)) {
    ReportLastError();
    ok = false;
  }
  return ok;
}
