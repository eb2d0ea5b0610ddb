// Inputs another program shortens while they are converted, at chosen
// moments: the document holds exactly the fragments of the bytes the file
// still has, and says it is incomplete.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/convert_file.h"
#include "tests/expected_fragments.h"
#include "tests/failing_calls.h"
#include "tests/temp_dir.h"

namespace {

// Cuts the file to `newSize` right after the program looked at its size
// for the `at`th time, or wrote the document for the `atWrite`th time, as
// if another program did it just then. When `restoreAt` is not 0, the
// whole text is written back after that look, as a program saving a file in
// place does.
struct Shrink {
  int at;
  int atWrite;
  std::string path;
  off_t newSize;
  int restoreAt;
  std::string text;
};
Shrink shrink;
int sizeLooks = 0;
int writes = 0;

int ShrinkingSize(int fd, struct stat* info) {
  int result = fstat(fd, info);
  ++sizeLooks;
  if (sizeLooks == shrink.at && truncate(shrink.path.c_str(), shrink.newSize) != 0) return -1;
  if (sizeLooks == shrink.restoreAt) {
    FILE* file = fopen(shrink.path.c_str(), "wb");
    if (file == nullptr || fwrite(shrink.text.data(), 1, shrink.text.size(), file) != shrink.text.size()) return -1;
    fclose(file);
  }
  return result;
}

ssize_t ShrinkingWrite(int fd, const void* bytes, size_t length, off_t offset) {
  ssize_t result = pwrite(fd, bytes, length, offset);
  if (++writes == shrink.atWrite && truncate(shrink.path.c_str(), shrink.newSize) != 0) return -1;
  return result;
}

// The look at the size fails once, at the `at`th look.
int failAt = 0;
int FailingSize(int fd, struct stat* info) {
  if (++sizeLooks == failAt) {
    errno = EIO;
    return -1;
  }
  return fstat(fd, info);
}

// Text of every kind: plain, Cyrillic, Western-font bytes, CR LF pairs.
std::string MixedText(size_t size) {
  std::mt19937 random(7);
  const std::string pieces[] = {"word ", "\xcf\xf0\xe8\xe2\xe5\xf2 ", "\r\n", "\xab", "\\{", "\t"};
  std::string text;
  while (text.size() < size) text += pieces[random() % 6];
  text.resize(size);
  return text;
}

class TornInputTest : public TempDir {
 protected:
  // Converts `input`, cut short as `cut` says: the document holds the
  // fragments of the bytes the file still has, and says it is incomplete.
  // One cut at a write is of a new document, whose first write is of the
  // body's first chunk (an earlier one loses its trailer first).
  void ExpectCutShort(const std::string& what, std::string input, size_t viewBytes, Shrink cut) {
    input[cut.newSize - 1] = '\r';  // a CR LF pair split by the cut
    input[cut.newSize] = '\n';
    Write("torn.txt", input);
    if (cut.atWrite != 0) std::remove(Path("torn.rtf").c_str());
    FailingCalls calls;
    cut.path = Path("torn.txt");
    cut.text = input;
    shrink = cut;
    sizeLooks = 0;
    writes = 0;
    posixSystemCalls.sizeDescriptor = ShrinkingSize;
    posixSystemCalls.writeAt = ShrinkingWrite;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ConvertFile(Path("torn.txt").c_str(), nullptr, viewBytes)) << what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "scrivel: " + Path("torn.txt") + ": the file shrank while it was read; the document is incomplete\n")
        << what;
    EXPECT_TRUE(Read("torn.rtf") == ExpectedStart + ReferenceBody(input.substr(0, cut.newSize))) << what;
    // The space taken first for the whole document, measured before the
    // cut, is given back but for what the document holds.
    struct stat made;
    ASSERT_EQ(stat(Path("torn.rtf").c_str(), &made), 0);
    EXPECT_LE(static_cast<uint64_t>(made.st_blocks) * 512, static_cast<uint64_t>(made.st_size) + 64 * 1024) << what;
  }
};

