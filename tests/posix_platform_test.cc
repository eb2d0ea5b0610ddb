// scrivel's platform interface on POSIX, against the real system: the
// search, texts and their views under the guard, and the rules for the
// files at a document's name.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "convert/mapped_file.h"
#include "convert/report.h"
#include "platform/document_file.h"
#include "platform/search.h"
#include "platform/text_file.h"
#include "tests/failing_calls.h"
#include "tests/temp_dir.h"

namespace {

using PosixPlatform = TempDir;

// Every match of a pattern, and whether each is a directory.
std::vector<std::pair<std::string, bool>> Matches(const std::string& pattern, Failure* why) {
  std::vector<std::pair<std::string, bool>> matches;
  SearchState* search = StartSearch(pattern.c_str(), why);
  if (search == nullptr) return matches;
  Match match;
  while (NextMatch(search, &match, why)) {
    matches.emplace_back(match.name, match.directory);
  }
  EndSearch(search);
  return matches;
}

TEST_F(PosixPlatform, SearchListsMatchesInByteOrderAndMarksDirectories) {
  Write("b.txt", "b");
  Write("a.txt", "a");
  Write("B.txt", "B");
  Write("c.dat", "c");
  std::filesystem::create_directory(Path("d.txt"));
  std::filesystem::create_directory_symlink("d.txt", Path("e.txt"));
  Failure why;
  EXPECT_EQ(Matches(Path("*.txt"), &why), (std::vector<std::pair<std::string, bool>>{
                                               {"B.txt", false}, {"a.txt", false}, {"b.txt", false},
                                               {"d.txt", true}, {"e.txt", true}}));
  EXPECT_EQ(why.code, 0u);
}

TEST_F(PosixPlatform, SearchIncludesDotEntriesAndFindsNothingSilently) {
  Failure why;
  EXPECT_EQ(Matches(Path(".*"), &why),
            (std::vector<std::pair<std::string, bool>>{{".", true}, {"..", true}}));
  // Each way of finding nothing is no failure: none match, no such
  // directory, a file where the directory should be.
  Write("file.txt", "f");
  for (const char* pattern : {"*.none", "missing/*", "file.txt/*"}) {
    why = Failure::System(99);
    EXPECT_EQ(StartSearch(Path(pattern).c_str(), &why), nullptr) << pattern;
    EXPECT_EQ(why.code, 0u) << pattern;
  }
  // A directory that cannot be listed is a failure.
  if (geteuid() != 0) {
    std::filesystem::create_directory(Path("locked"));
    ASSERT_EQ(chmod(Path("locked").c_str(), 0), 0);
    EXPECT_EQ(StartSearch(Path("locked/*").c_str(), &why), nullptr);
    EXPECT_EQ(why.code, static_cast<uint32_t>(EACCES));
    chmod(Path("locked").c_str(), 0700);
  }
}

// The names a search finds are opened in the directory it listed, even
// once another directory has taken its path (as another user may do to a
// directory in a place others can write).
TEST_F(PosixPlatform, NamesFoundAreOpenedInTheDirectoryListed) {
  std::filesystem::create_directory(Path("texts"));
  Write("texts/a.txt", "listed");
  Failure why;
  SearchState* search = StartSearch(Path("texts/*.txt").c_str(), &why);
  ASSERT_NE(search, nullptr);
  const Directory& directory = SearchedDirectory(search);
  EXPECT_EQ(directory.Path(), Path("texts/"));
  std::filesystem::rename(Path("texts"), Path("listed"));
  std::filesystem::create_directory(Path("texts"));
  Write("texts/a.txt", "swapped in");
  TextFile text;
  ASSERT_TRUE(OpenText(directory, "a.txt", &text, &why));
  char bytes[16];
  size_t read = 0;
  ASSERT_TRUE(ReadText(text, bytes, sizeof bytes, &read, &why));
  EXPECT_EQ(std::string(bytes, read), "listed");
  DocumentFile document;
  ASSERT_TRUE(OpenDocumentFile(directory, "a.rtf", text, &document, &why));
  EXPECT_EQ(document.place, DocumentPlace::kMade);
  EXPECT_TRUE(CloseDocumentFile(document, &why));
  EXPECT_TRUE(std::filesystem::exists(Path("listed/a.rtf")));
  EXPECT_FALSE(std::filesystem::exists(Path("texts/a.rtf")));
  EXPECT_TRUE(RemoveMadeFile(document, &why));
  EXPECT_FALSE(std::filesystem::exists(Path("listed/a.rtf")));
  EXPECT_TRUE(CloseText(text, &why));
  EndSearch(search);
}

TEST_F(PosixPlatform, OpeningATextNeverCreatesAndTellsWhatKindOfFileItIs) {
  Write("file.txt", "f");
  std::filesystem::create_directory(Path("dir"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const std::pair<std::string, FileKind> cases[] = {
      {Path("file.txt"), FileKind::kRegular},
      {Path("dir"), FileKind::kDirectory},
      {"/dev/null", FileKind::kDevice},
      {Path("fifo"), FileKind::kPipe},  // opened without waiting for a writer
  };
  for (const auto& [path, kind] : cases) {
    Directory directory;
    Failure why;
    ASSERT_TRUE(directory.Open(path.c_str(), path.rfind('/') + 1, &why));
    TextFile text;
    ASSERT_TRUE(OpenText(directory, path.c_str() + path.rfind('/') + 1, &text, &why)) << path;
    EXPECT_EQ(text.facts.kind, kind) << path;
    EXPECT_TRUE(CloseText(text, &why));
  }
  Directory here;
  Failure why;
  ASSERT_TRUE(here.Open(Path("").c_str(), Path("").size(), &why));
  TextFile text;
  EXPECT_FALSE(OpenText(here, "missing.txt", &text, &why));
  EXPECT_EQ(why.code, static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(Path("missing.txt")));
}

// Opens `path`'s text for the rights of a document made of it.
class Text {
 public:
  explicit Text(const std::string& path) {
    Failure why;
    size_t slash = path.rfind('/') + 1;
    EXPECT_TRUE(directory.Open(path.c_str(), slash, &why));
    EXPECT_TRUE(OpenText(directory, path.c_str() + slash, &file, &why)) << path;
  }
  ~Text() {
    Failure why;
    CloseText(file, &why);
  }
  Directory directory;
  TextFile file;
};

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Sets the umask for one test.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }

 private:
  mode_t saved_;
};

TEST_F(PosixPlatform, ANewDocumentTakesItsTextsRightsAndAFoundOneIsOpenedAsItIs) {
  struct RightsCase {
    mode_t text;
    mode_t mask;
    mode_t made;
  };
  const RightsCase cases[] = {{0600, 022, 0600}, {0640, 022, 0640}, {0644, 077, 0600},
                              {0755, 022, 0644}, {0444, 022, 0644}};
  Write("text.txt", "t");
  for (const RightsCase& c : cases) {
    Umask mask(c.mask);
    ASSERT_EQ(chmod(Path("text.txt").c_str(), c.text), 0);
    Text text(Path("text.txt"));
    std::filesystem::remove(Path("new.rtf"));
    DocumentFile made;
    Failure why;
    ASSERT_TRUE(OpenDocumentFile(text.directory, "new.rtf", text.file, &made, &why));
    EXPECT_EQ(made.place, DocumentPlace::kMade);
    EXPECT_EQ(ModeOf(Path("new.rtf")), c.made) << std::oct << c.text << " " << c.mask;
    EXPECT_TRUE(CloseDocumentFile(made, &why));
  }
  // A file there is opened as it is, rights and bytes.
  Write("old.rtf", "old bytes");
  ASSERT_EQ(chmod(Path("old.rtf").c_str(), 0604), 0);
  Text text(Path("text.txt"));
  DocumentFile found;
  Failure why;
  ASSERT_TRUE(OpenDocumentFile(text.directory, "old.rtf", text.file, &found, &why));
  EXPECT_EQ(found.place, DocumentPlace::kFound);
  EXPECT_TRUE(CloseDocumentFile(found, &why));
  EXPECT_EQ(Read("old.rtf"), "old bytes");
  EXPECT_EQ(ModeOf(Path("old.rtf")), 0604u);
}

struct Owned {
  mode_t mode;
  gid_t group;
};

Owned OwnedOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {0, 0};
  return {static_cast<mode_t>(info.st_mode & 07777), info.st_gid};
}

