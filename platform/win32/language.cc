// The user's language on Windows: the user interface language, which the
// system's own texts follow.
#include "platform/language.h"
#include "platform/win32/win32_files.h"

Language SetUpUserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN ? Language::kRussian : Language::kEnglish;
}

std::string InUserCharset(const std::string& text) {
  // Lines go out in the ANSI code page, as names and the system's texts do.
  int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring unicode(static_cast<size_t>(wide > 0 ? wide : 0), L'\0');
  if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &unicode[0], wide);
  int bytes = WideCharToMultiByte(CP_ACP, 0, unicode.data(), wide, nullptr, 0, "?", nullptr);
  std::string ansi(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, unicode.data(), wide, &ansi[0], bytes, "?", nullptr);
  return ansi;
}
