// The catalogue: every sentence in English and in Russian (UTF-8), and the
// filling of their places.
#include "convert/messages.h"

#include <stddef.h>

namespace {

// One row of the catalogue. Both texts of a row must number their places alike, since the caller
// passes one list of arguments without knowing which language will be spoken. The number, not the
// position, picks the argument, so a translation may put {2} before {1} where its grammar asks for
// it.
struct Entry {
  Message message;
  // Both texts are literals that live as long as the program, so a row owns nothing and is never
  // freed.
  const char* english;
  const char* russian;
};

// In the order of Message: a static_assert below holds each in its row.
constexpr Entry Catalogue[] = {
    {Message::kPatternTooLong, "pattern longer than {1} bytes, not searched",
     "шаблон длиннее {1} байт, поиск не выполнен"},
    {Message::kNotSearchedLinkOfAnotherUser, "not searched: a link made by another user leads there",
     "не просмотрен: туда ведёт ссылка другого пользователя"},
    {Message::kNameTooLong, "name longer than {1} bytes, not converted",
     "имя длиннее {1} байт, файл не преобразован"},
    {Message::kDocumentNameTooLong, "the document's name would be longer than {1} bytes, not converted",
     "имя документа было бы длиннее {1} байт, файл не преобразован"},
    {Message::kNotARegularFile, "not a regular file, not converted", "это не обычный файл, он не преобразован"},
    {Message::kTextLinkOfAnotherUser, "not converted: a link made by another user, to a file not theirs",
     "не преобразован: это ссылка другого пользователя на чужой ему файл"},
    {Message::kIsItsOwnDocument, "not converted: its document {1} is this same file",
     "не преобразован: его документ {1} и есть этот файл"},
    {Message::kEmptyText, "the file is empty; so is its document", "файл пуст, и его документ пуст"},
    {Message::kShrankNotConverted, "the file shrank while it was read; not converted",
     "файл стал короче, пока его читали; он не преобразован"},
    {Message::kShrankIncomplete, "the file shrank while it was read; the document is incomplete",
     "файл стал короче, пока его читали; документ неполон"},
    {Message::kWrittenForAnother, "not converted: its document {1} was written for {2} in this run",
     "не преобразован: его документ {1} уже записан в этом запуске для {2}"},
    {Message::kFailed, "{1}", "{1}"},
    {Message::kFailedNotConverted, "{1}; not converted", "{1}; файл не преобразован"},
    {Message::kFailedIncomplete, "{1}; the document is incomplete", "{1}; документ неполон"},
    {Message::kFailedNoDocument, "{1}; no document is made", "{1}; документ не создан"},
    {Message::kFailedEarlierKept, "{1}; the earlier document is kept", "{1}; прежний документ сохранён"},
    {Message::kFailedMayBeIncomplete, "{1}; the document may be incomplete", "{1}; документ может быть неполон"},
    {Message::kCannotWriteDocument, "cannot write the document: {1}", "не удалось записать документ: {1}"},
    {Message::kCannotRemoveEmptyFile, "cannot remove the empty file made for it: {1}",
     "не удалось удалить пустой файл, созданный для него: {1}"},
    {Message::kNotReplacedUnreadable, "not replaced, it cannot be read: {1}, so {2} is not converted",
     "не заменён, его нельзя прочитать: {1}; поэтому {2} не преобразован"},
    {Message::kNotReplacedNotOurs, "not replaced: not a document made by scrivel, so {1} is not converted",
     "не заменён: это не документ, созданный scrivel; поэтому {1} не преобразован"},
    {Message::kNotReplacedLinkOfAnotherUser, "not replaced: a link made by another user, so {1} is not converted",
     "не заменён: это ссылка другого пользователя; поэтому {1} не преобразован"},
    {Message::kNotReplacedLinkToNothing, "not replaced: a link to nothing, so {1} is not converted",
     "не заменён: это ссылка в никуда; поэтому {1} не преобразован"},
    {Message::kNotWrittenPipeOfAnotherUser,
     "not written: a pipe of another user, who may not read the text, so {1} is not converted",
     "не записан: это канал другого пользователя, которому нельзя читать текст; поэтому {1} не преобразован"},
    {Message::kNotReplacedOthersCouldRead, "not replaced, others could read the text: {1}, so {2} is not converted",
     "не заменён, иначе текст могли бы прочитать другие: {1}; поэтому {2} не преобразован"},
    {Message::kInterruptedIncomplete, "interrupted; the document is incomplete", "прервано; документ неполон"},
    {Message::kInterruptedNoDocument, "interrupted; no document is made", "прервано; документ не создан"},
    {Message::kInterruptedEarlierKept, "interrupted; the earlier document is kept", "прервано; прежний документ сохранён"},
    {Message::kPipeStalledIncomplete,
     "its reader, another user, has taken nothing for {1} seconds; the document is incomplete",
     "читающий из канала, другой пользователь, ничего не взял за {1} с; документ неполон"},
    {Message::kPipeStalledNoDocument,
     "its reader, another user, has taken nothing for {1} seconds; no document is made",
     "читающий из канала, другой пользователь, ничего не взял за {1} с; документ не создан"},
    {Message::kNoticeUtf8, "UTF-8 text, not Windows-1251; converted as Windows-1251 all the same",
     "текст в UTF-8, а не в Windows-1251; всё же преобразован как Windows-1251"},
    {Message::kNoticeUtf16, "UTF-16 text, not Windows-1251; converted as Windows-1251 all the same",
     "текст в UTF-16, а не в Windows-1251; всё же преобразован как Windows-1251"},
    {Message::kNoticeDos866,
     "DOS text in code page 866, it seems, not Windows-1251; converted as Windows-1251 all the same",
     "похоже, это текст DOS в кодовой странице 866, а не в Windows-1251; всё же преобразован как Windows-1251"},
    {Message::kNoticeKoi8r, "KOI8-R text, it seems, not Windows-1251; converted as Windows-1251 all the same",
     "похоже, это текст в KOI8-R, а не в Windows-1251; всё же преобразован как Windows-1251"},
    {Message::kNoticeBinary, "not text (a zero byte among its first 8000); converted all the same",
     "это не текст (нулевой байт среди первых 8000); всё же преобразован"},
    {Message::kPressAKey, "Press a key to close this window.", "Нажмите любую клавишу, чтобы закрыть это окно."},
    {Message::kSystemErrorNumber, "system error {1}", "системная ошибка {1}"},
};

// Evaluated while compiling. Sentence uses a message's value directly as an index, so a row out of
// place would print another message's words, and a row too few would be read past the end of the
// table.
constexpr bool InOrder() {
  for (size_t i = 0; i < sizeof Catalogue / sizeof Catalogue[0]; ++i) {
    // Row 0 must hold the message of value 0, row 1 that of value 1, and so on; a row swapped,
    // doubled or left out in the middle stops here.
    if (static_cast<size_t>(Catalogue[i].message) != i) return false;
  }
  // The loop alone would pass a table whose last rows are missing, as those it has are still in
  // place. The count settles that: with a last value of 9 there must be 10 rows. It is measured
  // against kSystemErrorNumber, so a new message goes before that one in the enum, with its row at
  // the same position here.
  return static_cast<size_t>(Message::kSystemErrorNumber) + 1 == sizeof Catalogue / sizeof Catalogue[0];
}
static_assert(InOrder(), "the catalogue holds every message, in the order of Message");

// Shared by the whole process and read anew at each call of Sentence. It has no lock, so it is to
// be set before another thread may be building sentences.
Language spoken = Language::kEnglish;

}  // namespace