// Everyone who may read a document may read its text, by the system's own
// precedence: the owner's bits, then the group's for a member, then the
// others' for everyone else. A text its group may not read (0604) refuses
// that group what others are given.
TEST_F(PosixPlatform, ANewDocumentHasTheReadersOfItsText) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a text another group takes root";
  Umask mask(022);
  const std::pair<Owned, Owned> cases[] = {  // the text, the new document
      {{0644, 0}, {0644, 0}},         {{0604, 0}, {0604, 0}},         {{0604, 65534}, {0604, 65534}},
      {{0640, 65534}, {0640, 65534}}, {{0600, 65534}, {0600, 0}},
  };
  for (const auto& [text, made] : cases) {
    Write("text.txt", "t");
    ASSERT_EQ(chown(Path("text.txt").c_str(), 0, text.group), 0);
    ASSERT_EQ(chmod(Path("text.txt").c_str(), text.mode), 0);
    std::filesystem::remove(Path("text.rtf"));
    Text opened(Path("text.txt"));
    DocumentFile file;
    Failure why;
    ASSERT_TRUE(OpenDocumentFile(opened.directory, "text.rtf", opened.file, &file, &why));
    EXPECT_TRUE(CloseDocumentFile(file, &why));
    Owned got = OwnedOf(Path("text.rtf"));
    EXPECT_EQ(got.mode, made.mode) << std::oct << text.mode << " " << std::dec << text.group;
    EXPECT_EQ(got.group, made.group) << std::oct << text.mode << " " << std::dec << text.group;
  }
}

