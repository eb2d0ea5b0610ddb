// The user's language on Windows: the user interface language, which the
// system's own texts follow.
#include "platform/language.h"
#include "platform/win32/win32_files.h"

Language SetUpUserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN ? Language::kRussian : Language::kEnglish;
}

// Lines are handed on in UTF-8, as names are: the console shows them in
// Unicode, and a pipe or a file gets them in the ANSI code page (see
// WriteErrorText).
std::string InUserCharset(const std::string& text) { return text; }
