// The directory search: a directory listed once, its matches handed out
// in byte order.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/posix/wildcard.h"
#include "platform/search.h"

struct SearchState {
  Directory directory;
  struct Entry {
    std::string name;
    unsigned char type;  // d_type
  };
  std::vector<Entry> entries;  // the matches, in byte order
  size_t next = 0;             // the next to hand out
};

namespace {

void Fill(const SearchState& search, const SearchState::Entry& entry, Match* match) {
  // The listing's own type where it gives one; a link is followed.
  bool directory = entry.type == DT_DIR;
  struct stat info;
  if (entry.type == DT_UNKNOWN || entry.type == DT_LNK) {
    directory = fstatat(BaseOf(search.directory), entry.name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
  }
  match->name = entry.name.c_str();
  match->directory = directory;
}

}  // namespace

SearchState* StartSearch(const char* pattern, Failure* why) {
  *why = Failure::System(0);
  size_t directoryLength = DirectoryPartLength(pattern);
  const char* namePattern = pattern + directoryLength;
  SearchState* search = new SearchState;
  Failure opened;
  if (!search->directory.Open(pattern, directoryLength, &opened)) {
    // A directory that is not there holds nothing that matches.
    if (opened.code != ENOENT && opened.code != ENOTDIR) *why = opened;
    delete search;
    return nullptr;
  }
  int listing = fcntl(BaseOf(search->directory), F_DUPFD_CLOEXEC, 0);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    *why = FromErrno();
    if (listing >= 0) close(listing);
    delete search;
    return nullptr;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (WildcardMatch(namePattern, entry->d_name)) search->entries.push_back({entry->d_name, entry->d_type});
  }
  if (errno != 0) {  // the listing broke off
    *why = FromErrno();
    closedir(dir);
    delete search;
    return nullptr;
  }
  closedir(dir);
  if (search->entries.empty()) {
    delete search;
    return nullptr;
  }
  std::sort(search->entries.begin(), search->entries.end(),
            [](const SearchState::Entry& a, const SearchState::Entry& b) { return a.name < b.name; });
  return search;
}

const Directory& SearchedDirectory(const SearchState* search) { return search->directory; }

bool NextMatch(SearchState* search, Match* match, Failure* why) {
  *why = Failure::System(0);
  if (search->next >= search->entries.size()) return false;
  Fill(*search, search->entries[search->next++], match);
  return true;
}

void EndSearch(SearchState* search) { delete search; }