// A document found at the name is written in place only when everyone who
// may read it now may read the text (who holds it open would read on), and
// it has no other name; else it is made anew.
TEST_F(PosixPlatform, AFoundDocumentTakesTheTextInPlaceOnlyWithinItsReaders) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files another group takes root";
  struct FoundCase {
    Owned text, document;
    bool anew;
    Owned after;  // in place: what it then is
  };
  const FoundCase cases[] = {
      {{0604, 65534}, {0604, 65534}, false, {0604, 65534}},
      {{0604, 65534}, {0644, 65534}, true, {}},   // its group may read it
      {{0604, 65534}, {0604, 0}, true, {}},       // the text's group counts among its others
      {{0604, 65534}, {0600, 0}, false, {0600, 0}},
      {{0644, 0}, {0644, 65534}, false, {0644, 0}},
      {{0640, 0}, {0644, 0}, true, {}},
      {{0644, 0}, {0666, 0}, false, {0644, 0}},   // what others may write is taken away
  };
  for (const FoundCase& c : cases) {
    Write("text.txt", "t");
    ASSERT_EQ(chown(Path("text.txt").c_str(), 0, c.text.group), 0);
    ASSERT_EQ(chmod(Path("text.txt").c_str(), c.text.mode), 0);
    Write("text.rtf", "{\\rtf1");
    ASSERT_EQ(chown(Path("text.rtf").c_str(), 0, c.document.group), 0);
    ASSERT_EQ(chmod(Path("text.rtf").c_str(), c.document.mode), 0);
    Text opened(Path("text.txt"));
    DocumentFile file;
    Failure why;
    ASSERT_TRUE(OpenDocumentFile(opened.directory, "text.rtf", opened.file, &file, &why));
    bool anew = false;
    EXPECT_TRUE(MayTakeText(file, opened.file, &anew, &why));
    EXPECT_EQ(OwnedOf(Path("text.rtf")).mode, c.document.mode);  // the look changes nothing
    if (!anew) NarrowToText(file, opened.file);
    EXPECT_TRUE(CloseDocumentFile(file, &why));
    std::string what = std::to_string(c.text.mode) + "/" + std::to_string(c.text.group) + " " +
                       std::to_string(c.document.mode) + "/" + std::to_string(c.document.group);
    EXPECT_EQ(anew, c.anew) << what;
    if (!c.anew) {
      Owned got = OwnedOf(Path("text.rtf"));
      EXPECT_EQ(got.mode, c.after.mode) << what;
      EXPECT_EQ(got.group, c.after.group) << what;
    }
  }
  // Another name of it is another's to keep.
  Write("text.rtf", "{\\rtf1");
  ASSERT_EQ(chmod(Path("text.rtf").c_str(), 0644), 0);
  std::filesystem::create_hard_link(Path("text.rtf"), Path("other.rtf"));
  Text opened(Path("text.txt"));
  DocumentFile file;
  Failure why;
  ASSERT_TRUE(OpenDocumentFile(opened.directory, "text.rtf", opened.file, &file, &why));
  bool anew = false;
  EXPECT_TRUE(MayTakeText(file, opened.file, &anew, &why));
  EXPECT_TRUE(anew);
  EXPECT_TRUE(CloseDocumentFile(file, &why));
}

