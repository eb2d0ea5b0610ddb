// Listing the entries of a directory whose names match a wildcard pattern.
#ifndef SCRIVEL_PLATFORM_SEARCH_H_
#define SCRIVEL_PLATFORM_SEARCH_H_

#include "platform/failure.h"
#include "platform/files.h"

// One entry found: its name, without any directory part, and whether it is
// a directory (a link to one counts as one).
struct Match {
  const char* name;  // valid until the next NextMatch or EndSearch
  bool directory;
  // Whether `name` is the entry's name exactly. Windows: false for a name
  // the ANSI code page cannot hold, spelled with '?' for what it lacks,
  // which names no file or another one (résumé.txt as resume.txt). POSIX
  // names are bytes: always.
  bool exact;
};

struct SearchState;  // the system's own

// Starts listing the entries of the directory named by `pattern`'s
// directory part (see DirectoryPartLength; the current directory when it
// has none) whose names match its last component: '*' stands for any run
// of characters and '?' for one, by the system's rules (POSIX: see
// WildcardMatch; Windows: its own, without regard to case). Files and
// directories alike, "." and ".." included when they match, in the
// system's order (POSIX: byte order). Null when nothing matches, a
// directory that is not there included, with *why the kSystem code 0; or
// when the directory could not be listed, with the system's reason.
SearchState* StartSearch(const char* pattern, Failure* why);

// The directory searched, held open for the run: its matches are
// converted there.
const Directory& SearchedDirectory(const SearchState* search);

// Fills *match with the next entry; false when there is none left (*why
// code 0) or the listing failed (*why).
bool NextMatch(SearchState* search, Match* match, Failure* why);

// Ends the search.
void EndSearch(SearchState* search);

// Prints "scrivel: DIRECTORY NAME: REASON" for the search's current match,
// by its own name where that is not `exact`: on a Windows console in
// Unicode; elsewhere as the match spells it.
void ReportInexactMatch(const SearchState* search, const char* directory, const char* reason);

#endif  // SCRIVEL_PLATFORM_SEARCH_H_
