// The POSIX rules for documents, in one place. Whatever another user
// leaves in a shared directory must not decide where a run writes (root's
// included) nor who reads what it writes. Who may read a file is decided
// as the system decides it: by the owner's bits for its owner, the group's
// for a member of its group, the others' for everyone else (so a text of
// 0604 refuses its group what others are given).
//
//  - Links (documents.cc). At a document's name, a symbolic link is
//    followed only when it belongs to the user running scrivel, and only
//    to a file that is there: a link another user made, or one to nothing,
//    is refused, and nothing is ever created through a link. On the way to
//    where a link leads, every name is looked at before it is followed, and
//    a link to a directory is followed only when it belongs to the running
//    user or to the owner of the directory that holds it (the kernel's
//    protected_symlinks rule, whether the machine has it on or not). What
//    is opened must be what was looked at. (A text's own link is followed,
//    but one another user made only to a file of that user's: text_file.cc.)
//    The directory a pattern names is reached by the same rule for the
//    links on its way (OpenDirectoryOnWay).
//  - FIFOs (documents.cc). A FIFO at a document's name is opened for
//    writing alone, so that one without a reader fails at once instead of
//    swallowing the document; one that belongs to another user only when
//    that user may read the text (by its ACL too), and its reader is given up on when it
//    takes nothing for StalledPipeSeconds.
//  - Readers of a new document (rights.cc). It takes its text's read and
//    write bits, and its owner's write bit, less the umask, as cp gives a
//    copy, and its text's group; where that group cannot be given, nothing
//    for its group, and for others only what the text's group may have too.
//    Until its group is the text's, where the text's group and others
//    differ in reading, only its owner may read it. Where not everyone may
//    read the text (its group and others), it has no access ACL (which a
//    directory's default one would give it); where the text has an access
//    ACL, the document has that one, narrowed to its bits, or, where it
//    cannot be given, it is its owner's alone. Where that narrowing leaves
//    its group no bits, the system no longer looks at the ACL at all, so
//    others get only what every user and group it names may have too.
//  - Readers of a document found at the name (rights.cc). One that another
//    user owns is that user's to read: it is taken only when that user may
//    read the text too (EPERM otherwise). It is written in place only when
//    everyone who may read it now may read the text (where its group is not
//    the text's, its group and others each only what both the text's group
//    and others may), it has no other names (hard links: theirs keep what
//    they have), and it has no access ACL (where not everyone may read the
//    text) or, of a text with an access ACL, is this user's with the same
//    ACL and group. Otherwise it is made anew: who holds it open already
//    would read on, whatever its rights became. In place, the group and
//    other write bits the text lacks are taken from it, and its group
//    becomes the text's, or, where it cannot, it loses its group bits.
//  - Made anew (documents.cc). A document made anew is a new file made
//    beside the found one, with the readers of a new document: without a
//    name until it is whole where the file system can (O_TMPFILE), else
//    under a temporary one (.scrivel-XXXXXXXX.tmp); it takes the found
//    one's name when it is whole.
#ifndef SCRIVEL_PLATFORM_POSIX_DOCUMENT_RULES_H_
#define SCRIVEL_PLATFORM_POSIX_DOCUMENT_RULES_H_

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/files.h"
#include "platform/text_file.h"

// The rights a new document of the text is created with, before its
// readers are settled (see GiveReaders): where its group's read bit and
// the others' differ, its owner's alone, as the file takes the group of
// its directory or of its maker first, which may not be the text's.
mode_t FirstRights(const FileFacts& text);

// Settles the readers of a new document open as `fd`, created with
// FirstRights(text) (what fstat said of it in *info, kept up to date), as
// the rules for a new document say.
void GiveReaders(int fd, const TextFile& text, struct stat* info);

// Whether `user` may read the text, as the system decides: by the owner's
// bits for its owner; by its access ACL's entry for a user or group it
// names, within the ACL's mask; the group's bits for a member, the others'
// for the rest; root reads everything. No, where its ACL cannot be read.
bool MayRead(uid_t user, const TextFile& text);

// Opens the directory `path` names (relative to the current one, or
// absolute) for listing, by the rule for links on the way: a link to a
// directory is followed only when it belongs to the running user or to
// the owner of the directory that holds it (kLinkOfAnotherUser otherwise).
// -1 with *why otherwise.
int OpenDirectoryOnWay(const std::string& path, Failure* why);

// Gives back the space taken for a file past where it ends, when it holds
// more blocks than `blocksBefore` (room.cc).
void GiveBackPastEnd(int fd, uint64_t reserved, blkcnt_t blocksBefore);

#endif  // SCRIVEL_PLATFORM_POSIX_DOCUMENT_RULES_H_
