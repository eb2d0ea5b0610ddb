// Texts on Windows: opened for reading by the long form of their names,
// others reading too, read whole or mapped a view at a time.
#include <string.h>

#include <string>

#include "platform/text_file.h"
#include "platform/win32/win32_files.h"

// `*text` is reset before anything can fail, and the handle is stored before LookAtFile runs. If
// LookAtFile fails, the result is false with the file still open in `*text`, and CloseText is what
// releases it.
bool OpenText(const Directory& directory, const char* name, TextFile* text, Failure* why) {
  *text = TextFile();
  std::wstring path = PathIn(directory, name);
  // Only an existing file: reading must never create one.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = LastFailure();
    return false;
  }
  text->handle = reinterpret_cast<SystemHandle>(file);
  return LookAtFile(file, &text->facts, why);
}

// Asks the system again, and leaves `facts.size`, taken at the open, as it was.
bool TextSizeNow(const TextFile& text, uint64_t* size, Failure* why) {
  LARGE_INTEGER now;
  if (!GetFileSizeEx(AsHandle(text.handle), &now)) {
    *why = LastFailure();
    return false;
  }
  *size = static_cast<uint64_t>(now.QuadPart);
  return true;
}

bool ReadText(const TextFile& text, void* bytes, size_t length, size_t* read, Failure* why) {
  return ReadFromStart(AsHandle(text.handle), bytes, length, read, why);
}

const unsigned char* MapTextView(TextFile& text, uint64_t offset, size_t length, Failure* why) {
  // The first view makes the mapping and later ones reuse it, so its length stays `facts.size`.
  // That is passed in two halves: 0x140000000 bytes go in as 1 and 0x40000000.
  if (text.mapping == NoHandle) {
    // Windows refuses to map a file of length 0 (ERROR_FILE_INVALID).
    HANDLE mapping = CreateFileMappingW(AsHandle(text.handle), nullptr, PAGE_READONLY,
                                        static_cast<DWORD>(text.facts.size >> 32),
                                        static_cast<DWORD>(text.facts.size), nullptr);
    if (mapping == nullptr) {
      *why = LastFailure();
      return nullptr;
    }
    text.mapping = reinterpret_cast<SystemHandle>(mapping);
  }
  // Windows wants `offset` to be a multiple of its allocation granularity, and takes a length of 0
  // as everything up to the mapping's end.
  void* view = MapViewOfFile(AsHandle(text.mapping), FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                             static_cast<DWORD>(offset), length);
  if (view == nullptr) {
    *why = LastFailure();
    return nullptr;
  }
  return static_cast<const unsigned char*>(view);
}

size_t ViewPageBytes() { return 0; }

// The system needs only the address, which must be the one MapTextView returned.
bool UnmapTextView(const unsigned char* view, size_t, Failure* why) {
  if (!UnmapViewOfFile(view)) {
    *why = LastFailure();
    return false;
  }
  return true;
}

bool CloseText(TextFile& text, Failure* why) {
  bool closed = true;
  // Both handles are tried even if the first fails to close, and `*why` keeps the first failure.
  // Each is forgotten either way, so a second call closes nothing twice.
  for (SystemHandle* handle : {&text.mapping, &text.handle}) {
    if (*handle == NoHandle) continue;
    if (!CloseHandle(AsHandle(*handle)) && closed) {
      *why = LastFailure();
      closed = false;
    }
    *handle = NoHandle;
  }
  return closed;
}
