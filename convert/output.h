// Opening a document so that no file scrivel did not make is ever replaced,
// and writing it.
#ifndef SCRIVEL_CONVERT_OUTPUT_H_
#define SCRIVEL_CONVERT_OUTPUT_H_

#include <array>
#include <map>
#include <string>

#include "platform/platform.h"

// The documents one run has written, each by the system's identity for its
// file (volume and index, so that a name in other case or another link is
// the same file), with the input it was written for.
class WrittenDocuments {
 public:
  // The input whose document `file` is, or null when this run wrote no
  // document there.
  const std::string* InputOf(const BY_HANDLE_FILE_INFORMATION& file) const;
  void Add(const BY_HANDLE_FILE_INFORMATION& file, const char* input);

 private:
  std::map<std::array<DWORD, 3>, std::string> inputs;
};

// Opens the document at `documentPath` for the input open as `input`, whose
// path is `inputPath`, empty and ready for writing (on Windows others may
// read it meanwhile but not write it). A new document takes its rights as
// RightsTemplate says; an existing one keeps its own, narrowed where they
// would show the text to others (see KeepsPrivate). An existing regular
// file is emptied only when it is empty or starts as a document of ours
// does (see StartsLikeADocument); devices and pipes are written as they are.
// INVALID_HANDLE_VALUE when the document cannot or must not be written:
//  - it is the input itself: *isInput is set and nothing is printed;
//  - otherwise after printing why: it cannot be created or opened, it is a
//    file scrivel did not make, or it is a document `written` says this run
//    made for another input (null: no such check). The file stays as it was.
// A document opened is added to `written`.
HANDLE OpenDocument(const char* documentPath, const char* inputPath, HANDLE input,
                    WrittenDocuments* written, bool* isInput);

// Writes `length` bytes to the document `handle`, named `name`, in one
// call. True when all of them were written; false after printing why.
bool WriteChunk(HANDLE handle, const char* name, const char* bytes, DWORD length);

#endif  // SCRIVEL_CONVERT_OUTPUT_H_
