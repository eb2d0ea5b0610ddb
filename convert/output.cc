#include "convert/output.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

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
// KeepsPrivate), in place or (*renew) in a new file. Prints why not.
bool StaysPrivate(HANDLE document, HANDLE input, const char* documentPath, const char* inputPath,
                  bool* renew) {
  if (KeepsPrivate(document, input, renew)) return true;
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

void WrittenDocuments::Forget(const BY_HANDLE_FILE_INFORMATION& file) { inputs.erase(Identity(file)); }

namespace {

// The words for a document the system would not open because of what
// another user left at its name, or null for any other reason.
const char* Planted(DWORD code) {
  switch (code) {
    case ErrorLinkOfAnotherUser:
      return "not replaced: a link made by another user";
    case ErrorLinkToNothing:
      return "not replaced: a link to nothing";
    case ErrorPipeOfAnotherUser:
      return "not written: a pipe of another user, and not everyone may read the text";
    default:
      return nullptr;
  }
}


// Makes the file that will take the earlier document's place, beside it
// under a name of its own, and writes the document there instead. False
// with the reason for GetLastError; the earlier document is untouched.
bool MakeReplacement(Document& document) {
  size_t directory = DirectoryPartLength(document.path);
  static unsigned count = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[32];
    uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned stamp = static_cast<unsigned>(now * 2654435761u) ^ (++count * 40503u);
    snprintf(name, sizeof name, ".scrivel-%08x.tmp", stamp);
    if (directory + strlen(name) >= PathBytes) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    memcpy(document.temporary, document.path, directory);
    memcpy(document.temporary + directory, name, strlen(name) + 1);
    HANDLE replacement = CreateFileA(document.temporary, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, document.rights);
    if (replacement != INVALID_HANDLE_VALUE) {
      // The document is that file from now on, by its identity too.
      BY_HANDLE_FILE_INFORMATION made;
      if (!GetFileInformationByHandle(replacement, &made)) {
        DWORD failure = GetLastError();
        CloseHandle(replacement);
        DeleteFileA(document.temporary);
        document.temporary[0] = '\0';
        SetLastError(failure);
        return false;
      }
      CloseHandle(document.handle);
      document.handle = replacement;
      document.identity = made;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  document.temporary[0] = '\0';
  return false;
}

}  // namespace

bool OpenDocument(const char* documentPath, const char* inputPath, HANDLE input,
                  WrittenDocuments* written, Document* document, bool* isInput) {
  *isInput = false;
  *document = Document{INVALID_HANDLE_VALUE, documentPath, RightsTemplate(input), {}, nullptr,
                       false, false, false, false, false, false, {}};
  BY_HANDLE_FILE_INFORMATION self;
  if (!GetFileInformationByHandle(input, &self)) {
    ReportError(inputPath, GetLastError());
    return false;
  }
  // Opened without emptying it: what is there is looked at first.
  HANDLE handle = CreateFileA(documentPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, document->rights);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (const char* why = Planted(code)) {
      Report(documentPath, why + NotConverted(inputPath));
    } else if (Names(documentPath, self)) {
      // The input itself, which Windows will not open for writing while it
      // is open for reading, nor POSIX when it is read-only, is left alone.
      *isInput = true;
    } else {
      ReportError(documentPath, code, "cannot write the document: ");
    }
    return false;
  }
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN) {
    ReportError(documentPath, GetLastError(), "cannot write the document: ");
    CloseHandle(handle);
    if (!existed) DeleteFileA(documentPath);  // made just now, for nothing
    return false;
  }
  document->handle = handle;
  if (type != FILE_TYPE_DISK) return true;  // a device or a pipe takes what it is given

  BY_HANDLE_FILE_INFORMATION& info = document->identity;
  bool ok = false;
  const std::string* earlier = nullptr;
  if (!GetFileInformationByHandle(handle, &info)) {
    ReportError(documentPath, GetLastError(), "cannot write the document: ");
  } else if (SameFile(info, self)) {
    *isInput = true;
  } else if (written != nullptr && (earlier = written->InputOf(info)) != nullptr) {
    Report(inputPath, std::string("not converted: its document ") + documentPath +
                          " was written for " + *earlier + " in this run");
  } else {
    ok = !existed || (MayReplace(handle, documentPath, inputPath) &&
                      StaysPrivate(handle, input, documentPath, inputPath, &document->renew));
  }
  if (!ok) {
    CloseHandle(handle);
    document->handle = INVALID_HANDLE_VALUE;
    if (!existed) DeleteFileA(documentPath);  // made just now, for nothing
    return false;
  }
  // The file that will take an earlier document's place is made now,
  // while the input whose rights it takes is open.
  if (existed && document->renew && !MakeReplacement(*document)) {
    ReportError(documentPath, GetLastError(), "cannot write the document: ");
    CloseHandle(document->handle);
    document->handle = INVALID_HANDLE_VALUE;
    return false;
  }
  document->onDisk = true;
  document->earlier = existed;
  if (written != nullptr) {
    written->Add(info, inputPath);
    document->written = written;
  }
  return true;
}

bool HasRoom(const Document& document, uint64_t size) {
  return !document.onDisk ||
         SecureSpace(document.handle, document.path, size, document.earlier && document.temporary[0] == '\0');
}

