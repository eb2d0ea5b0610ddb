// The names of scrivel's temporary files, the same on every system.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>

#include "platform/document_file.h"

namespace {
// Builds and recognizes temporary names of one shape, the prefix, eight lowercase hex digits and
// the suffix, so a change to the format must be made in both functions.
constexpr char Prefix[] = ".scrivel-";
constexpr char Suffix[] = ".tmp";
}  // namespace

std::string NewTemporaryName() {
  static unsigned count = 0;
  uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The count makes successive names differ even when the clock reads the same.
  unsigned stamp = static_cast<unsigned>(now * 2654435761u) ^ (++count * 40503u);
  char name[32];
  snprintf(name, sizeof name, "%s%08x%s", Prefix, stamp, Suffix);
  return name;
}

bool IsTemporaryName(const char* name) {
  const size_t prefix = sizeof Prefix - 1, suffix = sizeof Suffix - 1;
  // The exact length, 21 bytes, comes first: it keeps the later indexing within the name.
  if (strlen(name) != prefix + 8 + suffix || strncmp(name, Prefix, prefix) != 0 ||
      strcmp(name + prefix + 8, Suffix) != 0) {
    return false;
  }
  for (size_t i = prefix; i < prefix + 8; ++i) {
    if (!strchr("0123456789abcdef", name[i])) return false;
  }
  return true;
}
