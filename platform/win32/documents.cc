// Documents on Windows: opened where they are by the long form of their
// names, others reading but not writing meanwhile; a new one takes the
// rights its directory gives.
#include <string>

#include "platform/document_file.h"
#include "platform/win32/win32_files.h"

namespace {

// Opens `path` for writing as `disposition` says (OPEN_ALWAYS, CREATE_NEW),
// and what the system tells of it. False with *why.
bool Open(const std::wstring& path, DWORD disposition, DocumentFile* file, bool* existed, Failure* why) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *why = LastFailure();
    return false;
  }
  *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!LookAtFile(handle, &file->facts, why)) {
    CloseHandle(handle);
    if (!*existed) DeleteFileW(path.c_str());  // made just now, for nothing
    return false;
  }
  file->handle = reinterpret_cast<SystemHandle>(handle);
  return true;
}

std::wstring PathOf(const DocumentFile& file, const std::string& name) { return PathIn(*file.directory, name); }

}  // namespace

bool OpenDocumentFile(const Directory& directory, const char* name, const TextFile&, DocumentFile* file,
                      Failure* why) {
  *file = DocumentFile();
  file->directory = &directory;
  file->name = name;
  bool existed = false;
  if (!Open(PathOf(*file, name), OPEN_ALWAYS, file, &existed, why)) return false;
  file->place = existed ? DocumentPlace::kFound : DocumentPlace::kMade;
  return true;
}

bool NameLeadsTo(const Directory& directory, const char* name, const FileIdentity& identity) {
  std::wstring path = PathIn(directory, name);
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FileFacts facts;
  Failure ignored;
  bool same = LookAtFile(handle, &facts, &ignored) && facts.identity == identity;
  CloseHandle(handle);
  return same;
}

bool ReadDocumentStart(DocumentFile& file, char* bytes, size_t length, size_t* read, Failure* why) {
  return ReadFromStart(AsHandle(file.handle), bytes, length, read, why);
}

// Windows leaves a document's rights to its directory: it takes the text
// in place, but for a file of other names too (a hard link), whose other
// names keep what they have: it is made anew.
bool MayTakeText(const DocumentFile& file, const TextFile&, bool* anew, Failure*) {
  *anew = file.facts.links > 1;
  return true;
}

void NarrowToText(DocumentFile&, const TextFile&) {}

bool MakeDocumentAnew(DocumentFile& file, const TextFile&, Failure* why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = NewTemporaryName();
    DocumentFile made = file;
    bool existed = false;
    if (Open(PathOf(file, name), CREATE_NEW, &made, &existed, why)) {
      // The document is that file from now on, by its identity too.
      CloseHandle(AsHandle(file.handle));
      file = made;
      file.place = DocumentPlace::kAnew;
      file.temporary = name;
      return true;
    }
    if (why->code != ERROR_FILE_EXISTS && why->code != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Windows makes no file without a name: it has its temporary one already.
bool NameDocumentAnew(DocumentFile&, Failure*) { return true; }

bool SeekDocumentFile(DocumentFile& file, uint64_t offset, Failure* why) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(AsHandle(file.handle), at, nullptr, FILE_BEGIN)) {
    *why = LastFailure();
    return false;
  }
  file.position = offset;
  return true;
}

bool CutDocumentFile(DocumentFile& file, uint64_t end, Failure* why) {
  HANDLE handle = AsHandle(file.handle);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    *why = LastFailure();
    return false;
  }
  if (static_cast<uint64_t>(size.QuadPart) <= end) return true;
  // The end is set at the file's position, which stays where it was.
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(end);
  uint64_t position = file.position;
  bool cut = SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
  if (!cut) *why = LastFailure();
  return SeekDocumentFile(file, position, why) && cut;
}

bool WriteDocumentFile(DocumentFile& file, const char* bytes, size_t length, size_t* written, Failure* why) {
  *written = 0;
  while (*written < length) {
    DWORD count = 0;
    if (!WriteFile(AsHandle(file.handle), bytes + *written, static_cast<DWORD>(length - *written), &count, nullptr)) {
      *why = LastFailure();
      return false;
    }
    // A part taken: the rest is offered again, so that a full disk is told
    // by its own reason.
    if (count == 0) {
      *why = Failure::System(ERROR_WRITE_FAULT);
      return false;
    }
    *written += count;
    file.position += count;
  }
  return true;
}

bool CloseDocumentFile(DocumentFile& file, Failure* why) {
  if (file.handle == NoHandle) return true;
  HANDLE handle = AsHandle(file.handle);
  file.handle = NoHandle;
  if (!CloseHandle(handle)) {
    *why = LastFailure();
    return false;
  }
  return true;
}

bool PutInPlace(DocumentFile& file, Failure* why) {
  std::wstring temporary = PathOf(file, file.temporary);
  if (!MoveFileExW(temporary.c_str(), PathOf(file, file.name).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    *why = LastFailure();
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

bool RemoveMadeFile(DocumentFile& file, Failure* why) {
  *why = Failure::System(0);
  bool anew = file.place == DocumentPlace::kAnew;
  const std::string& name = anew ? file.temporary : file.name;
  // Removed only while its name still leads to the file this run made.
  if (!anew && !NameLeadsTo(*file.directory, name.c_str(), file.facts.identity)) return false;
  if (!DeleteFileW(PathOf(file, name).c_str())) {
    *why = LastFailure();
    return false;
  }
  return true;
}