// Opening a document follows only the running user's own links, and only
// to a file that is there: what another user leaves at a document's name
// must not choose where the text goes, and nothing is made through a link.
TEST_F(PosixPlatform, ADocumentFollowsOnlyOwnLinksToFilesThatAreThere) {
  bool root = geteuid() == 0;
  Write("text.txt", "t");
  Write("target.rtf", "target");
  std::filesystem::create_directory(Path("sub"));
  Write("sub/deep.rtf", "deep");
  struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    bool foreign;         // the first link belongs to another user (takes root)
    Failure::Kind refusal;  // kSystem: `code` (0: opened)
    uint32_t code;
    const char* opens;  // the file then written
  };
  const LinkCase cases[] = {
      {"own link", {{"own.rtf", "target.rtf"}}, false, Failure::kSystem, 0, "target.rtf"},
      {"own absolute link", {{"abs.rtf", Path("target.rtf")}}, false, Failure::kSystem, 0, "target.rtf"},
      {"own link into a directory", {{"into.rtf", "sub/deep.rtf"}}, false, Failure::kSystem, 0, "sub/deep.rtf"},
      {"own chain", {{"chain.rtf", "sub/hop.rtf"}, {"sub/hop.rtf", "../target.rtf"}}, false, Failure::kSystem, 0,
       "target.rtf"},
      {"link to nothing", {{"none.rtf", "missing.rtf"}}, false, Failure::kLinkToNothing, 0, nullptr},
      {"chain to nothing", {{"far.rtf", "near.rtf"}, {"near.rtf", "missing.rtf"}}, false, Failure::kLinkToNothing, 0,
       nullptr},
      {"loop", {{"loop.rtf", "loop.rtf"}}, false, Failure::kSystem, ELOOP, nullptr},
      {"link of another user", {{"theirs.rtf", "target.rtf"}}, true, Failure::kLinkOfAnotherUser, 0, nullptr},
  };
  Text text(Path("text.txt"));
  for (const LinkCase& c : cases) {
    if (c.foreign && !root) continue;  // only root can give a link away
    for (const auto& [name, target] : c.links) std::filesystem::create_symlink(target, Path(name));
    if (c.foreign) {
      ASSERT_EQ(lchown(Path(c.links[0].first).c_str(), 65534, 65534), 0);
    }
    DocumentFile file;
    Failure why;
    bool opened = OpenDocumentFile(text.directory, c.links[0].first.c_str(), text.file, &file, &why);
    if (c.refusal == Failure::kSystem && c.code == 0) {
      ASSERT_TRUE(opened) << c.name;
      EXPECT_EQ(file.place, DocumentPlace::kFound) << c.name;
      size_t written = 0;
      EXPECT_TRUE(WriteDocumentFile(file, "new", 3, &written, &why)) << c.name;
      EXPECT_TRUE(CloseDocumentFile(file, &why));
      EXPECT_EQ(Read(c.opens).substr(0, 3), "new") << c.name;
    } else {
      EXPECT_FALSE(opened) << c.name;
      EXPECT_EQ(why.kind, c.refusal) << c.name;
      EXPECT_EQ(why.code, c.code) << c.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path("missing.rtf")));  // nothing made through a link
}

