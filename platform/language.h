// The language the user reads, as each system tells it, and the character
// set the user's terminal takes.
#ifndef SCRIVEL_PLATFORM_LANGUAGE_H_
#define SCRIVEL_PLATFORM_LANGUAGE_H_

#include <string>

enum class Language { kEnglish, kRussian };

// Sets the program up in the user's language, once, at its start, and
// tells which it is: Russian where the system says the user reads Russian,
// English otherwise. From then on the system's own texts (SystemText) come
// in that language too, so that a line is in one language. POSIX: as every
// program does, setlocale(LC_ALL, ""): LC_ALL over LC_MESSAGES over LANG,
// Russian where the locale of messages is ru; GNU's LANGUAGE list, which
// would give the system's texts another language, is set aside. Windows:
// the user interface language, which the system's texts follow.
Language SetUpUserLanguage();

// Text in UTF-8, as standard error is to take it (see WriteErrorText):
// POSIX: in the locale's character set; Windows: as it is, UTF-8.
std::string InUserCharset(const std::string& text);

#endif  // SCRIVEL_PLATFORM_LANGUAGE_H_
