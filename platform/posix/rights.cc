// Who may read a document on POSIX: the readers of a new one, and whether
// one found at the name may take the text in place (see document_rules.h).
#include <errno.h>
#include <grp.h>
#include <stdint.h>
#include <pwd.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/document_file.h"
#include "platform/posix/document_rules.h"
#include "platform/posix/posix_files.h"

namespace {

// The process's umask (reading it means setting it).
mode_t CurrentUmask() {
  mode_t current = umask(022);
  umask(current);
  return current;
}

// Takes away the file's access ACL, where the system has them: the rights
// then say all of who may read it.
void RemoveAccessAcl(int fd) {
#ifdef __linux__
  fremovexattr(fd, "system.posix_acl_access");
#else
  (void)fd;
#endif
}

// The file's access ACL as the system stores it, in *acl: empty where it
// has none, or the system or its file system has no ACLs. False when it
// cannot be read.
bool ReadAccessAcl(int fd, std::string* acl) {
  acl->clear();
#ifdef __linux__
  for (int tries = 0; tries < 3; ++tries) {
    ssize_t size = fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP;
    acl->resize(static_cast<size_t>(size));
    ssize_t got = fgetxattr(fd, "system.posix_acl_access", &(*acl)[0], acl->size());
    if (got >= 0) {
      acl->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // else it grew meanwhile
  }
  return false;
#else
  (void)fd;
  return true;
#endif
}

// The entries of an access ACL as the system stores it: a version (2),
// then for each a tag, its rights (rwx) and the id it names.
struct AclEntry {
  uint16_t tag;
  uint16_t rights;
  uint32_t id;
};
enum : uint16_t { kOwnerEntry = 0x01, kUserEntry = 0x02, kGroupEntry = 0x04, kNamedGroupEntry = 0x08,
                  kMaskEntry = 0x10, kOthersEntry = 0x20 };

std::vector<AclEntry> AclEntries(const std::string& acl) {
  std::vector<AclEntry> entries;
  for (size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const unsigned char* e = reinterpret_cast<const unsigned char*>(acl.data()) + at;
    entries.push_back({static_cast<uint16_t>(e[0] | e[1] << 8), static_cast<uint16_t>(e[2] | e[3] << 8),
                       static_cast<uint32_t>(e[4] | e[5] << 8 | e[6] << 16 | static_cast<uint32_t>(e[7]) << 24)});
  }
  return entries;
}

// The rights of the ACL's mask: all where it has none.
unsigned MaskOf(const std::vector<AclEntry>& entries) {
  for (const AclEntry& e : entries) {
    if (e.tag == kMaskEntry) return e.rights;
  }
  return 7;
}

// Whether the file has an access ACL, which gives more than its rights say.
bool HasAccessAcl(int fd) {
#ifdef __linux__
  return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0;
#else
  (void)fd;
  return false;
#endif
}

// Whether `user` belongs to `group`, by the user database: its own group
// or one it is a member of. No entry: it belongs to none.
bool InGroup(uid_t user, gid_t group) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  if (entry.pw_gid == group) return true;
  std::vector<gid_t> groups(64);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      return std::find(groups.begin(), groups.end(), group) != groups.end();
    }
    if (static_cast<size_t>(count) <= groups.size()) return false;
    groups.resize(static_cast<size_t>(count));
  }
}

// The rights a new document of the text ends with, before the umask: its
// text's read and write bits, and its owner may always write it, so that a
// read-only text's document is still one a re-run replaces.
mode_t NewRights(const FileFacts& text) { return (text.rights & 0666) | S_IWUSR; }

// Whether the group's read bit and the others' differ: who may read a file
// of these rights then hangs on its group, and one of another group than
// its text's would show the text to some the text refuses.
bool GroupDecides(mode_t rights) { return ((rights >> 3) & S_IROTH) != (rights & S_IROTH); }

// What a document of `rights` keeps where it cannot have its text's group:
// nothing for its group, and for others only what the text's group may
// have too, since members of the text's group count among them.
mode_t WithoutTheGroup(mode_t rights) { return (rights & 0700) | (rights & 07 & (rights >> 3)); }

