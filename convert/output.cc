#include "convert/output.h"

#include "convert/report.h"
#include "convert/rtf_format.h"

namespace {

// The tail of a refusal's line: which input goes without its document.
std::string NotConverted(const char* inputPath) {
  return std::string(", so ") + inputPath + " is not converted";
}

std::array<DWORD, 3> Identity(const BY_HANDLE_FILE_INFORMATION& file) {
  return {file.dwVolumeSerialNumber, file.nFileIndexHigh, file.nFileIndexLow};
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return Identity(a) == Identity(b);
}

// Whether `path` names the file `file`, asking the system who it is without
// opening it for reading or writing.
bool Names(const char* path, const BY_HANDLE_FILE_INFORMATION& file) {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool same = GetFileInformationByHandle(handle, &info) && SameFile(info, file);
  CloseHandle(handle);
  return same;
}

// Whether the existing regular file open as `document` may be replaced:
// empty, or a document of ours, whole or cut short. Prints why not.
bool MayReplace(HANDLE document, const char* documentPath, const char* inputPath) {
  char head[RtfHeaderLength];
  DWORD read = 0;
  if (!ReadFile(document, head, sizeof head, &read, nullptr)) {
    ReportError(documentPath, GetLastError(), "not replaced, it cannot be read: ",
                NotConverted(inputPath).c_str());
    return false;
  }
  if (!StartsLikeADocument(head, read)) {
    Report(documentPath, "not replaced: not a document made by scrivel" + NotConverted(inputPath));
    return false;
  }
  return true;
}

// Whether the existing document may take the input's text (see
// KeepsPrivate). Prints why not.
bool StaysPrivate(HANDLE document, HANDLE input, const char* documentPath, const char* inputPath) {
  if (KeepsPrivate(document, input)) return true;
  ReportError(documentPath, GetLastError(), "not replaced, others could read the text: ",
              NotConverted(inputPath).c_str());
  return false;
}

}  // namespace

const std::string* WrittenDocuments::InputOf(const BY_HANDLE_FILE_INFORMATION& file) const {
  auto found = inputs.find(Identity(file));
  return found == inputs.end() ? nullptr : &found->second;
}

void WrittenDocuments::Add(const BY_HANDLE_FILE_INFORMATION& file, const char* input) {
  inputs.emplace(Identity(file), input);
}

HANDLE OpenDocument(const char* documentPath, const char* inputPath, HANDLE input,
                    WrittenDocuments* written, bool* isInput) {
  *isInput = false;
  BY_HANDLE_FILE_INFORMATION self;
  if (!GetFileInformationByHandle(input, &self)) {
    ReportError(inputPath, GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  // Opened without emptying it: what is there is looked at first.
  HANDLE document = CreateFileA(documentPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, RightsTemplate(input));
  if (document == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // The input itself, which Windows will not open for writing while it is
    // open for reading, nor POSIX when it is read-only, is left alone.
    if (Names(documentPath, self)) {
      *isInput = true;
    } else {
      ReportError(documentPath, code, "cannot write the document: ");
    }
    return INVALID_HANDLE_VALUE;
  }
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  DWORD type = GetFileType(document);
  if (type == FILE_TYPE_UNKNOWN) {
    ReportError(documentPath, GetLastError(), "cannot write the document: ");
    CloseHandle(document);
    return INVALID_HANDLE_VALUE;
  }
  if (type != FILE_TYPE_DISK) return document;  // a device or a pipe takes what it is given

  BY_HANDLE_FILE_INFORMATION info;
  bool ok = false;
  const std::string* earlier = nullptr;
  if (!GetFileInformationByHandle(document, &info)) {
    ReportError(documentPath, GetLastError(), "cannot write the document: ");
  } else if (SameFile(info, self)) {
    *isInput = true;
  } else if (written != nullptr && (earlier = written->InputOf(info)) != nullptr) {
    Report(inputPath, std::string("not converted: its document ") + documentPath +
                          " was written for " + *earlier + " in this run");
  } else if (!existed || (MayReplace(document, documentPath, inputPath) &&
                          StaysPrivate(document, input, documentPath, inputPath))) {
    ok = true;
    if (existed && (SetFilePointer(document, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                    !SetEndOfFile(document))) {
      ReportError(documentPath, GetLastError(), "cannot empty the document: ");
      ok = false;
    }
  }
  if (!ok) {
    CloseHandle(document);
    return INVALID_HANDLE_VALUE;
  }
  if (written != nullptr) written->Add(info, inputPath);
  return document;
}

bool WriteChunk(HANDLE handle, const char* name, const char* bytes, DWORD length) {
  DWORD written = 0;
  if (!WriteFile(handle, bytes, length, &written, nullptr)) {
    ReportError(name, GetLastError(), "", "; the document is incomplete");
    return false;
  }
  if (written != length) {
    Report(name, "the system took only part of a write; the document is incomplete");
    return false;
  }
  return true;
}
