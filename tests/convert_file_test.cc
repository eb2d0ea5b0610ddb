// Naming the document, refusing to replace what scrivel did not make, and
// converting through the write buffer and across mapping views.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/convert_file.h"
#include "tests/expected_fragments.h"
#include "tests/temp_dir.h"

namespace {

struct PathCase {
  std::string input;
  std::string output;
};

const PathCase PathCases[] = {
    {"notes.txt", "notes.rtf"},
    {"a.b.txt", "a.b.rtf"},
    {"README", "README.rtf"},
    {"notes.", "notes.rtf"},
    {".profile", ".rtf"},
    {"notes.rtf", "notes.rtf"},
    {"docs/a.txt", "docs/a.rtf"},
    {"docs.v1/readme", "docs.v1/readme.rtf"},
    {"docs\\a.txt", "docs\\a.rtf"},
    {"a.b\\c", "a.b\\c.rtf"},
    {"a/b.c\\d", "a/b.c\\d.rtf"},
    {"C:notes.txt", "C:notes.rtf"},
    {"C:\\texts\\notes.txt", "C:\\texts\\notes.rtf"},
    {"/tmp/x/notes", "/tmp/x/notes.rtf"},
    {std::string(300, 'n') + ".txt", std::string(300, 'n') + ".rtf"},
};

TEST(DocumentNameFor, ReplacesTheExtensionOfTheLastComponent) {
  for (const PathCase& c : PathCases) EXPECT_EQ(DocumentNameFor(c.input.c_str()), c.output) << c.input;
}

const std::string& Header = ExpectedHeader;
const std::string& Start = ExpectedStart;  // a document's header and page
const std::string& Trailer = ExpectedTrailer;
const std::string Par = "\\par\r\n";

using ConvertFileTest = TempDir;

// A document's own name is left alone silently; another name of the same
// file (a link) is refused, since its document would destroy it.
TEST_F(ConvertFileTest, LeavesAFileThatIsItsOwnOutputAlone) {
  Write("a.txt", "keep me");
  std::filesystem::create_hard_link(Path("a.txt"), Path("a.rtf"));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ConvertFile(Path("a.rtf").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("a.txt").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: " + Path("a.txt") + ": not converted: its document " + Path("a.rtf") +
                " is this same file\n");
  EXPECT_EQ(Read("a.txt"), "keep me");
}

TEST_F(ConvertFileTest, AnInputThatCannotBeOpenedLeavesTheDocumentOfItsNameAlone) {
  Write("gone.rtf", "my own document");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("gone.txt").c_str()));
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.rfind("scrivel: " + Path("gone.txt") + ": ", 0), 0u) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  EXPECT_EQ(Read("gone.rtf"), "my own document");
  EXPECT_FALSE(std::filesystem::exists(Path("gone.txt")));
}

TEST_F(ConvertFileTest, AnEmptyInputGivesAnEmptyDocumentAndFails) {
  Write("empty.txt", "");
  Write("empty.rtf", Header + "an older document" + Trailer);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("empty.txt").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: " + Path("empty.txt") + ": the file is empty; so is its document\n");
  EXPECT_TRUE(std::filesystem::exists(Path("empty.rtf")));
  EXPECT_EQ(Read("empty.rtf"), "");
}

// What may stand at the document's name: only an empty file or a document
// of ours, whole or cut short, is replaced.
TEST_F(ConvertFileTest, ReplacesOnlyEmptyFilesAndDocumentsOfOurs) {
  std::string changedLast = Header;
  changedLast.back() = '1';  // \fs21
  struct ExistingCase {
    std::string bytes;
    bool replaced;
  };
  const ExistingCase cases[] = {
      {"", true},
      {Header.substr(0, 1), true},
      {Header.substr(0, 100), true},
      {Header, true},
      {Header + "an older text" + Trailer, true},  // before the page was set
      {Start + "an older text" + Trailer, true},
      {Start.substr(0, 190), true},
      {Header + std::string(1 << 20, 'x'), true},
      {"{\\rtf1 my own letter}", false},
      {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}", false},
      {changedLast + "text" + Trailer, false},
      {"x" + Header, false},
      {"%PDF-1.4", false},
      {std::string(1, '\0'), false},
  };
  Write("x.txt", "new text");
  for (const ExistingCase& c : cases) {
    Write("x.rtf", c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConvertFile(Path("x.txt").c_str()), c.replaced) << c.bytes.substr(0, 40);
    std::string printed = testing::internal::GetCapturedStderr();
    if (c.replaced) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(Read("x.rtf"), Start + "new text" + Trailer);
    } else {
      EXPECT_EQ(printed, "scrivel: " + Path("x.rtf") +
                             ": not replaced: not a document made by scrivel, so " + Path("x.txt") +
                             " is not converted\n");
      EXPECT_TRUE(Read("x.rtf") == c.bytes) << c.bytes.substr(0, 40);
    }
  }
}