// No link another user controls is followed anywhere on the way: the
// running user's own link whose target goes through another user's link to
// a directory, in a place everyone may write, is refused, relative or
// absolute; a directory's link its directory's owner made is followed.
TEST_F(PosixPlatform, ALinkIsNotFollowedThroughAnotherUsersDirectoryLink) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user takes root";
  Write("text.txt", "t");
  std::filesystem::create_directory(Path("private"));
  ASSERT_EQ(chmod(Path("private").c_str(), 0700), 0);
  Write("private/target.rtf", "kept");
  std::filesystem::create_directory(Path("shared"));
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  std::filesystem::create_directory_symlink(Path("private"), Path("shared/d"));
  ASSERT_EQ(lchown(Path("shared/d").c_str(), 65534, 65534), 0);
  std::filesystem::create_symlink("d/target.rtf", Path("shared/x.rtf"));
  std::filesystem::create_symlink(Path("shared/d/target.rtf"), Path("shared/y.rtf"));
  std::filesystem::create_symlink("../shared/d/target.rtf", Path("private/z.rtf"));
  Text text(Path("text.txt"));
  Directory shared;
  Failure why;
  ASSERT_TRUE(shared.Open(Path("shared/").c_str(), Path("shared/").size(), &why));
  for (const char* name : {"x.rtf", "y.rtf"}) {
    DocumentFile file;
    EXPECT_FALSE(OpenDocumentFile(shared, name, text.file, &file, &why)) << name;
    EXPECT_EQ(why.kind, Failure::kLinkOfAnotherUser) << name;
  }
  Directory inPrivate;
  ASSERT_TRUE(inPrivate.Open(Path("private/").c_str(), Path("private/").size(), &why));
  DocumentFile file;
  EXPECT_FALSE(OpenDocumentFile(inPrivate, "z.rtf", text.file, &file, &why));
  EXPECT_EQ(why.kind, Failure::kLinkOfAnotherUser);
  EXPECT_EQ(Read("private/target.rtf"), "kept");
  // The same link made by the shared directory's owner (root) is followed.
  std::filesystem::remove(Path("shared/d"));
  std::filesystem::create_directory_symlink(Path("private"), Path("shared/d"));
  ASSERT_TRUE(OpenDocumentFile(shared, "x.rtf", text.file, &file, &why));
  EXPECT_TRUE(CloseDocumentFile(file, &why));
}

// The directory a pattern names is reached by the same rule: another
// user's link on the way, relative or absolute, is not followed; the
// runner's own, and one the holding directory's owner made, are.
TEST_F(PosixPlatform, ADirectoryIsNotReachedThroughAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user takes root";
  std::filesystem::create_directory(Path("private"));
  ASSERT_EQ(chmod(Path("private").c_str(), 0700), 0);
  std::filesystem::create_directory(Path("shared"));
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  std::filesystem::create_directory(Path("theirs"));
  ASSERT_EQ(chown(Path("theirs").c_str(), 65534, 65534), 0);
  std::filesystem::create_directory_symlink(Path("private"), Path("shared/d"));
  ASSERT_EQ(lchown(Path("shared/d").c_str(), 65534, 65534), 0);
  std::filesystem::create_directory_symlink(Path("private"), Path("mine"));       // root's own
  std::filesystem::create_directory_symlink(Path("private"), Path("theirs/own"));  // by root, in theirs
  ASSERT_EQ(lchown(Path("theirs/own").c_str(), 65534, 65534), 0);                 // now the holder's
  struct DirectoryCase {
    std::string path;
    bool opened;
  };
  const DirectoryCase cases[] = {{Path("shared/d/"), false},  {Path("shared/./d/"), false},
                                 {Path("shared/d/../"), false}, {Path("mine/"), true},
                                 {Path("theirs/own/"), true},   {Path("shared/"), true}};
  for (const DirectoryCase& c : cases) {
    Directory directory;
    Failure why;
    EXPECT_EQ(directory.Open(c.path.c_str(), c.path.size(), &why), c.opened) << c.path;
    if (!c.opened) {
      EXPECT_EQ(why.kind, Failure::kLinkOfAnotherUser) << c.path;
    }
  }
  // A relative path starts from the current directory, an empty one is it.
  Directory here;
  Failure why;
  EXPECT_TRUE(here.Open("", 0, &why));
  EXPECT_TRUE(here.Open("./", 2, &why));
  EXPECT_FALSE(here.Open("no-such-directory-here/", 23, &why));
  EXPECT_EQ(why.code, static_cast<uint32_t>(ENOENT));
}

