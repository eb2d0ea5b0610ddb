// Naming the output, recognising the input's own output, and converting through the write buffer and across mapping views.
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
  std::string output;  // empty: refused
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
    {std::string(255, 'n') + ".txt", std::string(255, 'n') + ".rtf"},  // 259 bytes: fits
    {std::string(256, 'n') + ".txt", ""},
    {std::string(256, 'n'), ""},
};

TEST(MakeOutputPath, ReplacesTheExtensionOfTheLastComponent) {
  for (const PathCase& c : PathCases) {
    char output[MAX_PATH];
    bool made = MakeOutputPath(c.input.c_str(), output);
    EXPECT_EQ(made, !c.output.empty()) << c.input;
    if (made) {
      EXPECT_EQ(std::string(output), c.output) << c.input;
    }
  }
}

const std::string& Header = ExpectedHeader;
const std::string& Trailer = ExpectedTrailer;
const std::string Par = "\\par\r\n";

using IsSameFileTest = TempDir;

TEST_F(IsSameFileTest, KnowsAFileByPathAndByIdentity) {
  Write("a.txt", "a");
  Write("b.txt", "b");
  std::filesystem::create_hard_link(Path("a.txt"), Path("hard.rtf"));
  EXPECT_TRUE(IsSameFile(Path("a.txt").c_str(), Path("a.txt").c_str()));
  EXPECT_TRUE(IsSameFile(Path("a.txt").c_str(), Path("hard.rtf").c_str()));
  EXPECT_FALSE(IsSameFile(Path("a.txt").c_str(), Path("b.txt").c_str()));
  EXPECT_FALSE(IsSameFile(Path("a.txt").c_str(), Path("missing.rtf").c_str()));
}

using ConvertFileTest = TempDir;

TEST_F(ConvertFileTest, LeavesAFileThatIsItsOwnOutputAlone) {
  Write("a.txt", "keep me");
  std::filesystem::create_hard_link(Path("a.txt"), Path("a.rtf"));
  EXPECT_TRUE(ConvertFile(Path("a.rtf").c_str()));
  EXPECT_TRUE(ConvertFile(Path("a.txt").c_str()));
  EXPECT_EQ(Read("a.txt"), "keep me");
}

TEST_F(ConvertFileTest, AnInputThatCannotBeOpenedLeavesTheDocumentOfItsNameAlone) {
  Write("gone.rtf", "my own document");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("gone.txt").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Read("gone.rtf"), "my own document");
  EXPECT_FALSE(std::filesystem::exists(Path("gone.txt")));
}

TEST_F(ConvertFileTest, AnEmptyInputGivesAnEmptyDocumentAndFails) {
  Write("empty.txt", "");
  Write("empty.rtf", "an older document");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConvertFile(Path("empty.txt").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::exists(Path("empty.rtf")));
  EXPECT_EQ(Read("empty.rtf"), "");
}

// The text's first byte decides whether a blank ends the header's last
// control word (\fs20), which a digit would extend and a blank would end.
TEST_F(ConvertFileTest, ABlankEndsTheHeaderBeforeATextStartingWithADigitOrABlank) {
  struct StartCase {
    std::string input;
    std::string afterHeader;  // the document between header and trailer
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
    EXPECT_EQ(Read("start.rtf"), Header + c.afterHeader + Trailer) << c.input;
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

  std::string expected = Header + std::string(view - 1, 'a') + Par;
  for (size_t i = 0; i < view - 2; ++i) expected += "\\'e0";
  expected += Par + Par;
  for (size_t i = 0; i < 3 * view; ++i) expected += "{\\f1\\'ab}";
  expected += Par + Trailer;

  for (size_t viewBytes : {view, 2 * view, DefaultViewBytes}) {
    ASSERT_TRUE(ConvertFile(Path("big.txt").c_str(), viewBytes)) << viewBytes;
    EXPECT_TRUE(Read("big.rtf") == expected) << "view of " << viewBytes << " bytes";
  }
}

}  // namespace
