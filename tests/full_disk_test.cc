// Converting onto a disk with little room (POSIX: a small tmpfs, mounted
// by the test as root).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "convert/convert_file.h"
#include "convert/document.h"
#include "tests/expected_fragments.h"
#include "tests/failing_calls.h"
#include "tests/temp_dir.h"

namespace {

using FullDiskTest = TempDir;

// A small tmpfs at a directory, unmounted when it goes.
struct SmallDisk {
  std::string at;
  bool mounted;
  explicit SmallDisk(const std::string& path) : at(path) {
    std::filesystem::create_directory(at);
    mounted = system(("mount -t tmpfs -o size=2m tmpfs " + at + " 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted && system(("umount -l " + at).c_str()) != 0) ADD_FAILURE() << "left mounted: " << at;
  }
};

const std::string& Header = ExpectedHeader;
const std::string& Trailer = ExpectedTrailer;

// Lines of Cyrillic words and Western-face quotes, 3 MiB of them: an input
// mapped and written in pieces.
std::string LargeText() {
  std::string text;
  while (text.size() < (3 << 20)) text += "\xcf\xf0\xe8\xe2\xe5\xf2, a \xab\xbb\r\n";
  return text;
}

// A disk with less room than the longest document an input may have: the
// document is measured first, view by view, a CR LF pair split by a seam
// folded there too, and written when it fits; when it does not, the
// earlier document stays as it was.
TEST_F(FullDiskTest, ANearlyFullDiskHasTheDocumentMeasuredAcrossViews) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk takes root";
  SmallDisk small(Path("disk"));
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string& disk = small.at;
  const size_t view = ViewGranularity;
  std::string input;
  while (input.size() < 3 * view) input += "\xcf\xf0\xe8\xe2\xe5\xf2, a \xab\xbb\r\n";
  input[view - 1] = '\r';  // a pair split by the seam
  input[view] = '\n';
  std::string expected = ExpectedStart + ReferenceBody(input) + Trailer;
  Write("disk/text.txt", input);
  Write("disk/text.rtf", Header + "an earlier text" + Trailer);
  // Room for this document, not for the longest.
  struct statvfs room;
  ASSERT_EQ(statvfs(disk.c_str(), &room), 0);
  uint64_t free = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
  uint64_t fill = free + 4096 - (expected.size() + (1 << 14));
  ASSERT_LT(free - fill + 4096, input.size() * 15);
  Write("disk/filler", std::string(fill, '\0'));
  EXPECT_TRUE(ConvertFile(Path("disk/text.txt").c_str(), nullptr, view));
  EXPECT_TRUE(Read("disk/text.rtf") == expected);
  // No room: the earlier document is kept.
  input += std::string(1 << 16, '\xe0');  // 256 KB more document
  Write("disk/text.txt", input);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("disk/text.txt").c_str(), nullptr, view));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: " + Path("disk/text.rtf") + ": " + strerror(ENOSPC) + "; the earlier document is kept\n");
  EXPECT_TRUE(Read("disk/text.rtf") == expected);
}

// Cuts the file to a page right after the program looked at its size
// the first time, as another program might.
std::string shrinking;
int ShrinkOnOpen(int fd, struct stat* info) {
  int result = fstat(fd, info);
  if (!shrinking.empty() && truncate(shrinking.c_str(), 4096) != 0) return -1;
  shrinking.clear();
  return result;
}

