// Walking the directory entries that match a wildcard pattern.
#ifndef SCRIVEL_FRONTEND_FILE_FINDER_H_
#define SCRIVEL_FRONTEND_FILE_FINDER_H_

#include "platform/platform.h"

class FileFinder {
 public:
  FileFinder();
  ~FileFinder();  // ends the search
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // Sets the pattern to search for, before the first Next. False, changing
  // nothing, when it does not fit PathBytes with its terminator.
  bool SetPattern(const char* text);

  // Moves to the next entry that matches: files and directories alike, "."
  // and ".." included, in the system's order. False when there is none left
  // (or none at all), and when the search failed (see Failure).
  bool Next();

  // After Next returned false: 0 when the search found nothing (more), a
  // missing directory included; otherwise the system's code for why it
  // could not go on (a directory the user may not list, say).
  DWORD Failure() const { return failure; }

  // The current entry, after Next returned true. cFileName holds no
  // directory part.
  const WIN32_FIND_DATAA& Found() const { return findData; }

  // Whether cFileName is the current entry's name exactly: false for a name
  // the system's code page cannot hold (see FindFirstMatch), which names
  // no file.
  bool NameHeld() const { return held; }

  // Prints the line "scrivel: DIRECTORY NAME: REASON" for the current
  // entry, by its own name.
  void ReportFound(const char* directory, const char* reason) const;

 private:
  void NoteFailure();

  HANDLE searchHandle;
  bool firstCall;
  bool held;
  DWORD failure;
  char pattern[PathBytes];
  WIN32_FIND_DATAA findData;
  char directoryPrefix[PathBytes];
};

#endif  // SCRIVEL_FRONTEND_FILE_FINDER_H_
