// scrivel's platform interface on Windows, against the real system: the
// guard around reads of a mapped view (a fault inside the view ends the
// work; every other exception goes on to the program's other handlers
// untouched), the system's texts, names between UTF-8 and UTF-16, and the
// command line split into arguments.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "platform/win32/win32_files.h"

namespace {

// Address space reserved but never committed: every read of it faults, as
// the pages of a view on a lost network share do.
class Unreadable {
 public:
  Unreadable() : bytes(static_cast<char*>(VirtualAlloc(nullptr, Size, MEM_RESERVE, PAGE_NOACCESS))) {}
  ~Unreadable() { VirtualFree(bytes, 0, MEM_RELEASE); }
  static constexpr size_t Size = 1 << 16;
  char* const bytes;
};

struct Read {
  const volatile char* at;
  int sum;
};

void ReadOneByte(void* context) {
  Read* read = static_cast<Read*>(context);
  read->sum += read->at[0];
}

// A handler of the program's own, behind the guard's: it counts what
// reaches it and makes the faulting read good by committing the page.
int reachedOthers = 0;
DWORD lastCodeSeen = 0;

LONG CALLBACK OtherHandler(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  ++reachedOthers;
  lastCodeSeen = record->ExceptionCode;
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    void* page = reinterpret_cast<void*>(record->ExceptionInformation[1]);
    if (VirtualAlloc(page, 1, MEM_COMMIT, PAGE_READONLY) == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return record->ExceptionCode == 0xE0005C01 ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

class GuardOnWindows : public testing::Test {
 protected:
  void SetUp() override {
    reachedOthers = 0;
    lastCodeSeen = 0;
    other_ = AddVectoredExceptionHandler(0, OtherHandler);
    ASSERT_NE(other_, nullptr);
    ASSERT_NE(view_.bytes, nullptr);
    ASSERT_NE(elsewhere_.bytes, nullptr);
  }
  void TearDown() override { RemoveVectoredExceptionHandler(other_); }

  Unreadable view_;
  Unreadable elsewhere_;
  void* other_ = nullptr;
};

TEST_F(GuardOnWindows, AFaultInsideTheViewEndsTheWorkWithAReadFault) {
  for (size_t offset : {static_cast<size_t>(0), Unreadable::Size - 1}) {
    Read read = {view_.bytes + offset, 0};
    Failure why;
    EXPECT_FALSE(RunGuardingMappedReads(view_.bytes, Unreadable::Size, ReadOneByte, &read, &why));
    EXPECT_EQ(why.code, static_cast<uint32_t>(ERROR_READ_FAULT));
  }
  EXPECT_EQ(reachedOthers, 0);
}

TEST_F(GuardOnWindows, FaultsOutsideTheViewAndOtherExceptionsGoOnUntouched) {
  // Just past the view's end, and in memory of its own.
  Read past = {view_.bytes + Unreadable::Size / 2, 0};
  Failure why;
  EXPECT_TRUE(RunGuardingMappedReads(view_.bytes, Unreadable::Size / 2, ReadOneByte, &past, &why));
  EXPECT_EQ(lastCodeSeen, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  Read other = {elsewhere_.bytes, 0};
  EXPECT_TRUE(RunGuardingMappedReads(view_.bytes, Unreadable::Size, ReadOneByte, &other, &why));
  EXPECT_EQ(reachedOthers, 2);

  EXPECT_TRUE(RunGuardingMappedReads(view_.bytes, Unreadable::Size,
                                     [](void*) { RaiseException(0xE0005C01, 0, 0, nullptr); },
                                     nullptr, &why));
  EXPECT_EQ(lastCodeSeen, 0xE0005C01u);
  EXPECT_EQ(reachedOthers, 3);
}

TEST_F(GuardOnWindows, TheGuardIsGoneAfterwards) {
  Read read = {view_.bytes, 0};
  Failure why;
  EXPECT_FALSE(RunGuardingMappedReads(view_.bytes, Unreadable::Size, ReadOneByte, &read, &why));
  ReadOneByte(&read);  // unguarded now: the program's own handler gets it
  EXPECT_EQ(reachedOthers, 1);
}

TEST(SystemTextOnWindows, ShowsTheTextOfAMessageWithInserts) {
  // The system's text for this code has inserts ("%1", "%2"), which are
  // shown as they stand rather than failing the whole message.
  std::string printed = SystemText(ERROR_MR_MID_NOT_FOUND);
  EXPECT_EQ(printed.find("system error"), std::string::npos) << printed;
  EXPECT_NE(printed.find("%1"), std::string::npos) << printed;
}

TEST(SystemTextOnWindows, ComesInUtf8) {
  // Every byte of a text the system gives in UTF-16 is what UTF-8 makes of it.
  std::string text = SystemText(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Utf8(Utf16(text)), text);
  EXPECT_EQ(text.find("system error"), std::string::npos) << text;
}

// Every UTF-16 name comes back from UTF-8 as it was, so that a name found
// opens the file it names and no other: a lone surrogate, which an NTFS
// name may hold, included.
TEST(NamesOnWindows, EveryUtf16NameComesBackFromUtf8AsItWas) {
  const std::wstring names[] = {
      L"plain.txt",
      L"r\u00e9sum\u00e9.txt",               // é: two bytes
      L"\u0401\u043b\u043a\u0430.txt",       // Ёлка: two bytes each
      L"\u65e5\u672c\u8a9e.txt",             // 日本語: three
      L"\U0001F600 \U00010000 \U0010FFFF",   // surrogate pairs: four
      std::wstring(1, L'\xD800') + L"lone high",
      L"lone low " + std::wstring(1, L'\xDFFF'),
      std::wstring(1, L'\xDC00') + std::wstring(1, L'\xD800'),  // the wrong way round: two lone ones
      L"\uFFFD\uFFFF",
  };
  for (const std::wstring& name : names) EXPECT_TRUE(Utf16(Utf8(name)) == name) << Utf8(name);
  EXPECT_EQ(Utf8(L"r\u00e9sum\u00e9"), "r\xc3\xa9sum\xc3\xa9");
  EXPECT_EQ(Utf8(L"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8(std::wstring(1, L'\xD800')), "\xed\xa0\x80");
}

TEST(NamesOnWindows, BytesThatAreNotUtf8EachComeInAsTheReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::wstring wide;
  };
  const Case cases[] = {
      {"a\x80z", L"a\uFFFDz"},              // a continuation byte alone
      {"a\xc3", L"a\uFFFD"},                // cut short at the end
      {"\xc3z", L"\uFFFDz"},                // cut short before a letter
      {"\xc0\xaf", L"\uFFFD\uFFFD"},        // a longer spelling of '/'
      {"\xe0\x80\xaf", L"\uFFFD\uFFFD\uFFFD"},
      {"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xff", L"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_TRUE(Utf16(c.bytes) == c.wide) << c.bytes;
}

TEST(NamesOnWindows, SameNameIgnoresCaseBeyondAsciiToo) {
  EXPECT_TRUE(SameName("NOTES.RTF", "notes.rtf"));
  EXPECT_TRUE(SameName("\xc3\x89T\xc3\x89.rtf", "\xc3\xa9t\xc3\xa9.RTF"));        // ÉTÉ, été
  EXPECT_TRUE(SameName("\xd0\x81\xd0\x9b\xd0\x9a\xd0\x90", "\xd1\x91\xd0\xbb\xd0\xba\xd0\xb0"));  // ЁЛКА, ёлка
  EXPECT_FALSE(SameName("r\xc3\xa9sum\xc3\xa9.rtf", "resume.rtf"));  // no best fit
  EXPECT_FALSE(SameName("notes.rtf", "notes.rtf."));
}

TEST(NamesOnWindows, TheLongFormOfFullPaths) {
  EXPECT_TRUE(LongForm(L"C:\\texts\\") == L"\\\\?\\C:\\texts\\");
  EXPECT_TRUE(LongForm(L"\\\\server\\share\\texts\\") == L"\\\\?\\UNC\\server\\share\\texts\\");
  EXPECT_TRUE(LongForm(L"\\\\?\\C:\\texts\\") == L"\\\\?\\C:\\texts\\");
  EXPECT_TRUE(LongForm(L"\\\\.\\C:\\texts\\") == L"\\\\.\\C:\\texts\\");
}

// The rules the Microsoft C runtime documents for splitting its command
// line into argv, with the examples it gives, the program's name first.
TEST(SplitCommandLine, AsTheCRuntimeSplitsItsArgv) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> arguments;
  };
  const Case cases[] = {
      // The documented examples.
      {L"p \"a b c\" d e", {L"p", L"a b c", L"d", L"e"}},
      {L"p \"ab\\\"c\" \"\\\\\" d", {L"p", L"ab\"c", L"\\", L"d"}},
      {L"p a\\\\\\b d\"e f\"g h", {L"p", L"a\\\\\\b", L"de fg", L"h"}},
      {L"p a\\\\\\\"b c d", {L"p", L"a\\\"b", L"c", L"d"}},
      {L"p a\\\\\\\\\"b c\" d e", {L"p", L"a\\\\b c", L"d", L"e"}},
      {L"p a\"b\"\" c d", {L"p", L"ab\" c d"}},  // "" within quotes: a quote, still within
      // Blanks and tabs: any run of them between arguments, none after
      // the last; quotes make an empty argument.
      {L"p  a\t\tb \t", {L"p", L"a", L"b"}},
      {L"p \"\" x \"\"", {L"p", L"", L"x", L""}},
      {L"p", {L"p"}},
      {L"", {L""}},
      // Backslashes before no quote, at the end too, are themselves.
      {L"p C:\\My\\ a\\\\ b\\", {L"p", L"C:\\My\\", L"a\\\\", L"b\\"}},
      {L"p \\\"", {L"p", L"\""}},
      // A quote the line never closes: the rest is the last argument.
      {L"p \"a b\\\" c", {L"p", L"a b\" c"}},
      // What Explorer passes for dropped files: each path quoted where it
      // holds a blank, every character as it is.
      {L"\"C:\\Program Files\\scrivel\\scrivel.exe\" \"C:\\My Texts\\r\u00e9sum\u00e9.txt\" "
       L"C:\\\u03b1\u03b2\u03b3.txt \"D:\\\u65e5\u672c\u8a9e\\\u0151.txt\"",
       {L"C:\\Program Files\\scrivel\\scrivel.exe", L"C:\\My Texts\\r\u00e9sum\u00e9.txt",
        L"C:\\\u03b1\u03b2\u03b3.txt", L"D:\\\u65e5\u672c\u8a9e\\\u0151.txt"}},
      // The program's name is split by its quotes alone: a backslash is a
      // backslash there, before a quote too.
      {L"\"C:\\a b\\\"x\\s.exe *", {L"C:\\a b\\x\\s.exe", L"*"}},
      {L"\"p\"q r", {L"pq", L"r"}},
      {L"C:\\s.exe\\ *", {L"C:\\s.exe\\", L"*"}},
  };
  for (const Case& c : cases) EXPECT_TRUE(SplitCommandLine(c.line) == c.arguments) << Utf8(c.line, wcslen(c.line));
}

}  // namespace