// On a disk where only a measured document can fit, an input shrunk under
// the measuring is not converted: the earlier document stays as it was,
// and a new one is not left behind.
TEST_F(FullDiskTest, AnInputShrunkWhileMeasuredKeepsTheEarlierDocument) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk takes root";
  SmallDisk small(Path("disk"));
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string input(200000, 'a');
  // No earlier document; one; one others may read, of a private text, to be
  // replaced by a new file rather than narrowed under their handles.
  struct EarlierCase {
    const char* text;
    mode_t textMode;
  };
  for (const EarlierCase& c : {EarlierCase{"", 0644}, EarlierCase{"an earlier text", 0644},
                               EarlierCase{"an earlier text", 0600}}) {
    const char* earlier = c.text;
    std::string document = *earlier ? ExpectedStart + earlier + Trailer : "";
    Write("disk/text.txt", input);
    ASSERT_EQ(chmod(Path("disk/text.txt").c_str(), c.textMode), 0);
    std::filesystem::remove(Path("disk/text.rtf"));
    if (*earlier) {
      Write("disk/text.rtf", document);
      ASSERT_EQ(chmod(Path("disk/text.rtf").c_str(), 0644), 0);
    }
    struct statvfs room;
    ASSERT_EQ(statvfs(small.at.c_str(), &room), 0);
    Write("disk/filler", std::string(static_cast<uint64_t>(room.f_bavail) * room.f_frsize - 600000, '\0'));
    FailingCalls calls;
    shrinking = Path("disk/text.txt");
    posixSystemCalls.sizeDescriptor = ShrinkOnOpen;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ConvertFile(Path("disk/text.txt").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "scrivel: " + Path("disk/text.txt") + ": the file shrank while it was read; not converted\n");
    EXPECT_EQ(std::filesystem::exists(Path("disk/text.rtf")), *earlier != '\0');
    if (*earlier) {
      EXPECT_TRUE(Read("disk/text.rtf") == document);
    }
    std::filesystem::remove(Path("disk/filler"));
    // Nothing else is left on the disk: no new file beside the earlier one.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(small.at)) entries += entry.is_regular_file();
    EXPECT_EQ(entries, *earlier ? 2u : 1u);
  }
}

// A new small document goes out in its one write without a look at the
// room first: when the disk takes only part of it, it is removed, and
// where it cannot be, what stays is empty, never part of the text.
TEST_F(FullDiskTest, ANewSmallDocumentTheDiskTakesOnlyPartOfIsNotLeftBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk takes root";
  SmallDisk small(Path("disk"));
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string document = Path("disk/text.rtf");
  for (bool removable : {true, false}) {
    Write("disk/text.txt", std::string(8000, '\xe0'));  // 32 KB of document
    struct statvfs room;
    ASSERT_EQ(statvfs(small.at.c_str(), &room), 0);
    Write("disk/filler", std::string(static_cast<uint64_t>(room.f_bavail) * room.f_frsize - 16384, '\0'));
    std::string expected = "scrivel: " + document + ": " + strerror(ENOSPC) + "; no document is made\n";
    {
      FailingCalls calls;
      if (!removable) {
        posixSystemCalls.removeName = [](int, const char*, int) {
          errno = EBUSY;
          return -1;
        };
        expected += "scrivel: " + document + ": cannot remove the empty file made for it: " + strerror(EBUSY) + "\n";
      }
      testing::internal::CaptureStderr();
      EXPECT_FALSE(ConvertFile(Path("disk/text.txt").c_str()));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << "removable " << removable;
    }
    if (removable) {
      EXPECT_FALSE(std::filesystem::exists(document));
    } else {
      EXPECT_EQ(std::filesystem::file_size(document), 0u);
      std::filesystem::remove(document);
    }
    std::filesystem::remove(Path("disk/filler"));
  }
}

