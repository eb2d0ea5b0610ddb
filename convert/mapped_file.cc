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
  View first;
  if (!MapView(0, &first, why)) return false;
  view = first.bytes;
  viewLength = first.length;
  return true;
}

bool MappedFile::ReleaseView(Failure* why) {
  // A view whose release failed is gone all the same.
  bool released = view == nullptr || copied || UnmapTextView(view, viewLength, why);
  view = nullptr;
  return released;
}

bool MappedFile::Release(View* held, Failure* why) {
  bool released = held->bytes == nullptr || UnmapTextView(held->bytes, held->length, why);
  *held = View();
  return released;
}

bool MappedFile::MapBeside(uint64_t offset, View* into, Failure* why) {
  if (MapView(offset, into, why)) return true;
  if (ahead.bytes == nullptr) return false;
  Failure ignored;  // (gone all the same)
  Release(&ahead, &ignored);
  return MapView(offset, into, why);
}

bool MappedFile::NextView(Failure* why) {
  uint64_t next = viewOffset + viewLength;
  if (!ReleaseView(why)) return false;
  View current;
  if (ahead.bytes != nullptr && ahead.offset == next) {
    current = ahead;
    ahead = View();
  } else if (!MapBeside(next, &current, why)) {
    return false;
  }
  view = current.bytes;
  viewOffset = current.offset;
  viewLength = current.length;
  return true;
}

bool MappedFile::MapAhead(uint64_t offset, const unsigned char** bytes, size_t* length, Failure* why) {
  if (!Release(&ahead, why)) return false;
  if (!MapView(offset, &ahead, why)) {
    // No room for both: the current view is given up for now.
    if (view == nullptr || copied || !ReleaseView(why) || !MapView(offset, &ahead, why)) return false;
  }
  *bytes = ahead.bytes;
  *length = ahead.length;
  return true;
}

bool MappedFile::MapCurrentAgain(Failure* why) {
  if (view != nullptr || copied) return true;
  View current;
  if (!MapBeside(viewOffset, &current, why)) return false;
  view = current.bytes;
  viewLength = current.length;
  return true;
}

bool MappedFile::SizeNow(uint64_t* size, Failure* why) const {
  if (copied) {
    *size = viewLength;
    return true;
  }
  return TextSizeNow(text, size, why);
}

bool MappedFile::MapView(uint64_t offset, View* into, Failure* why) {
  uint64_t rest = Size() - offset;
  size_t length = rest < viewLimit ? static_cast<size_t>(rest) : viewLimit;
  into->bytes = MapTextView(text, offset, length, why);
  if (into->bytes == nullptr) return false;
  into->offset = offset;
  into->length = length;
  return true;
}

bool MappedFile::Close(Failure* why) {
  // Each release is tried once, whatever became of the one before: a handle
  // whose release failed is gone all the same, and releasing it again could
  // close whatever the system has since given its value to.
  Failure first;
  bool released = ReleaseView(&first);
  Failure next;
  if (!Release(&ahead, &next) && released) {
    first = next;
    released = false;
  }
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
