// The catalogue of sentences: each in both languages with the same places,
// filled in order, and the lines they make.
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "convert/messages.h"
#include "convert/report.h"

namespace {

// Speaks `language` for one test.
class Speaking {
 public:
  explicit Speaking(Language language) { SpeakLanguage(language); }
  ~Speaking() { SpeakLanguage(Language::kEnglish); }
};

std::set<std::string> PlacesIn(const std::string& sentence) {
  std::set<std::string> places;
  std::regex place("\\{[1-9]\\}");
  for (auto at = std::sregex_iterator(sentence.begin(), sentence.end(), place); at != std::sregex_iterator(); ++at) {
    places.insert(at->str());
  }
  return places;
}

TEST(Messages, EachHasTheSamePlacesInBothLanguagesAndRussianIsRussian) {
  for (int m = 0; m <= static_cast<int>(Message::kSystemErrorNumber); ++m) {
    Message message = static_cast<Message>(m);
    // Unfilled, a place reads as nothing: filled with its own name it shows.
    const std::initializer_list<std::string> names = {"{1}", "{2}", "{3}"};
    std::string english, russian;
    {
      Speaking speaking(Language::kEnglish);
      english = Sentence(message, names);
    }
    {
      Speaking speaking(Language::kRussian);
      russian = Sentence(message, names);
    }
    EXPECT_EQ(PlacesIn(english), PlacesIn(russian)) << english << " / " << russian;
    // A Russian sentence is Russian words, a place or a name aside: no
    // English word of three letters or more but scrivel's name and the
    // encodings'.
    std::string words = std::regex_replace(russian, std::regex("scrivel|UTF-8|UTF-16|Windows-1251|DOS|KOI8-R"), "");
    EXPECT_FALSE(std::regex_search(words, std::regex("[A-Za-z]{3}"))) << russian;
    if (message != Message::kFailed) {
      EXPECT_NE(english, russian);
    }
  }
}

TEST(Messages, PlacesAreFilledInOrderWhereverTheSentencePutsThem) {
  Speaking speaking(Language::kEnglish);
  EXPECT_EQ(Sentence(Message::kWrittenForAnother, {"a.rtf", "a.md"}),
            "not converted: its document a.rtf was written for a.md in this run");
  SpeakLanguage(Language::kRussian);
  EXPECT_EQ(Sentence(Message::kWrittenForAnother, {"a.rtf", "a.md"}),
            "не преобразован: его документ a.rtf уже записан в этом запуске для a.md");
}

TEST(Report, PrintsOneLineNamingTheFile) {
  testing::internal::CaptureStderr();
  Report("docs/a.txt", Message::kEmptyText);
  ReportFailure("docs/b.rtf", Failure::System(5), Outcome::kEarlierKept);
  ReportFailure("docs/c.rtf", Failure::Refused(Failure::kPipeStalled), Outcome::kIncomplete);
  ReportFailure("docs/d.rtf", Failure::System(0x10000000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: docs/a.txt: the file is empty; so is its document\n"
            "scrivel: docs/b.rtf: " + SystemText(5) + "; the earlier document is kept\n"
            "scrivel: docs/c.rtf: its reader, another user, has taken nothing for 10 seconds; the document is incomplete\n"
            "scrivel: docs/d.rtf: system error 268435456\n");
}

TEST(Report, TellsAFailureInTheLanguageSpoken) {
  Speaking speaking(Language::kRussian);
  EXPECT_EQ(Sentence(Message::kFailedNoDocument, {FailureText(Failure::System(0x10000000))}),
            "системная ошибка 268435456; документ не создан");
}

}  // namespace
