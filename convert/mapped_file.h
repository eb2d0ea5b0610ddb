// Read-only access to a whole input file: in place, a view at a time
// through a file mapping, or for a small file, read into memory in one
// call.
#ifndef SCRIVEL_CONVERT_MAPPED_FILE_H_
#define SCRIVEL_CONVERT_MAPPED_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/text_file.h"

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

  // Opens the existing file `name` in `directory` for reading (see
  // OpenText) and maps its first view of at most `viewBytes` bytes, a
  // multiple of ViewGranularity, or reads all of a file of at most
  // ReadWholeBytes into the one view. False otherwise, with *why; a file of
  // length 0 has nothing to map and fails (see FoundEmpty), as does one
  // that is no regular file (see FoundNotRegular). Whatever was obtained
  // before a failure is kept for Close.
  bool Open(const Directory& directory, const char* name, size_t viewBytes, Failure* why);

  // Releases view and file, in that order, each exactly once. Nothing is
  // held afterwards either way; true when every release succeeded, else
  // false with the first failure in *why. Any number of calls.
  bool Close(Failure* why);

  // Whether Open found a regular file and read its size as 0.
  bool FoundEmpty() const { return opened && text.facts.kind == FileKind::kRegular && Size() == 0; }
  // Whether Open found a file that is no regular file: a FIFO, a socket, a
  // device, a directory, which have nothing to map.
  bool FoundNotRegular() const { return opened && text.facts.kind != FileKind::kRegular; }

  // The file as the system has it open, after Open found it.
  const TextFile& Text() const { return text; }

  // The file's size as read by Open.
  uint64_t Size() const { return text.facts.size; }
  // The file's size as it is now, which another program may have changed
  // since Open (for a file read whole: as the read found it). False with
  // *why.
  bool SizeNow(uint64_t* size, Failure* why) const;
  // Whether the file was read whole into memory, its one view.
  bool ReadWhole() const { return copied; }
  // Whether the file was read whole and the read found fewer bytes than
  // Size(): another program shortened it in between.
  bool ReadShort() const { return copied && viewLength < Size(); }
  // The bytes of the current view, and how many there are.
  const unsigned char* Data() const { return view; }
  size_t ViewLength() const { return viewLength; }
  // Where in the file the current view starts.
  uint64_t ViewOffset() const { return viewOffset; }
  // Whether the file goes on past the current view.
  bool HasNextView() const { return !copied && viewOffset + viewLength < Size(); }
  // Replaces the current view with the one that follows it: the view held
  // ahead, when it is that one, else one mapped now. False with *why; no
  // view is current then.
  bool NextView(Failure* why);
  // Maps the view at `offset` (a view's start past the current one), for a
  // look ahead of the current view, which stays: *bytes and *length tell
  // the view's. It is held, in place of any held before, until NextView
  // reaches it, so that the view last looked at ahead is not mapped again.
  // Where the system has room for one view only (a limit on the address
  // space), the current view is given up instead, for MapCurrentAgain, and
  // a view held ahead when another is mapped. False with *why; no view is
  // held ahead then.
  bool MapAhead(uint64_t offset, const unsigned char** bytes, size_t* length, Failure* why);
  // Maps the current view again where MapAhead gave it up. False with *why.
  bool MapCurrentAgain(Failure* why);

 private:
  struct View {
    const unsigned char* bytes = nullptr;
    uint64_t offset = 0;
    size_t length = 0;
  };
  bool MapView(uint64_t offset, View* into, Failure* why);
  // MapView, giving up the view held ahead where it is refused.
  bool MapBeside(uint64_t offset, View* into, Failure* why);
  bool Release(View* held, Failure* why);
  bool ReleaseView(Failure* why);

  TextFile text;
  bool opened;  // OpenText succeeded: `text` tells of the file
  const unsigned char* view;
  uint64_t viewOffset;
  size_t viewLength;
  View ahead;  // mapped for a look ahead, not yet current
  size_t viewLimit;
  bool copied;  // the view is `small`, read whole
  unsigned char small[ReadWholeBytes];
};

#endif  // SCRIVEL_CONVERT_MAPPED_FILE_H_