// Whether everyone who may read a file of `rights` and `group` may read the
// text, by the system's precedence (its owner aside): a member of its group
// by the group's bit, anyone else by the others'; where its group is not
// the text's, each must be one the text's group and others both have.
bool ReadersWithin(mode_t rights, uint32_t group, const FileFacts& text) {
  bool groupReads = (rights & S_IRGRP) != 0, othersRead = (rights & S_IROTH) != 0;
  bool textGroup = (text.rights & S_IRGRP) != 0, textOthers = (text.rights & S_IROTH) != 0;
  if (group == text.group) return (!groupReads || textGroup) && (!othersRead || textOthers);
  bool both = textGroup && textOthers;
  return (!groupReads || both) && (!othersRead || both);
}

// Whether a text's readers are everyone: then no ACL of a document can give
// it a reader the text lacks.
bool ReadByEveryone(const FileFacts& text) { return (text.rights & 0044) == 0044; }

// Gives the new file open as `fd` (made with FirstRights, what fstat said
// of it in *info) the rights `mode` less the umask, and the group of its
// text, so that it has no readers the text lacks: where the group cannot
// be set, WithoutTheGroup. An access ACL another user's default one gave
// it goes too, where not everyone may read the text.
void SetRights(int fd, const FileFacts& text, mode_t mode, struct stat* info) {
  if (!ReadByEveryone(text)) RemoveAccessAcl(fd);
  // Made with them held back (see FirstRights): the umask is not in them yet.
  mode_t rights = GroupDecides(mode) ? mode & ~CurrentUmask() : info->st_mode & 07777;
  bool grouped = info->st_gid == text.group || WithoutTheGroup(rights) == rights;
  if (!grouped && fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(text.group)) == 0) {
    info->st_gid = static_cast<gid_t>(text.group);
    grouped = true;
  }
  mode_t wanted = grouped ? rights : WithoutTheGroup(rights);
  if (wanted != (info->st_mode & 07777) && fchmod(fd, wanted) == 0) {
    info->st_mode = (info->st_mode & ~07777) | wanted;
  }
}

// An access ACL of the text says who may read it beyond its rights (a user
// it names may be refused what others are given): its new document, open
// as `fd` with the rights SetRights gave it (in *info), gets the same ACL,
// narrowed to those rights. Where the text's ACL cannot be read or given,
// the document is its owner's alone.
void GiveAccessAcl(int text, int fd, struct stat* info) {
  std::string acl;
  bool read = ReadAccessAcl(text, &acl);
  if (read && acl.empty()) return;
  mode_t rights = info->st_mode & 07777;
#ifdef __linux__
  struct stat given;
  if (read && fsetxattr(fd, "system.posix_acl_access", acl.data(), acl.size(), 0) == 0 && fstat(fd, &given) == 0) {
    mode_t narrowed = given.st_mode & rights & 07777;
    // With its mask emptied the system looks past the ACL, at the rights
    // alone: the users and groups it names, whom it may refuse, would read
    // as others. Others then get only what each of them may.
    if ((narrowed & 0070) == 0) {
      std::vector<AclEntry> entries = AclEntries(acl);
      unsigned mask = MaskOf(entries);
      for (const AclEntry& e : entries) {
        bool named = e.tag == kUserEntry || e.tag == kGroupEntry || e.tag == kNamedGroupEntry;
        if (named) narrowed &= static_cast<mode_t>(~07u | (e.rights & mask));
      }
    }
    if (narrowed == (given.st_mode & 07777) || fchmod(fd, narrowed) == 0) {
      info->st_mode = (given.st_mode & ~07777) | narrowed;
      return;
    }
  }
#endif
  RemoveAccessAcl(fd);
  if (fchmod(fd, rights & 0700) == 0) info->st_mode = (info->st_mode & ~07777) | (rights & 0700);
}

}  // namespace

mode_t FirstRights(const FileFacts& text) {
  mode_t rights = NewRights(text);
  // A text that everyone or no one but its owner may read has no readers a
  // group could add: the umask, which only takes away, changes nothing.
  return GroupDecides(rights) ? rights & 0700 : rights;
}

