// scrivel: converts every file that matches a wildcard pattern into an RTF
// document beside it. Exit status 0 when every match converted (or nothing
// matched, or the usage screen was asked for), 1 when anything failed, the
// search itself included.
#include <stdio.h>
#include <string.h>

#include "convert/convert_file.h"
#include "convert/output.h"
#include "frontend/file_finder.h"
#include "frontend/usage.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2 || IsHelpSwitch(argv[1])) {
    ShowUsage();
    return 0;
  }
  const char* pattern = argv[1];
  FileFinder finder;
  if (!finder.SetPattern(pattern)) {
    fprintf(stderr, "Pattern longer than %d bytes, not searched: %s\n", MAX_PATH - 1, pattern);
    return 1;
  }
  // The search returns bare names; a match is converted where it was found.
  size_t directoryLength = DirectoryPartLength(pattern);
  bool ok = true;
  while (finder.Next()) {
    const WIN32_FIND_DATAA& found = finder.Found();
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    char path[MAX_PATH];
    size_t nameLength = strlen(found.cFileName);
    if (directoryLength + nameLength >= sizeof path) {
      fprintf(stderr, "Path longer than %d bytes, not converted: %.*s%s\n", MAX_PATH - 1,
              static_cast<int>(directoryLength), pattern, found.cFileName);
      ok = false;
      continue;
    }
    memcpy(path, pattern, directoryLength);
    memcpy(path + directoryLength, found.cFileName, nameLength + 1);
    ok = ConvertFile(path) && ok;
  }
  // Nothing found is no failure; a search that could not be made is.
  if (finder.Failure() != 0) {
    ReportError(finder.Failure());
    ok = false;
  }
  return ok ? 0 : 1;
}
