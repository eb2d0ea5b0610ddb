// Directories held open, the limits and rules of POSIX names, and the
// system's texts for its errors.
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/posix/document_rules.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/system_calls.h"

#ifdef PATH_MAX
const size_t PathBytes = PATH_MAX;
#else
const size_t PathBytes = 4096;  // a system that sets no limit
#endif

Directory::~Directory() { Close(); }

bool Directory::Open(const char* path, size_t length, Failure* why) {
  Close();
  path_.assign(path, length);
  int fd = OpenDirectoryOnWay(path_, why);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

void Directory::Close() {
  if (handle_ != NoHandle) close(static_cast<int>(handle_));
  handle_ = NoHandle;
}

size_t DirectoryPartLength(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

bool SameName(const char* first, const char* second) { return strcmp(first, second) == 0; }

std::string SystemText(uint32_t code) {
  if (code == 0 || code > 0xFFFF) return "";
  int saved = errno;  // strerror may set it for a code it has no text for
  std::string text = strerror(static_cast<int>(code));
  errno = saved;
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}
