/*
 * Measures a path's directory part, last slash included: "a/b.txt" gives 2, "b.txt" gives 0.
 */
#include <string.h>

#include "platform/platform.h"

size_t DirectoryPartLength(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}
