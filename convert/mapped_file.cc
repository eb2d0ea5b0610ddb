#include "convert/mapped_file.h"


MappedFile::MappedFile()
    : fileHandle(0),
      mappingHandle(0),
      sizeHigh(0),
      sizeLow(0),
      sizeKnown(false),
      view(nullptr),
      viewOffset(0),
      viewLength(0),
      viewLimit(DefaultViewBytes),
      copied(false) {}

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const char* path, size_t viewBytes) {
  Close();
  sizeKnown = false;
  viewLimit = viewBytes < ViewGranularity ? ViewGranularity : viewBytes - viewBytes % ViewGranularity;
  // Only an existing file: reading must never create one.
  fileHandle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (fileHandle == INVALID_HANDLE_VALUE) return false;
  uint64_t size = 0;
  if (!SizeNow(&size)) return false;
  sizeHigh = static_cast<DWORD>(size >> 32);
  sizeLow = static_cast<DWORD>(size);
  sizeKnown = true;
  if (size > 0 && size <= ReadWholeBytes) {
    DWORD read = 0;
    if (!ReadFile(fileHandle, small, static_cast<DWORD>(size), &read, nullptr)) return false;
    view = small;
    viewLength = read;
    copied = true;
    return true;
  }
  mappingHandle = CreateFileMappingA(fileHandle, nullptr, PAGE_READONLY, sizeHigh, sizeLow, nullptr);
  if (mappingHandle == nullptr) return false;
  return MapView(0);
}

bool MappedFile::NextView() {
  uint64_t next = viewOffset + viewLength;
  // A view whose release failed is gone all the same, as in Close.
  bool released = UnmapViewOfFile(view) != 0;
  view = nullptr;
  return released && MapView(next);
}

bool MappedFile::FirstView() {
  bool released = view == nullptr || UnmapViewOfFile(view) != 0;
  view = nullptr;
  return released && MapView(0);
}

bool MappedFile::SizeNow(uint64_t* size) const {
  if (copied) {
    *size = viewLength;
    return true;
  }
  DWORD high = 0;
  // All ones is also the low half of some sizes: only the error code tells.
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(fileHandle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  *size = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool MappedFile::MapView(uint64_t offset) {
  uint64_t rest = Size() - offset;
  size_t length = rest < viewLimit ? static_cast<size_t>(rest) : viewLimit;
  view = MapViewOfFile(mappingHandle, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                       static_cast<DWORD>(offset), length);
  if (view == nullptr) return false;
  viewOffset = offset;
  viewLength = length;
  return true;
}

bool MappedFile::Close() {
  // Each release is tried once, whatever became of the one before: a handle
  // whose release failed is gone all the same, and releasing it again could
  // close whatever the system has since given its value to.
  DWORD failure = NO_ERROR;
  if (view != nullptr && !copied && !UnmapViewOfFile(view)) failure = GetLastError();
  view = nullptr;
  copied = false;
  if (mappingHandle != 0 && !CloseHandle(mappingHandle) && failure == NO_ERROR) {
    failure = GetLastError();
  }
  mappingHandle = 0;
  if (fileHandle != 0 && fileHandle != INVALID_HANDLE_VALUE && !CloseHandle(fileHandle) &&
      failure == NO_ERROR) {
    failure = GetLastError();
  }
  fileHandle = 0;
  viewOffset = 0;
  viewLength = 0;
  if (failure == NO_ERROR) return true;
  SetLastError(failure);
  return false;
}
