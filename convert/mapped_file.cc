// MappedFile: a text read whole or mapped a view at a time.
#include "convert/mapped_file.h"

MappedFile::MappedFile()
    : opened(false), view(nullptr), viewOffset(0), viewLength(0), viewLimit(DefaultViewBytes), copied(false) {}

MappedFile::~MappedFile() {
  Failure ignored;
  Close(&ignored);
}

bool MappedFile::Open(const Directory& directory, const char* name, size_t viewBytes, Failure* why) {
  Close(why);
  viewLimit = viewBytes < ViewGranularity ? ViewGranularity : viewBytes - viewBytes % ViewGranularity;
  if (!OpenText(directory, name, &text, why)) return false;
  opened = true;
  if (text.facts.kind != FileKind::kRegular) return false;
  uint64_t size = Size();
  if (size == 0) return false;
  if (size <= ReadWholeBytes) {
    size_t read = 0;
    if (!ReadText(text, small, static_cast<size_t>(size), &read, why)) return false;
    view = small;
    viewLength = read;
    copied = true;
    return true;
  }
  return MapView(0, why);
}

bool MappedFile::ReleaseView(Failure* why) {
  // A view whose release failed is gone all the same.
  bool released = view == nullptr || copied || UnmapTextView(view, viewLength, why);
  view = nullptr;
  return released;
}

bool MappedFile::NextView(Failure* why) {
  uint64_t next = viewOffset + viewLength;
  return ReleaseView(why) && MapView(next, why);
}

bool MappedFile::FirstView(Failure* why) { return ReleaseView(why) && MapView(0, why); }

bool MappedFile::SizeNow(uint64_t* size, Failure* why) const {
  if (copied) {
    *size = viewLength;
    return true;
  }
  return TextSizeNow(text, size, why);
}

bool MappedFile::MapView(uint64_t offset, Failure* why) {
  uint64_t rest = Size() - offset;
  size_t length = rest < viewLimit ? static_cast<size_t>(rest) : viewLimit;
  view = MapTextView(text, offset, length, why);
  if (view == nullptr) return false;
  viewOffset = offset;
  viewLength = length;
  return true;
}

bool MappedFile::Close(Failure* why) {
  // Each release is tried once, whatever became of the one before: a handle
  // whose release failed is gone all the same, and releasing it again could
  // close whatever the system has since given its value to.
  Failure first;
  bool released = ReleaseView(&first);
  copied = false;
  Failure closing;
  if (!CloseText(text, &closing) && released) {
    first = closing;
    released = false;
  }
  opened = false;
  viewOffset = 0;
  viewLength = 0;
  if (!released) *why = first;
  return released;
}