TEST_F(TornInputTest, TheDocumentEndsWithTheLastByteTheFileStillHas) {
  struct TornCase {
    const char* what;
    size_t size;
    size_t viewBytes;
    int at;  // the look at the size after which the file is cut: 1 is when it is opened
    int atWrite;  // or the write of the document after which it is
    size_t newSize;
    int restoreAt;  // 0, or the look after which the whole text is back
  };
  const TornCase cases[] = {
      // Read whole, in one call, which finds less than the size.
      {"a small file shortened as it is opened", 10000, DefaultViewBytes, 1, 0, 9000, 0},
      {"a small file shortened to a page's end", 3 * 4096 + 5, DefaultViewBytes, 1, 0, 3 * 4096, 0},
      // Mapped. No read fails: the rest of the last page reads as zeros.
      {"shortened within its last page", 100000, DefaultViewBytes, 1, 0, 99000, 0},
      {"shortened as it is opened", 100000, DefaultViewBytes, 1, 0, 70000, 0},
      {"shortened, then written back whole", 100000, DefaultViewBytes, 1, 0, 99000, 2},
      // The pages past the new end fail to read, in a later view.
      {"shortened in a later view", 4 << 20, 1 << 20, 2, 0, (5 << 19) + 123, 0},
      {"shortened at a view's seam", 4 << 20, 1 << 20, 2, 0, 2 << 20, 0},
      // Once the document is being written: the pages past the new end fail
      // to read, or, within a view's last page, read as zeros to its end,
      // where the size is looked at.
      {"shortened in the view being read", 3 << 20, 4 << 20, 0, 1, (1 << 20) + 4097, 0},
      {"shortened within the last page of the view being read", 4 << 20, 1 << 20, 0, 1, (1 << 20) - 100, 0},
  };
  for (const TornCase& c : cases) {
    ExpectCutShort(c.what, MixedText(c.size), c.viewBytes,
                   {c.at, c.atWrite, "", static_cast<off_t>(c.newSize), c.restoreAt, ""});
  }
}

// A document made anew beside an earlier one (of two names here) is not
// kept when the file shrinks as it is written: the earlier one stays as it
// was, and the text is not converted.
TEST_F(TornInputTest, OneMadeAnewLeavesTheEarlierDocumentWhenTheFileShrinks) {
  const std::string earlier = ExpectedHeader + "an earlier text" + ExpectedTrailer;
  std::string input = MixedText(3 << 20);
  Write("torn.txt", input);
  Write("torn.rtf", earlier);
  ASSERT_EQ(link(Path("torn.rtf").c_str(), Path("other.rtf").c_str()), 0);
  FailingCalls calls;
  shrink = {0, 1, Path("torn.txt"), (1 << 20) + 4097, 0, input};
  sizeLooks = 0;
  writes = 0;
  posixSystemCalls.sizeDescriptor = ShrinkingSize;
  posixSystemCalls.writeAt = ShrinkingWrite;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("torn.txt").c_str(), nullptr, 4 << 20));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: " + Path("torn.txt") + ": the file shrank while it was read; not converted\n");
  EXPECT_TRUE(Read("torn.rtf") == earlier);
  EXPECT_TRUE(Read("other.rtf") == earlier);
  EXPECT_EQ(RegularFiles(), 3u);
}

// The fragments of a page go out unlooked-at only once the next page has
// been read: a file cut within any page past those of the first write, the
// cut page read as zeros past the cut and the next failing to read, gives a
// document of the bytes it still has, whichever page the next write comes
// after. A text of zeros, so that the zeros read past the cut write as much
// as the bytes they stand for: the writes come after the same pages
// whatever the cut (the first after some 60 pages of 4-byte fragments, the
// next some 56 pages on).
TEST_F(TornInputTest, ADocumentBeingWrittenEndsWithTheLastByteOfAFileCutInAnyPage) {
  const std::string input(160 * 4096, '\0');
  bool writtenAfterTheCutPage = false;
  for (size_t page = 64; page < 159; ++page) {
    ExpectCutShort("cut in page " + std::to_string(page), input, DefaultViewBytes,
                   {0, 1, "", static_cast<off_t>(page * 4096 + 100), 0, ""});
    writtenAfterTheCutPage = writtenAfterTheCutPage || writes > 2;  // the cut's, one more, the last
  }
  EXPECT_TRUE(writtenAfterTheCutPage) << "no write came between a cut page and the next";
}

// A look at the size that fails is told with its reason; what was read up
// to it is kept.
TEST_F(TornInputTest, AFailedLookAtTheSizeIsToldWithItsReason) {
  std::string input = MixedText(100000);
  Write("look.txt", input);
  FailingCalls calls;
  sizeLooks = 0;
  failAt = 2;  // after the whole view was translated
  posixSystemCalls.sizeDescriptor = FailingSize;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("look.txt").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: " + Path("look.txt") + ": " + strerror(EIO) + "; the document is incomplete\n");
  EXPECT_TRUE(Read("look.rtf") == ExpectedStart + ReferenceBody(input));
}

// A later view that cannot be mapped (as a 32-bit process's address space
// can be too scattered for one) when the translation comes to it, however
// many views are given up for it: the document holds the fragments of every
// view before it, the part of their last write kept back included. An
// earlier document written over in place is measured first, which maps
// that view once before: the translation's is the second.
long long failingOffset = 0;
int mapsThere = 0;
int failingMap = 0;  // which map of that offset fails
void* FailingMap(void* at, size_t bytes, int protection, int flags, int fd, long long offset) {
  if (offset == failingOffset && ++mapsThere >= failingMap) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return mmap(at, bytes, protection, flags, fd, static_cast<off_t>(offset));
}

