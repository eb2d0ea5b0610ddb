// Read-only access to a whole input file: in place, through a file mapping,
// or for a small file, read into memory in one call.
#ifndef SCRIVEL_CONVERT_MAPPED_FILE_H_
#define SCRIVEL_CONVERT_MAPPED_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// Views start at multiples of this, which suits every system's mapping
// granularity (64 KiB on Windows).
constexpr size_t ViewGranularity = 64 * 1024;
// The most of a file mapped at once, so that the address space a conversion
// takes does not grow with the input: on a 32-bit system a window that is
// sure to find room, and four times that where addresses are plenty.
constexpr size_t DefaultViewBytes = static_cast<size_t>(sizeof(void*) >= 8 ? 256 : 64) << 20;

// Inputs of at most this many bytes are read in one call instead of mapped:
// for the many small files of a run, a few system calls fewer each.
constexpr size_t ReadWholeBytes = 64 * 1024;

class MappedFile {
 public:
  MappedFile();
  virtual ~MappedFile();  // Close()
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens the existing file at `path` for reading (others may read it too)
  // and maps its first view of at most `viewBytes` bytes, a multiple of
  // ViewGranularity, or reads all of a file of at most ReadWholeBytes into
  // the one view. False otherwise, with the
  // reason for GetLastError; a file of length 0 cannot be mapped and fails
  // (see FoundEmpty). Whatever was obtained before a failure is kept for
  // Close.
  bool Open(const char* path, size_t viewBytes = DefaultViewBytes);

  // Releases view, mapping and file, in that order, each exactly once.
  // Nothing is held afterwards either way; true when every release
  // succeeded, else false with the first failure's reason for GetLastError.
  // Any number of calls.
  bool Close();

  // Whether Open found the file and read its size as 0 (it then failed:
  // there is nothing to map).
  bool FoundEmpty() const { return sizeKnown && Size() == 0; }

  // The file as the system has it open, after Open found it.
  HANDLE File() const { return fileHandle; }

  // The file's size as read by Open, all 64 bits of it.
  uint64_t Size() const { return (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow; }
  // The file's size as it is now, which another program may have changed
  // since Open (for a file read whole: as the read found it). False with
  // the reason for GetLastError.
  bool SizeNow(uint64_t* size) const;
  // Whether the file was read whole into memory, its one view.
  bool ReadWhole() const { return copied; }
  // Whether the file was read whole and the read found fewer bytes than
  // Size(): another program shortened it in between.
  bool ReadShort() const { return copied && viewLength < Size(); }
  // The bytes of the current view, and how many there are.
  const unsigned char* Data() const { return static_cast<const unsigned char*>(view); }
  size_t ViewLength() const { return viewLength; }
  // Where in the file the current view starts.
  uint64_t ViewOffset() const { return viewOffset; }
  // Whether the file goes on past the current view.
  bool HasNextView() const { return !copied && viewOffset + viewLength < Size(); }
  // Replaces the current view with the one that follows it. False with the
  // reason for GetLastError; no view is held then.
  bool NextView();
  // Maps the file's first view again, in place of the current one. False
  // with the reason for GetLastError; no view is held then.
  bool FirstView();

 private:
  bool MapView(uint64_t offset);

  HANDLE fileHandle;
  HANDLE mappingHandle;
  DWORD sizeHigh;
  DWORD sizeLow;
  bool sizeKnown;
  void* view;
  uint64_t viewOffset;
  size_t viewLength;
  size_t viewLimit;
  bool copied;  // the view is `small`, read whole
  unsigned char small[ReadWholeBytes];
};

#endif  // SCRIVEL_CONVERT_MAPPED_FILE_H_