namespace {

// Readies an earlier document to be written from its start, ended at
// `end` first where it is longer: overwritten in place, so that no block
// it holds is given up and taken again, and never with its own end left
// behind the new text (end 0: emptied). False with the reason for
// GetLastError.
bool MakeRoom(HANDLE document, uint64_t end) {
  // A shorter one is left as long as it is: the write covers all of it.
  uint64_t size = 1;
  if (end > 0) {
    DWORD sizeHigh = 0;
    SetLastError(NO_ERROR);  // all ones is also the low half of some sizes
    DWORD sizeLow = GetFileSize(document, &sizeHigh);
    if (sizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  }
  if (size > end) {
    LONG high = static_cast<LONG>(end >> 32);
    SetLastError(NO_ERROR);
    if (SetFilePointer(document, static_cast<LONG>(end), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
      return false;
    }
    if (!SetEndOfFile(document)) return false;
  }
  return SetFilePointer(document, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}


bool reserving = true;  // see ReserveLargeDocuments

}  // namespace

void ReserveLargeDocuments(bool reserve) { reserving = reserve; }

bool StartDocument(Document& document, uint64_t size, bool whole, bool exact) {
  if (document.started) return true;
  // Asked to stop before anything is written: an earlier one stays.
  if (Interruption() != 0) {
    if (document.temporary[0] != '\0') document.unwanted = true;
    return false;
  }
  document.started = true;
  if (!document.onDisk) return true;
  // An earlier one that is to be replaced gives up no room until then.
  bool replacing = document.temporary[0] != '\0';
  bool emptying = document.earlier && !replacing && !whole;
  // A large document of a size known exactly takes its space first, which
  // also tells whether there is room; but for one that empties an earlier
  // one, which is only checked until it is emptied. A new file written
  // whole in the one write that follows is not checked: a write the disk
  // cannot take leaves it unwanted all the same (see WriteDocument).
  bool reserve = reserving && exact && size >= ReserveFromBytes && CanReserveSpace();
  bool fresh = whole && !document.earlier && !replacing;
  bool room = reserve && !emptying ? ReserveSpace(document.handle, size)
              : fresh              ? true
                                   : SecureSpace(document.handle, document.path, size, document.earlier && !replacing);
  if (!room) {
    DWORD code = GetLastError();
    if (document.earlier) {
      ReportError(document.path, code, "", "; the earlier document is kept");
      if (document.written != nullptr) document.written->Forget(document.identity);
    } else {
      ReportError(document.path, code, "", "; no document is made");
    }
    document.unwanted = !document.earlier || replacing;
    return false;
  }
  if (document.earlier && !replacing && !MakeRoom(document.handle, whole ? size : 0)) {
    ReportError(document.path, GetLastError(), "cannot empty the document: ");
    return false;
  }
  // Room another program took since the check shows as a failed write.
  if (reserve && emptying) ReserveSpace(document.handle, size);
  return true;
}

bool WriteDocument(Document& document, const char* bytes, DWORD length) {
  // A new file that these bytes are all of: when they cannot all be
  // written, no document is made.
  bool fresh = !document.started && document.onDisk && !document.earlier && document.temporary[0] == '\0';
  if (!StartDocument(document, length, true, true)) return false;
  document.fresh = fresh;
  const char* outcome = fresh ? "; no document is made" : "; the document is incomplete";
  if (WriteChunk(document.handle, document.path, bytes, length, outcome)) return true;
  if (fresh) {
    // What went out goes again at once, through the handle: should the
    // file not be removed, or its name lead elsewhere by then, none of it
    // stays behind.
    MakeRoom(document.handle, 0);
    document.unwanted = true;
  }
  return false;
}

bool CloseDocument(Document& document, bool whole) {
  // One this run made and never started on is no document.
  if (!document.started && document.onDisk && (!document.earlier || document.temporary[0] != '\0')) {
    document.unwanted = true;
  }
  bool closed = CloseHandle(document.handle) != 0;
  DWORD failure = closed ? NO_ERROR : GetLastError();
  document.handle = INVALID_HANDLE_VALUE;
  // A new one written in one write whose close fails, as where a file
  // system finds the disk full only then: none of it is kept, where it can
  // be removed.
  bool dropped = !closed && whole && document.fresh;
  if (dropped) {
    document.unwanted = true;
  } else if (!closed && whole) {
    ReportError(document.path, failure, "", "; the document may be incomplete");
  }
  if (document.temporary[0] != '\0') {
    // The new file takes the earlier document's place, whatever it holds.
    bool placed = !document.unwanted && MoveFileExA(document.temporary, document.path, MOVEFILE_REPLACE_EXISTING);
    if (!placed) {
      if (!document.unwanted && whole && closed) {
        ReportError(document.path, GetLastError(), "cannot write the document: ");
      }
      DeleteFileA(document.temporary);
      return false;
    }
    return closed;
  }
  // Removed only while its name still leads to the file this run made.
  bool removed = false;
  if (document.unwanted && Names(document.path, document.identity)) {
    removed = DeleteFileA(document.path) != 0;
    if (!removed && !dropped) ReportError(document.path, GetLastError(), "cannot remove the empty file made for it: ");
    // (One dropped but still there is the input's document after all.)
    if (document.written != nullptr && (removed || !dropped)) document.written->Forget(document.identity);
  }
  if (dropped) ReportError(document.path, failure, "", removed ? "; no document is made" : "; the document may be incomplete");
  return closed;
}

bool WriteChunk(HANDLE handle, const char* name, const char* bytes, DWORD length, const char* outcome) {
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, length, &written, nullptr)) {
      if (Interruption() != 0) {  // a write that waited, given up
        Report(name, std::string("interrupted") + outcome);
      } else {
        ReportError(name, GetLastError(), "", outcome);
      }
      return false;
    }
    // A part taken: the rest is offered again, so that a full disk is told
    // by its own reason.
    if (written == 0 || written > length) {
      Report(name, std::string("the system took only part of a write") + outcome);
      return false;
    }
    bytes += written;
    length -= written;
  }
  return true;
}
