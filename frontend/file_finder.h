// Walking the directory entries that match a wildcard pattern.
#ifndef SCRIVEL_FRONTEND_FILE_FINDER_H_
#define SCRIVEL_FRONTEND_FILE_FINDER_H_

#include <string>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/search.h"

class FileFinder {
 public:
  FileFinder();
  ~FileFinder();  // ends the search
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // Sets the pattern to search for, before the first Next. False, changing
  // nothing, when it is PathTooLong.
  bool SetPattern(const char* text);

  // Moves to the next entry that matches: files and directories alike, "."
  // and ".." included, in the system's order. False when there is none left
  // (or none at all), and when the search failed (see Failure).
  bool Next();

  // After Next returned false: code 0 when the search found nothing (more),
  // a missing directory included; otherwise why it could not go on (a
  // directory the user may not list, say).
  const Failure& LastFailure() const { return failure; }

  // The current entry, after Next returned true. Its name holds no
  // directory part.
  const Match& Found() const { return found; }

  // The directory searched, after Next returned true: the current entry is
  // there.
  const Directory& Where() const { return SearchedDirectory(search); }

 private:
  SearchState* search;
  bool firstCall;
  Failure failure;
  std::string pattern;
  Match found;
};

#endif  // SCRIVEL_FRONTEND_FILE_FINDER_H_
