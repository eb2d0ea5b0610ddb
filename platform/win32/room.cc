// A document's room on Windows: the free space of its drive, looked at
// before it is written. Windows takes no space first.
#include "platform/document_file.h"
#include "platform/win32/win32_files.h"

bool LookForRoom(const DocumentFile& file, uint64_t size, bool earlierFreed, Failure* why) {
  std::wstring directory = Utf16(file.directory->SystemPath());
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr)) {
    return true;
  }
  // Files take whole clusters, of 4 KiB on most disks.
  const uint64_t cluster = 4096;
  LARGE_INTEGER earlier;
  uint64_t freed = earlierFreed && GetFileSizeEx(AsHandle(file.handle), &earlier)
                       ? static_cast<uint64_t>(earlier.QuadPart) / cluster * cluster
                       : 0;
  uint64_t needed = (size + cluster - 1) / cluster * cluster;
  if (needed <= available.QuadPart + freed) return true;
  *why = Failure::System(ERROR_DISK_FULL);
  return false;
}

bool TakeRoom(DocumentFile& file, uint64_t size, Failure* why) {
  return LookForRoom(file, size, file.place == DocumentPlace::kFound, why);
}

bool CanTakeRoom() { return false; }