// A file system that finds the disk full only as the file is closed (as
// network ones may): a new small document, its room not looked at first,
// is removed all the same; where it cannot be, it stays, and the line
// says what it may be.
TEST_F(FullDiskTest, ANewSmallDocumentWhoseCloseFailsIsNotLeftBehind) {
  for (bool removable : {true, false}) {
    std::filesystem::remove(Path("text.rtf"));
    Write("text.txt", "a text\r\n");
    FailingCalls calls;
    posixSystemCalls.closeDescriptor = [](int fd) {
      char link[64], target[4096];
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      ssize_t length = readlink(link, target, sizeof target - 1);
      bool document = length > 4 && memcmp(target + length - 4, ".rtf", 4) == 0;
      int closed = close(fd);
      if (!document || closed != 0) return closed;
      errno = ENOSPC;
      return -1;
    };
    if (!removable) {
      posixSystemCalls.removeName = [](int, const char*, int) {
        errno = EBUSY;
        return -1;
      };
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ConvertFile(Path("text.txt").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "scrivel: " + Path("text.rtf") + ": " + strerror(ENOSPC) +
                  (removable ? "; no document is made\n" : "; the document may be incomplete\n"));
    EXPECT_EQ(std::filesystem::exists(Path("text.rtf")), !removable);
  }
}

// A disk with room for the most a large input's document can take: a new
// document is not measured first but takes its room as it is written, a
// stretch ahead at a time (the disk here has `diskRoom` bytes of room for
// the file, as another program filling it would leave it). Where the disk
// holds less than that, just what each write needs. Where it holds less
// than the document, none of it stays: a new one is not made, and one made
// anew beside an earlier document (of two names here) leaves that as it was.
uint64_t diskRoom = 0;
int takes = 0;
int TakeUpTo(int fd, int mode, off_t offset, off_t length) {
  ++takes;
  if (static_cast<uint64_t>(offset + length) > diskRoom) {
    errno = ENOSPC;
    return -1;
  }
  return fallocate(fd, mode, offset, length);
}

TEST_F(FullDiskTest, ANewLargeDocumentTakesItsRoomAsItIsWritten) {
  const std::string input = LargeText();
  const std::string expected = ExpectedStart + ReferenceBody(input) + Trailer;
  const std::string earlier = Header + "an earlier text" + Trailer;
  const uint64_t roomy = 1ull << 40;
  const struct {
    bool anew;
    uint64_t room;
    bool made;
    int takes;  // at most
  } cases[] = {
      {false, roomy, true, 1},  // a stretch ahead takes it all
      {false, expected.size(), true, 14},  // then each write's own, of a mebibyte
      {false, expected.size() - 1, false, 14},
      {false, 0, false, 2},
      {true, roomy, true, 1},
      {true, expected.size() - 1, false, 14},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(Path("text.rtf"));
    std::filesystem::remove(Path("other.rtf"));
    Write("text.txt", input);
    if (c.anew) {
      Write("text.rtf", earlier);
      ASSERT_EQ(link(Path("text.rtf").c_str(), Path("other.rtf").c_str()), 0);
    }
    FailingCalls calls;
    diskRoom = c.room;
    takes = 0;
    posixSystemCalls.takeSpace = TakeUpTo;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConvertFile(Path("text.txt").c_str()), c.made);
    std::string outcome = c.anew ? "; the earlier document is kept\n" : "; no document is made\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.made ? "" : "scrivel: " + Path("text.rtf") + ": " + strerror(ENOSPC) + outcome)
        << c.room << " bytes of room";
    EXPECT_LE(takes, c.takes) << c.room << " bytes of room";
    if (c.made) {
      EXPECT_TRUE(Read("text.rtf") == expected) << c.room << " bytes of room";
    } else if (c.anew) {
      EXPECT_TRUE(Read("text.rtf") == earlier);
    } else {
      EXPECT_FALSE(std::filesystem::exists(Path("text.rtf"))) << c.room << " bytes of room";
    }
    if (c.anew) {
      EXPECT_TRUE(Read("other.rtf") == earlier);
    }
    EXPECT_EQ(RegularFiles(), c.anew ? 3u : (c.made ? 2u : 1u)) << c.room << " bytes of room";
  }
}

// A write that fails midway, as a disk error makes it: a document written
// over its earlier one in place ends where it struck, plainly cut short;
// one made anew beside an earlier document (of two names here) is not
// kept, and the earlier one stays as it was, as a run killed then leaves
// it. The next input of the run is converted all the same (the file that
// went may have left its identity to the next one's document).
int writesLeft = 0;
ssize_t FailingWrite(int fd, const void* bytes, size_t length, off_t offset) {
  if (--writesLeft < 0) {
    errno = EIO;
    return -1;
  }
  return pwrite(fd, bytes, length, offset);
}