void GiveReaders(int fd, const TextFile& text, struct stat* info) {
  SetRights(fd, text.facts, NewRights(text.facts), info);
  GiveAccessAcl(static_cast<int>(text.handle), fd, info);
}

bool MayRead(uid_t user, const TextFile& text) {
  const FileFacts& file = text.facts;
  if (user == 0) return true;
  if (user == file.owner) return (file.rights & S_IRUSR) != 0;
  std::string acl;
  if (!ReadAccessAcl(static_cast<int>(text.handle), &acl)) return false;  // who may, unknown
  // An ACL decides where its mask gives anything (the system looks past
  // it otherwise): a user it names by that entry, a member of a group it
  // names (its own group among them) by those entries, each within the mask.
  if (!acl.empty() && (file.rights & 0070) != 0) {
    std::vector<AclEntry> entries = AclEntries(acl);
    unsigned mask = MaskOf(entries);
    for (const AclEntry& e : entries) {
      if (e.tag == kUserEntry && e.id == user) return (e.rights & mask & 4) != 0;
    }
    bool member = false;
    for (const AclEntry& e : entries) {
      if (e.tag != kGroupEntry && e.tag != kNamedGroupEntry) continue;
      if (!InGroup(user, static_cast<gid_t>(e.tag == kGroupEntry ? file.group : e.id))) continue;
      if ((e.rights & mask & 4) != 0) return true;
      member = true;
    }
    if (member) return false;
    return (file.rights & S_IROTH) != 0;
  }
  if (InGroup(user, static_cast<gid_t>(file.group))) return (file.rights & S_IRGRP) != 0;
  return (file.rights & S_IROTH) != 0;
}

bool MayTakeText(const DocumentFile& file, const TextFile& text, bool* anew, Failure* why) {
  *anew = false;
  const FileFacts& document = file.facts;
  const FileFacts& input = text.facts;
  int fd = static_cast<int>(file.handle);
  // A document another user owns is that user's to read: only one who may
  // read the text too. The running user has just read it.
  if (document.owner != RunningUser() && !MayRead(document.owner, text)) {
    *why = Failure::System(EPERM);
    return false;
  }
  // A file of other names too (a hard link) is written through at all of
  // them: the new document is a file of its own, and theirs stays theirs.
  if (document.links > 1) {
    *anew = true;
    return true;
  }
  // Readers it has that the text has not may hold it open already, and
  // would read on whatever its rights become: it is made anew instead.
  // Those of a text with an access ACL are the ACL's: a document of ours
  // with the same one, and the same group, has no others (another user's
  // has its owner, whom the ACL may refuse).
  std::string textAcl, documentAcl;
  bool textAclRead = ReadAccessAcl(static_cast<int>(text.handle), &textAcl);
  if (!textAclRead || !textAcl.empty()) {
    bool same = textAclRead && document.owner == RunningUser() && document.group == input.group &&
                ReadAccessAcl(fd, &documentAcl) && documentAcl == textAcl;
    *anew = !same;
    return true;
  }
  *anew = !ReadersWithin(document.rights, document.group, input) || (!ReadByEveryone(input) && HasAccessAcl(fd));
  return true;
}

void NarrowToText(DocumentFile& file, const TextFile& text) {
  FileFacts& document = file.facts;
  const FileFacts& input = text.facts;
  int fd = static_cast<int>(file.handle);
  mode_t mode = document.rights;
  mode_t textRights = input.rights;
  // Only what others may write is taken away; its group is the text's, or
  // has no rights.
  mode_t narrowed = mode & ~(0066 & ~textRights);
  if ((narrowed & 0060) != 0 && document.group != input.group) {
    if (fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(input.group)) == 0) {
      document.group = input.group;
      // The system may clear the set-id bits on a change of group.
      struct stat now;
      if (fstat(fd, &now) == 0) document.rights = mode = now.st_mode & 07777;
    } else {
      narrowed &= 07707;
    }
  }
  narrowed &= mode;
  if (narrowed == mode) return;
  // Only what others may write is left to take away: a document of
  // another user's keeps it where only its owner may change it.
  if (fchmod(fd, narrowed) == 0) document.rights = narrowed;
}