// A FIFO of another user's takes only a text that user may read: its
// reader may be anyone.
TEST_F(PosixPlatform, AnotherUsersPipeTakesOnlyATextItsOwnerMayRead) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a FIFO to another user takes root";
  ASSERT_EQ(mkfifo(Path("pipe.rtf").c_str(), 0666), 0);
  ASSERT_EQ(chown(Path("pipe.rtf").c_str(), 65534, 65534), 0);
  struct PipeCase {
    mode_t mode;
    gid_t group;  // the text's: 65534 is the pipe's owner's own
    bool taken;
  };
  // A text its group may not read is refused to a member of that group,
  // who reads by the group's bits, though others may read it.
  const PipeCase cases[] = {{0600, 0, false}, {0640, 0, false}, {0644, 0, true},
                            {0604, 0, true},  {0604, 65534, false}, {0640, 65534, true}};
  for (const PipeCase& c : cases) {
    Write("text.txt", "t");
    ASSERT_EQ(chmod(Path("text.txt").c_str(), c.mode), 0);
    ASSERT_EQ(chown(Path("text.txt").c_str(), 0, c.group), 0);
    Text text(Path("text.txt"));
    DocumentFile pipe;
    Failure why;
    EXPECT_FALSE(OpenDocumentFile(text.directory, "pipe.rtf", text.file, &pipe, &why)) << std::oct << c.mode;
    // Taken: opened, and found without a reader.
    if (c.taken) {
      EXPECT_EQ(why.code, static_cast<uint32_t>(ENXIO)) << std::oct << c.mode << " " << c.group;
    } else {
      EXPECT_EQ(why.kind, Failure::kPipeOfAnotherUser) << std::oct << c.mode << " " << c.group;
    }
  }
  // An access ACL of the text that refuses the pipe's owner what others
  // are given: refused, as the system refuses that user the text. With
  // the ACL's mask empty the system looks past it, and the owner reads as
  // one of the others.
  struct AclCase {
    uint16_t mask;
    bool taken;
  };
  for (const AclCase& c : {AclCase{4, false}, AclCase{0, true}}) {
    Write("text.txt", "t");
    ASSERT_EQ(chown(Path("text.txt").c_str(), 0, 0), 0);
    const uint32_t none = 0xFFFFFFFF;
    const struct {
      uint16_t tag, rights;
      uint32_t id;
    } entries[] = {{0x01, 6, none}, {0x02, 0, 65534}, {0x04, 4, none}, {0x10, c.mask, none}, {0x20, 4, none}};
    std::string acl("\x02\0\0\0", 4);
    for (const auto& e : entries) {
      char bytes[8] = {static_cast<char>(e.tag), static_cast<char>(e.tag >> 8), static_cast<char>(e.rights), 0,
                       static_cast<char>(e.id), static_cast<char>(e.id >> 8), static_cast<char>(e.id >> 16),
                       static_cast<char>(e.id >> 24)};
      acl.append(bytes, 8);
    }
    if (setxattr(Path("text.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "no ACLs here: " << strerror(errno);
    }
    Text text(Path("text.txt"));
    DocumentFile pipe;
    Failure why;
    EXPECT_FALSE(OpenDocumentFile(text.directory, "pipe.rtf", text.file, &pipe, &why));
    if (c.taken) {
      EXPECT_EQ(why.code, static_cast<uint32_t>(ENXIO)) << "mask " << c.mask;
    } else {
      EXPECT_EQ(why.kind, Failure::kPipeOfAnotherUser) << "mask " << c.mask;
    }
    removexattr(Path("text.txt").c_str(), "system.posix_acl_access");
  }
}

TEST_F(PosixPlatform, AFoundDocumentIsReadFromItsStartAndCutAtAnEnd) {
  Write("text.txt", "t");
  Write("doc.rtf", "hello world");
  Text text(Path("text.txt"));
  DocumentFile file;
  Failure why;
  ASSERT_TRUE(OpenDocumentFile(text.directory, "doc.rtf", text.file, &file, &why));
  char bytes[32];
  size_t read = 99;
  ASSERT_TRUE(ReadDocumentStart(file, bytes, 5, &read, &why));
  EXPECT_EQ(std::string(bytes, read), "hello");
  ASSERT_TRUE(ReadDocumentStart(file, bytes, sizeof bytes, &read, &why));
  EXPECT_EQ(std::string(bytes, read), "hello world");
  // Cut only where longer; written where the position is.
  ASSERT_TRUE(CutDocumentFile(file, 20, &why));
  EXPECT_EQ(Read("doc.rtf"), "hello world");
  ASSERT_TRUE(CutDocumentFile(file, 5, &why));
  EXPECT_EQ(Read("doc.rtf"), "hello");
  size_t written = 0;
  ASSERT_TRUE(WriteDocumentFile(file, "J", 1, &written, &why));
  EXPECT_EQ(Read("doc.rtf"), "Jello");
  ASSERT_TRUE(SeekDocumentFile(file, 4, &why));
  ASSERT_TRUE(WriteDocumentFile(file, "y!", 2, &written, &why));
  EXPECT_EQ(Read("doc.rtf"), "Jelly!");
  ASSERT_TRUE(CutDocumentFile(file, 0, &why));
  EXPECT_TRUE(CloseDocumentFile(file, &why));
  EXPECT_EQ(Read("doc.rtf"), "");
}

size_t FilesIn(const std::string& directory) {
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) entries += entry.is_regular_file();
  return entries;
}

