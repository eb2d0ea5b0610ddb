// scrivel's platform interface on Windows, against the real system: the
// guard around reads of a mapped view (a fault inside the view ends the
// work; every other exception goes on to the program's other handlers
// untouched), and the system's texts.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/text_file.h"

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

}  // namespace
