// Every line scrivel prints but the usage screen, as whole sentences in
// English and in Russian, from one catalogue (messages.cc). A sentence has
// places, {1}, {2} and on, for the names, numbers and system texts it
// tells of, which a translation may put in another order.
#ifndef SCRIVEL_CONVERT_MESSAGES_H_
#define SCRIVEL_CONVERT_MESSAGES_H_

#include <stdint.h>

#include <initializer_list>
#include <string>

#include "platform/language.h"

enum class Message : uint8_t {
  // The pattern and the names it finds.
  kPatternTooLong,       // {1}: the most bytes a path may take
  kNotSearchedLinkOfAnotherUser,
  kNameTooLong,          // {1}: the same
  kDocumentNameTooLong,  // {1}: the same
  // The text.
  kNotARegularFile,
  kTextLinkOfAnotherUser,
  kIsItsOwnDocument,  // {1}: the document
  kEmptyText,
  kShrankNotConverted,
  kShrankIncomplete,
  kWrittenForAnother,  // {1}: the document, {2}: the input it was written for
  // A failure of the system, {1} its text, and what became of the document.
  kFailed,
  kFailedNotConverted,
  kFailedIncomplete,
  kFailedNoDocument,
  kFailedEarlierKept,
  kFailedMayBeIncomplete,
  kCannotWriteDocument,
  kCannotRemoveEmptyFile,
  // What is at the document's name; {1}: the input not converted.
  kNotReplacedUnreadable,  // {1}: the system's text, {2}: the input
  kNotReplacedNotOurs,
  kNotReplacedLinkOfAnotherUser,
  kNotReplacedLinkToNothing,
  kNotWrittenPipeOfAnotherUser,
  kNotReplacedOthersCouldRead,  // {1}: the system's text, {2}: the input
  // A write cut short.
  kInterruptedIncomplete,
  kInterruptedNoDocument,
  kInterruptedEarlierKept,
  kPipeStalledIncomplete,  // {1}: seconds
  kPipeStalledNoDocument,  // {1}: seconds
  // Notices of texts plainly not Windows-1251.
  kNoticeUtf8,
  kNoticeUtf16,
  kNoticeDos866,
  kNoticeKoi8r,
  kNoticeBinary,
  // The console window made for a run.
  kPressAKey,
  // A code the system has no text for; {1}: the code.
  kSystemErrorNumber,
};

// Makes every sentence from now on one of `language`.
void SpeakLanguage(Language language);

// The sentence of `message` in the language spoken and in the character set
// lines go out in (see InUserCharset), with its places filled by `args` in
// order.
std::string Sentence(Message message, std::initializer_list<std::string> args = {});

#endif  // SCRIVEL_CONVERT_MESSAGES_H_
