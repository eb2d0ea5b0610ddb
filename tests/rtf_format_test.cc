// The fragment table, header and trailer against the document format written
// out by hand, and the body rule on inputs chosen to break it.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/rtf_format.h"
#include "convert/translators/translators.h"
#include "tests/expected_fragments.h"

namespace {

TEST(FragmentTable, EveryEntryIsTheDocumentedFragment) {
  for (int byte = 0; byte < 256; ++byte) {
    const Fragment& fragment = FragmentTable[byte];
    std::string expected = ExpectedFragments[byte];
    ASSERT_LT(fragment.length, sizeof fragment.text) << "byte " << byte;
    EXPECT_EQ(std::string(fragment.text, fragment.length), expected) << "byte " << byte;
    EXPECT_EQ(fragment.text[fragment.length], '\0') << "byte " << byte;
  }
}

TEST(FragmentTable, HeaderAndTrailerAreTheDocumentedBytes) {
  ASSERT_EQ(ExpectedHeader.size(), 177u);
  EXPECT_EQ(std::string(RtfHeader, RtfHeaderLength), ExpectedHeader);
  EXPECT_EQ(RtfHeader[RtfHeaderLength], '\0');
  ASSERT_EQ(ExpectedPageSetup.size(), 30u);
  EXPECT_EQ(std::string(RtfPageSetup, RtfPageSetupLength), ExpectedPageSetup);
  // Written with its terminating zero.
  EXPECT_EQ(std::string(RtfTrailer, RtfTrailerLength + 1), ExpectedTrailer);
}

std::string Translate(const std::string& input, bool* afterCR) {
  std::string out(input.size() * sizeof(Fragment), '\0');
  size_t produced = TranslateBody(reinterpret_cast<const unsigned char*>(input.data()),
                                  input.size(), afterCR, &out[0]);
  out.resize(produced);
  return out;
}

struct BodyCase {
  std::string input;
  std::string body;
};

const BodyCase BodyCases[] = {
    {"", ""},
    {"x\r\ny", "x\\par\r\ny"},
    {"a\nb", "a\\par\r\nb"},
    {"\r\n\r\n", "\\par\r\n\\par\r\n"},
    {"\n\r", "\\par\r\n\\par\r\n"},
    {"\r\r\n", "\\par\r\n\\par\r\n"},
    {"\r\n\n", "\\par\r\n\\par\r\n"},
    {"\n", "\\par\r\n"},
    {"\r", "\\par\r\n"},
    {std::string("a\0b", 3), "a\\'00b"},
    {"\tA", "\\tab A"},
    {"\\{}\x7f", "\\\\\\{\\}\x7f"},
    {"\x0b\x0c", "\\line \\page "},
    {"\x88\x98", "\\'88\\u152?"},
    {"\xff\xc0", "\\'ff\\'c0"},
    // A Western-font fragment is closed off; the letters after it are plain escapes.
    {"\xab\xcf\xf0\xe8\xe2\xe5\xf2\xbb", "{\\f1\\'ab}\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2{\\f1\\'bb}"},
    {"\x93\x94\x96\x97\xb9", "\\ldblquote \\rdblquote \\endash \\emdash {\\f1\\u8470?}"},
};

TEST(TranslateBody, FollowsTheBodyRule) {
  for (const BodyCase& c : BodyCases) {
    bool afterCR = false;
    EXPECT_EQ(Translate(c.input, &afterCR), c.body) << "input of " << c.input.size() << " bytes";
  }
}

TEST(TranslateBody, GivesTheSameBodyWhenTheInputComesInPieces) {
  for (const BodyCase& c : BodyCases) {
    for (size_t split = 0; split <= c.input.size(); ++split) {
      bool afterCR = false;
      std::string body = Translate(c.input.substr(0, split), &afterCR);
      body += Translate(c.input.substr(split), &afterCR);
      EXPECT_EQ(body, c.body) << "split at " << split;
    }
  }
}

TEST(TranslateBody, ReportsWhetherTheLastByteWasCR) {
  bool afterCR = false;
  Translate("a\r", &afterCR);
  EXPECT_TRUE(afterCR);
  Translate("\n", &afterCR);  // the LF of the pair: folded, and it ends the pair
  EXPECT_FALSE(afterCR);
  EXPECT_EQ(Translate("\n", &afterCR), "\\par\r\n");
}

// Inputs that stress the fast paths: runs of bytes that stand for
// themselves broken at every offset by a byte that does not, CR LF pairs at
// every position of an eight-byte block, and the plain bytes the quick test
// leaves out.
std::vector<std::string> AdversarialInputs() {
  std::vector<std::string> inputs;
  const std::string breakers[] = {"\r\n", "\r", "\n", "\n\r", "\r\r\n", "\\", "{", "}",
                                  "|",    "~",  "\x7f", "\x1f", "\x20", "\xe0", "\xab", "\x91",
                                  std::string(1, '\0')};
  for (const std::string& breaker : breakers) {
    for (size_t at = 0; at < 20; ++at) {
      std::string input(40, 'a');
      input.insert(at, breaker);
      inputs.push_back(input);
    }
  }
  return inputs;
}

TEST(TranslateBody, EqualsThePlainTranslationOnAdversarialInputs) {
  for (const std::string& input : AdversarialInputs()) {
    bool afterCR = false;
    EXPECT_EQ(Translate(input, &afterCR), ReferenceBody(input)) << testing::PrintToString(input);
  }
}

TEST(TranslateBody, EqualsThePlainTranslationOnRandomInputsInRandomPieces) {
  std::mt19937 random(1251);
  // Mostly text-like bytes, so the runs the fast path takes come up often.
  const std::string alphabet = "abc xyz.,\r\n\t\\{}|~\xe0\xe1\xab\xbb\x97";
  for (int round = 0; round < 2000; ++round) {
    std::string input(random() % 200, '\0');
    for (char& c : input) {
      c = (random() % 4 == 0) ? static_cast<char>(random() % 256)
                              : alphabet[random() % alphabet.size()];
    }
    bool afterCR = false;
    std::string body;
    for (size_t at = 0; at < input.size();) {
      size_t piece = 1 + random() % 40;
      body += Translate(input.substr(at, piece), &afterCR);
      at += piece;
    }
    ASSERT_EQ(body, ReferenceBody(input)) << testing::PrintToString(input);
  }
}

}  // namespace