TEST_F(FullDiskTest, AWriteThatFailsMidwayKeepsTheEarlierDocumentOfOneMadeAnew) {
  const std::string input = LargeText();
  const std::string expected = ExpectedStart + ReferenceBody(input) + Trailer;
  const std::string earlier = Header + "an earlier text" + Trailer;
  for (bool anew : {false, true}) {
    std::filesystem::remove(Path("other.rtf"));
    Write("text.txt", input);
    Write("text.rtf", earlier);
    if (anew) {
      ASSERT_EQ(link(Path("text.rtf").c_str(), Path("other.rtf").c_str()), 0);
    }
    std::filesystem::remove(Path("next.rtf"));
    Write("next.txt", "next");
    WrittenDocuments written;
    FailingCalls calls;
    writesLeft = 2;  // in place, the first is of the zeros over the earlier trailer
    posixSystemCalls.writeAt = FailingWrite;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ConvertFile(Path("text.txt").c_str(), &written)) << anew;
    writesLeft = 1000;
    EXPECT_TRUE(ConvertFile(Path("next.txt").c_str(), &written)) << anew;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "scrivel: " + Path("text.rtf") + ": " + strerror(EIO) +
                  (anew ? "; the earlier document is kept\n" : "; the document is incomplete\n"));
    EXPECT_EQ(Read("next.rtf"), ExpectedStart + "next" + Trailer);
    std::string made = Read("text.rtf");
    if (anew) {
      EXPECT_TRUE(made == earlier);
      EXPECT_TRUE(Read("other.rtf") == earlier);
    } else {
      EXPECT_GT(made.size(), ExpectedStart.size());
      EXPECT_LT(made.size(), expected.size());
      EXPECT_TRUE(expected.compare(0, made.size(), made) == 0) << "not the new document cut short";
    }
    EXPECT_EQ(RegularFiles(), anew ? 5u : 4u) << anew;
  }
}

// A close that fails (as where a file system finds the disk full only
// then): a document made anew beside an earlier one (of two names here) is
// not kept, and the earlier one stays, for a small input written in one go
// and a large one written in pieces.
int FailingDocumentClose(int fd) {
  int mode = fcntl(fd, F_GETFL);
  int result = close(fd);
  if (result == 0 && mode >= 0 && (mode & O_ACCMODE) != O_RDONLY) {
    errno = EIO;
    return -1;
  }
  return result;
}

TEST_F(FullDiskTest, AFailedCloseKeepsTheEarlierDocumentOfOneMadeAnew) {
  const std::string earlier = Header + "an earlier text" + Trailer;
  for (const std::string& input : {std::string("a short text\r\n"), LargeText()}) {
    std::filesystem::remove(Path("other.rtf"));
    Write("text.txt", input);
    Write("text.rtf", earlier);
    ASSERT_EQ(link(Path("text.rtf").c_str(), Path("other.rtf").c_str()), 0);
    FailingCalls calls;
    posixSystemCalls.closeDescriptor = FailingDocumentClose;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ConvertFile(Path("text.txt").c_str())) << input.size();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "scrivel: " + Path("text.rtf") + ": " + strerror(EIO) + "; the earlier document is kept\n")
        << input.size();
    EXPECT_TRUE(Read("text.rtf") == earlier) << input.size();
    EXPECT_TRUE(Read("other.rtf") == earlier) << input.size();
    EXPECT_EQ(RegularFiles(), 3u) << input.size();
  }
}

// A file system that takes no space first (as some network ones): a new
// large document's room is looked for before it is written, for the most
// it can be, and not again as it grows, when what it holds already would
// count as wanted once more. Here another program fills the disk as the
// first write is about to go out, leaving room for this document but not
// for the most: it is made.
std::string fillerPath;
uint64_t leftFree = 0;
int FillThenTakeNone(int fd, int, off_t, off_t) {
  struct statvfs room;
  if (!fillerPath.empty() && fstatvfs(fd, &room) == 0) {
    uint64_t free = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
    std::ofstream(fillerPath, std::ios::binary) << std::string(free - leftFree, '\0');
    fillerPath.clear();
  }
  errno = EOPNOTSUPP;
  return -1;
}