// A document made anew is written beside the found one, which keeps its
// name and bytes until the new file takes its place. On Linux the new file
// has no name while it is written: nothing of it is left where a run is
// cut off then.
TEST_F(PosixPlatform, ADocumentMadeAnewTakesTheFoundOnesPlaceWhenPut) {
  Write("text.txt", "t");
  Write("doc.rtf", "earlier");
  for (bool put : {false, true}) {
    Text text(Path("text.txt"));
    DocumentFile file;
    Failure why;
    ASSERT_TRUE(OpenDocumentFile(text.directory, "doc.rtf", text.file, &file, &why));
    ASSERT_TRUE(MakeDocumentAnew(file, text.file, &why));
    EXPECT_EQ(file.place, DocumentPlace::kAnew);
    size_t written = 0;
    ASSERT_TRUE(WriteDocumentFile(file, "new", 3, &written, &why));
    EXPECT_EQ(Read("doc.rtf"), "earlier");
#ifdef __linux__
    EXPECT_EQ(FilesIn(dir_), 2u);  // no name yet
#endif
    if (put) {
      EXPECT_TRUE(NameDocumentAnew(file, &why));
    }
    EXPECT_TRUE(CloseDocumentFile(file, &why));
    EXPECT_TRUE(put ? PutInPlace(file, &why) : RemoveMadeFile(file, &why));
    EXPECT_EQ(Read("doc.rtf"), put ? "new" : "earlier");
    EXPECT_EQ(FilesIn(dir_), 2u);  // nothing left beside them
  }
}

TEST(TemporaryNames, AreNewEachTimeAndToldApartFromTexts) {
  std::string first = NewTemporaryName(), second = NewTemporaryName();
  EXPECT_NE(first, second);
  EXPECT_TRUE(IsTemporaryName(first.c_str())) << first;
  for (const char* name : {".scrivel-0123abcd.tmp"}) EXPECT_TRUE(IsTemporaryName(name)) << name;
  for (const char* name : {".scrivel-0123abcd.txt", ".scrivel-0123abc.tmp", ".scrivel-0123abcde.tmp",
                           "scrivel-0123abcd.tmp", ".scrivel-0123ABCD.tmp", ".scrivel-0123abcd.tmp.txt"}) {
    EXPECT_FALSE(IsTemporaryName(name)) << name;
  }
}

TEST_F(PosixPlatform, ViewsMapTheFileFromAnOffsetAndAnEmptyFileHasNone) {
  std::string bytes(3 * 65536, 'a');
  bytes[65536] = 'b';
  bytes.back() = 'z';
  Write("views.txt", bytes);
  Text text(Path("views.txt"));
  EXPECT_EQ(text.file.facts.size, bytes.size());
  Failure why;
  const unsigned char* second = MapTextView(text.file, 65536, 2 * 65536, &why);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[0], 'b');
  EXPECT_EQ(second[2 * 65536 - 1], 'z');
  EXPECT_TRUE(UnmapTextView(second, 2 * 65536, &why));
  Write("empty.txt", "");
  Text empty(Path("empty.txt"));
  EXPECT_EQ(MapTextView(empty.file, 0, 0, &why), nullptr);
  EXPECT_NE(why.code, 0u);
}

struct Touch {
  const volatile char* view;
  size_t length;
  size_t sum;
};

void TouchEveryPage(void* context) {
  Touch* touch = static_cast<Touch*>(context);
  for (size_t at = 0; at < touch->length; at += 4096) touch->sum += touch->view[at];
}

bool Guarded(Touch* touch, Failure* why) {
  return RunGuardingMappedReads(const_cast<const char*>(touch->view), touch->length, TouchEveryPage, touch, why);
}

// A file of 1 MiB mapped whole, which a test may shrink under the view.
class ShrinkingFile : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    Write("shrinks.txt", std::string(1 << 20, 'a'));
    Failure why;
    ASSERT_TRUE(directory_.Open(Path("").c_str(), Path("").size(), &why));
    ASSERT_TRUE(OpenText(directory_, "shrinks.txt", &text_, &why));
    view_ = reinterpret_cast<const char*>(MapTextView(text_, 0, 1 << 20, &why));
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    Failure why;
    EXPECT_TRUE(UnmapTextView(reinterpret_cast<const unsigned char*>(view_), 1 << 20, &why));
    EXPECT_TRUE(CloseText(text_, &why));
    TempDir::TearDown();
  }
  void Shrink() { std::filesystem::resize_file(Path("shrinks.txt"), 0); }  // as another program might

  Directory directory_;
  TextFile text_;
  const char* view_ = nullptr;
};

