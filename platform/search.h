// Listing the entries of a directory whose names match a wildcard pattern.
#ifndef SCRIVEL_PLATFORM_SEARCH_H_
#define SCRIVEL_PLATFORM_SEARCH_H_

#include "platform/failure.h"
#include "platform/files.h"

// One entry found: its name exactly, without any directory part (POSIX:
// its bytes; Windows: UTF-8), and whether it is a directory (a link to one
// counts as one).
struct Match {
  const char* name;  // valid until the next NextMatch or EndSearch
  bool directory;
};

struct SearchState;  // the system's own

// Starts listing the entries of the directory named by `pattern`'s
// directory part (see DirectoryPartLength; the current directory when it
// has none) whose names match its last component, of any length: '*'
// stands for any run of characters and '?' for one, by the system's rules
// (POSIX: see WildcardMatch; Windows: its own, without regard to case, the
// component taken as it stands, a trailing dot or blank included). Files and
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

#endif  // SCRIVEL_PLATFORM_SEARCH_H_