TEST_F(FullDiskTest, ANewLargeDocumentWhereNoSpaceIsTakenFirstIsNotLookedForAsItGrows) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk takes root";
  SmallDisk small(Path("disk"));
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  // 13 bytes of document a byte, near the most: 1.5 MB of it, in two writes.
  std::string input(120000, '\x91');
  std::string body;
  for (size_t i = 0; i < input.size(); ++i) body += "{\\f1\\lquote }";  // a Western quote, in a group
  const std::string expected = ExpectedStart + body + Trailer;
  Write("disk/text.txt", input);
  FailingCalls calls;
  fillerPath = Path("disk/filler");
  leftFree = expected.size() + (1 << 14);
  ASSERT_LT(leftFree, input.size() * 15);
  posixSystemCalls.takeSpace = FillThenTakeNone;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ConvertFile(Path("disk/text.txt").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(Read("disk/text.rtf") == expected);
  EXPECT_TRUE(fillerPath.empty());
}

// Past a first stretch of room: every byte of a new large document is
// written where room was taken for it before, through a stretch the disk
// has not (its room asked again from what is written, as what was taken
// past that went back), until the disk has none. What was taken past the
// end goes back when it closes.
uint64_t sure = 0;  // room taken from the file's start up, and still held
int gaps = 0, unsure = 0;
int TakeAndHold(int fd, int mode, off_t offset, off_t length) {
  if (TakeUpTo(fd, mode, offset, length) != 0) {
    struct stat now;
    if (fstat(fd, &now) == 0 && static_cast<uint64_t>(now.st_size) < sure) sure = static_cast<uint64_t>(now.st_size);
    errno = ENOSPC;
    return -1;
  }
  if (static_cast<uint64_t>(offset) > sure) ++gaps;
  if (static_cast<uint64_t>(offset + length) > sure) sure = static_cast<uint64_t>(offset + length);
  return 0;
}

ssize_t WriteWhereTaken(int fd, const void* bytes, size_t length, off_t offset) {
  if (static_cast<uint64_t>(offset) + length > sure) ++unsure;
  return pwrite(fd, bytes, length, offset);
}

TEST_F(FullDiskTest, ANewDocumentPastItsFirstStretchIsWrittenOnlyWhereRoomWasTaken) {
  const std::string input(18 << 20, '\xe0');  // 72 MiB of document
  const uint64_t document = ExpectedStart.size() + 4 * input.size() + Trailer.size();
  for (uint64_t room : {document, uint64_t{66} << 20}) {
    std::filesystem::remove(Path("text.rtf"));
    Write("text.txt", input);
    FailingCalls calls;
    diskRoom = room;
    sure = 0;
    gaps = unsure = 0;
    posixSystemCalls.takeSpace = TakeAndHold;
    posixSystemCalls.writeAt = WriteWhereTaken;
    testing::internal::CaptureStderr();
    bool made = ConvertFile(Path("text.txt").c_str());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gaps, 0) << room;
    EXPECT_EQ(unsure, 0) << room;
    if (room == document) {
      EXPECT_TRUE(made);
      EXPECT_EQ(said, "");
      struct stat facts;
      ASSERT_EQ(stat(Path("text.rtf").c_str(), &facts), 0);
      EXPECT_EQ(static_cast<uint64_t>(facts.st_size), document);
      EXPECT_LT(static_cast<uint64_t>(facts.st_blocks) * 512, document + (1 << 20)) << "room past the end kept";
    } else {
      EXPECT_FALSE(made);
      EXPECT_EQ(said, "scrivel: " + Path("text.rtf") + ": " + strerror(ENOSPC) + "; no document is made\n");
      EXPECT_FALSE(std::filesystem::exists(Path("text.rtf")));
    }
  }
}

}  // namespace