// Affects only sentences built afterwards; those already returned keep their language.
void SpeakLanguage(Language language) { spoken = language; }

// Copies the chosen text byte by byte, putting arguments in at their places. For kPatternTooLong
// with the one argument "255" it gives "pattern longer than 255 bytes, not searched". Arguments no
// place names are ignored.
std::string Sentence(Message message, std::initializer_list<std::string> args) {
  const Entry& entry = Catalogue[static_cast<size_t>(message)];
  // The sentence in the character set lines go out in; what fills its
  // places (names, the system's texts) is in it already.
  const std::string text = InUserCharset(spoken == Language::kRussian ? entry.russian : entry.english);
  std::string sentence;
  for (const char* at = text.c_str(); *at != '\0'; ++at) {
    // A place is exactly three bytes, {1} to {9}; any other brace is copied as it is. The tests
    // run left to right and stop at the first that fails, so a brace at the very end meets the
    // closing zero in at[1] and at[2] is not read.
    if (at[0] == '{' && at[1] >= '1' && at[1] <= '9' && at[2] == '}') {
      // Places count from 1 and arguments from 0: {2} takes the argument at index 1.
      size_t place = static_cast<size_t>(at[1] - '1');
      // A place without an argument vanishes from the sentence. What is put in is not scanned
      // again, so a file named "{2}.txt" comes out under its own name.
      if (place < args.size()) sentence += *(args.begin() + place);
      // Two bytes here and one by the loop's own step pass the three of the place.
      at += 2;
      continue;
    }
    sentence += *at;
  }
  return sentence;
}