// Two inputs of one run whose documents are one file: the first keeps it,
// whether the names are the same or another link leads to it.
TEST_F(ConvertFileTest, ARunWritesEachDocumentForOneInputOnly) {
  Write("notes.md", "first");
  Write("notes.txt", "second");
  Write("other.txt", "third");
  WrittenDocuments written;
  ASSERT_TRUE(ConvertFile(Path("notes.md").c_str(), &written));
  std::filesystem::create_hard_link(Path("notes.rtf"), Path("other.rtf"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("notes.txt").c_str(), &written));
  EXPECT_FALSE(ConvertFile(Path("other.txt").c_str(), &written));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: " + Path("notes.txt") + ": not converted: its document " + Path("notes.rtf") +
                " was written for " + Path("notes.md") + " in this run\n" +
            "scrivel: " + Path("other.txt") + ": not converted: its document " + Path("other.rtf") +
                " was written for " + Path("notes.md") + " in this run\n");
  EXPECT_EQ(Read("notes.rtf"), Start + "first" + Trailer);
  // Another run may replace it: with another name, it is made anew, and
  // the other name keeps what it had.
  EXPECT_TRUE(ConvertFile(Path("notes.txt").c_str()));
  EXPECT_EQ(Read("notes.rtf"), Start + "second" + Trailer);
  EXPECT_EQ(Read("other.rtf"), Start + "first" + Trailer);
}

// The text's first byte decides whether a blank ends the page's last
// control word (\margr1080), which a digit would extend and a blank would
// end.
TEST_F(ConvertFileTest, ABlankEndsThePageSetupBeforeATextStartingWithADigitOrABlank) {
  struct StartCase {
    std::string input;
    std::string afterHeader;  // the document between header and page, and trailer
  };
  std::vector<StartCase> cases = {
      {" ", "  "},
      {"   indented", "    indented"},
      {"3 apples", " 3 apples"},
      {"12345", " 12345"},
      {"\t1", "\\tab 1"},
      {"-5", "-5"},
      {"apples", "apples"},
      {"\r\n1", "\\par\r\n1"},
      {"\xe0", "\\'e0"},
      {"{", "\\{"},
  };
  for (char digit = '0'; digit <= '9'; ++digit) {
    cases.push_back({std::string(1, digit) + "x", std::string(" ") + digit + "x"});
  }
  for (const StartCase& c : cases) {
    Write("start.txt", c.input);
    ASSERT_TRUE(ConvertFile(Path("start.txt").c_str())) << c.input;
    EXPECT_EQ(Read("start.rtf"), Start + c.afterHeader + Trailer) << c.input;
  }
}

// A document far larger than the write buffer, and CR LF pairs split across
// mapping views, must come out as one pass over the whole file gives it.
TEST_F(ConvertFileTest, ViewSeamsAndBufferFlushesDoNotShowInTheDocument) {
  const size_t view = ViewGranularity;
  std::string input(view - 1, 'a');
  input += "\r\n";                        // CR ends the first view, LF starts the second
  input += std::string(view - 2, '\xe0');  // 4 bytes of document each
  input += "\r";                           // last byte of the second view...
  input += "\r\n";                         // ...then a CR, and an LF opening the fourth
  input += std::string(3 * view, '\xab');  // Western-font fragments, 9 bytes each
  input += "\n";
  Write("big.txt", input);

  std::string expected = Start + std::string(view - 1, 'a') + Par;
  for (size_t i = 0; i < view - 2; ++i) expected += "\\'e0";
  expected += Par + Par;
  for (size_t i = 0; i < 3 * view; ++i) expected += "{\\f1\\'ab}";
  expected += Par + Trailer;

  for (size_t viewBytes : {view, 2 * view, DefaultViewBytes}) {
    ASSERT_TRUE(ConvertFile(Path("big.txt").c_str(), nullptr, viewBytes)) << viewBytes;
    EXPECT_TRUE(Read("big.rtf") == expected) << "view of " << viewBytes << " bytes";
  }
}

}  // namespace