// A later view that cannot be mapped because the file was cut just then,
// as Windows maps no view past a file's end (and tells it as too little
// memory): the document holds the fragments of the views before, and the
// file's shrinking is told.
std::string cutPath;
void* CuttingMap(void* at, size_t bytes, int protection, int flags, int fd, long long offset) {
  if (offset == failingOffset) {
    if (truncate(cutPath.c_str(), 4096) != 0) return MAP_FAILED;
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return mmap(at, bytes, protection, flags, fd, static_cast<off_t>(offset));
}

TEST_F(TornInputTest, AViewNotMappedAsTheFileWasCutIsToldAsItsShrinking) {
  const size_t view = 1 << 20;
  std::string input = MixedText(3 * view + 777);
  Write("cut.txt", input);
  FailingCalls calls;
  cutPath = Path("cut.txt");
  failingOffset = static_cast<long long>(view);
  posixSystemCalls.mapView = CuttingMap;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("cut.txt").c_str(), nullptr, view));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: " + Path("cut.txt") + ": the file shrank while it was read; the document is incomplete\n");
  std::string made = Read("cut.rtf");
  std::string whole = ExpectedStart + ReferenceBody(input);
  EXPECT_GE(made.size(), ExpectedStart.size() + view) << "the first view's fragments are kept";
  EXPECT_TRUE(whole.compare(0, made.size(), made) == 0) << "not the document's start";
}

// A document found at the name, which a run writes over in place.
const std::string EarlierDocument = ExpectedStart + "an earlier text" + ExpectedTrailer;

TEST_F(TornInputTest, AViewThatCannotBeMappedEndsTheDocumentAfterTheViewsBefore) {
  const size_t view = 1 << 20;
  for (bool earlier : {false, true}) {
    for (size_t views : {1u, 2u}) {
      std::string input = MixedText(3 * view + 777);
      Write("views.txt", input);
      if (earlier) {
        Write("views.rtf", EarlierDocument);
      } else {
        std::filesystem::remove(Path("views.rtf"));
      }
      FailingCalls calls;
      failingOffset = static_cast<long long>(views * view);
      mapsThere = 0;
      failingMap = earlier ? 2 : 1;
      posixSystemCalls.mapView = FailingMap;
      testing::internal::CaptureStderr();
      EXPECT_FALSE(ConvertFile(Path("views.txt").c_str(), nullptr, view));
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "scrivel: " + Path("views.txt") + ": " + strerror(ENOMEM) + "; the document is incomplete\n");
      EXPECT_TRUE(Read("views.rtf") == ExpectedStart + ReferenceBody(input.substr(0, views * view)))
          << views << " views mapped, " << (earlier ? "over an earlier document" : "a new document");
    }
  }
}

// Unshortened, each view is mapped once, and the size looked at once a view
// however many writes its document takes (and once as it is opened). An
// earlier document written over in place is measured first: of two views
// the second is held from the measuring to the translation, and of three
// the middle one is mapped a second time.
std::vector<long long> mappedOffsets;
void* CountingMap(void* at, size_t bytes, int protection, int flags, int fd, long long offset) {
  mappedOffsets.push_back(offset);
  return mmap(at, bytes, protection, flags, fd, static_cast<off_t>(offset));
}

int CountingSize(int fd, struct stat* info) {
  ++sizeLooks;
  return fstat(fd, info);
}

TEST_F(TornInputTest, EachViewIsMappedOnceAndTheSizeLookedAtOnceAView) {
  const long long view = 1 << 20;
  const struct {
    bool earlier;
    size_t size;
    int views;
    std::vector<long long> maps;
  } cases[] = {
      {false, view + 777, 2, {0, view}},
      {false, 2 * view + 777, 3, {0, view, 2 * view}},
      {true, view + 777, 2, {0, view}},
      {true, 2 * view + 777, 3, {0, view, 2 * view, view}},
  };
  for (const auto& c : cases) {
    std::string input = MixedText(c.size);
    Write("views.txt", input);
    if (c.earlier) {
      Write("views.rtf", EarlierDocument);
    } else {
      std::filesystem::remove(Path("views.rtf"));
    }
    FailingCalls calls;
    mappedOffsets.clear();
    sizeLooks = 0;
    posixSystemCalls.mapView = CountingMap;
    posixSystemCalls.sizeDescriptor = CountingSize;
    EXPECT_TRUE(ConvertFile(Path("views.txt").c_str(), nullptr, view));
    EXPECT_TRUE(Read("views.rtf") == ExpectedStart + ReferenceBody(input) + ExpectedTrailer);
    EXPECT_EQ(mappedOffsets, c.maps) << c.size << " bytes" << (c.earlier ? ", over an earlier document" : "");
    EXPECT_EQ(sizeLooks, 1 + c.views) << c.size << " bytes" << (c.earlier ? ", over an earlier document" : "");
  }
}

}  // namespace