using GuardTest = ShrinkingFile;

TEST_F(GuardTest, AFileShrunkUnderTheGuardedViewEndsTheWorkNotTheProgram) {
  Touch whole = {view_, 1 << 20, 0};
  Failure why;
  EXPECT_TRUE(Guarded(&whole, &why));
  EXPECT_EQ(whole.sum, static_cast<size_t>('a') * 256);

  Shrink();
  Touch shrunk = {view_, 1 << 20, 0};
  EXPECT_FALSE(Guarded(&shrunk, &why));
  EXPECT_EQ(why.code, static_cast<uint32_t>(EIO));
  // The guard is still there afterwards: a second guarded run fails as well.
  EXPECT_FALSE(Guarded(&shrunk, &why));
}

// The reads the guard does not answer for: they end the program by SIGBUS,
// exactly as they would without a guard.
void ReadOutsideTheGuardedHalf(const char* view) {
  Touch firstHalf = {view, 1 << 19, 0};
  Failure why;
  RunGuardingMappedReads(view, 1 << 19, [](void* context) {
    Touch* half = static_cast<Touch*>(context);
    half->sum += half->view[1 << 19];  // the other half of the mapping
  }, &firstHalf, &why);
}

void SendBusErrorWhileGuarded(const char* view) {
  Touch whole = {view, 1 << 20, 0};
  Failure why;
  RunGuardingMappedReads(view, 1 << 20, [](void*) { raise(SIGBUS); }, &whole, &why);
}

TEST_F(GuardTest, FaultsOutsideTheViewAndSentSignalsKeepTheirCourse) {
  Shrink();
  EXPECT_EXIT(ReadOutsideTheGuardedHalf(view_), testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(SendBusErrorWhileGuarded(view_), testing::KilledBySignal(SIGBUS), "");
}

std::vector<int> closedDescriptors;

// What a FUSE or NFS flush can do: the descriptor is gone, yet close fails.
int CloseThenFail(int fd) {
  closedDescriptors.push_back(fd);
  close(fd);
  errno = EIO;
  return -1;
}

int statCalls = 0;
int FirstStatFails(int fd, struct stat* info) {
  if (statCalls++ == 0) {
    errno = EIO;
    return -1;
  }
  return fstat(fd, info);
}

// A failed close still lets go of the descriptor, exactly once.
TEST_F(PosixPlatform, AFailedCloseStillReleasesEachHandleExactlyOnce) {
  Write("in.txt", std::string(1 << 20, 'a'));  // mapped, not read
  Directory directory;
  Failure why;
  ASSERT_TRUE(directory.Open(Path("").c_str(), Path("").size(), &why));
  FailingCalls failing;
  closedDescriptors.clear();
  posixSystemCalls.closeDescriptor = CloseThenFail;
  {
    MappedFile input;
    ASSERT_TRUE(input.Open(directory, "in.txt", DefaultViewBytes, &why));
    EXPECT_FALSE(input.Close(&why));  // the file's close fails, and it goes all the same
    EXPECT_EQ(why.code, static_cast<uint32_t>(EIO));
    EXPECT_TRUE(input.Close(&why));  // nothing is left to release
  }  // nor in the destructor
  EXPECT_EQ(closedDescriptors.size(), 1u);
}

TEST_F(PosixPlatform, AFileWhoseSizeCannotBeReadFailsToOpen) {
  Write("in.txt", "text");
  Directory directory;
  Failure why;
  ASSERT_TRUE(directory.Open(Path("").c_str(), Path("").size(), &why));
  FailingCalls failing;
  statCalls = 0;
  posixSystemCalls.sizeDescriptor = FirstStatFails;
  MappedFile input;
  EXPECT_FALSE(input.Open(directory, "in.txt", DefaultViewBytes, &why));
  EXPECT_EQ(why.code, static_cast<uint32_t>(EIO));
  EXPECT_FALSE(input.FoundEmpty());
}

TEST(SystemText, IsTheSystemTextOrNone) {
  EXPECT_EQ(SystemText(ENOENT), strerror(ENOENT));
  EXPECT_EQ(SystemText(0x10000000), "");
}

}  // namespace
