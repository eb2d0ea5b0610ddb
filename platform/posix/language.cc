// The user's language on POSIX: the locale of messages, and its character
// set.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/language.h"

namespace {

// The locale's character set, where it is not UTF-8; empty where it is.
std::string& Charset() {
  static std::string charset;
  return charset;
}

// `text` in the character set `charset`; false where it cannot be written
// there.
bool Recode(const std::string& text, const std::string& charset, std::string* recoded) {
  iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> out(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* at = out.data();
  size_t outLeft = out.size();
  bool whole = iconv(converter, &in, &inLeft, &at, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(converter);
  if (whole) recoded->assign(out.data(), static_cast<size_t>(at - out.data()));
  return whole;
}

// English, the system's own texts too: a line is in one language, and
// scrivel speaks no other than these two.
Language English() {
  setlocale(LC_MESSAGES, "C");
  return Language::kEnglish;
}

}  // namespace

Language SetUpUserLanguage() {
  if (setlocale(LC_ALL, "") == nullptr) return Language::kEnglish;  // a locale the system lacks
  unsetenv("LANGUAGE");
  const char* messages = setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || strncmp(messages, "ru", 2) != 0) return English();
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && strcmp(codeset, "UTF-8") != 0) {
    // Where the locale's character set has no Cyrillic, the user reads none.
    std::string recoded;
    if (!Recode("ё", codeset, &recoded)) return English();
    Charset() = codeset;
  }
  return Language::kRussian;
}

std::string InUserCharset(const std::string& text) {
  std::string recoded;
  if (Charset().empty() || !Recode(text, Charset(), &recoded)) return text;
  return recoded;
}
