// The POSIX stand-ins for the Win32 calls: what the callers rely on.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "convert/mapped_file.h"
#include "convert/output.h"
#include "platform/platform.h"
#include "tests/temp_dir.h"

namespace {

using Win32Posix = TempDir;

TEST_F(Win32Posix, SearchListsMatchesInByteOrderAndMarksDirectories) {
  Write("b.txt", "b");
  Write("a.txt", "a");
  Write("B.txt", "B");
  Write("c.dat", "c");
  std::filesystem::create_directory(Path("d.txt"));
  std::filesystem::create_directory_symlink("d.txt", Path("e.txt"));
  std::vector<std::string> names;
  std::vector<bool> directories;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(Path("*.txt").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    names.push_back(data.cFileName);
    directories.push_back((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (FindNextFileA(search, &data));
  EXPECT_TRUE(FindClose(search));
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a.txt", "b.txt", "d.txt", "e.txt"}));
  EXPECT_EQ(directories, (std::vector<bool>{false, false, false, true, true}));
}

TEST_F(Win32Posix, SearchIncludesDotEntriesAndFailsWhenNothingMatches) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(Path(".*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, ".");
  ASSERT_TRUE(FindNextFileA(search, &data));
  EXPECT_STREQ(data.cFileName, "..");
  EXPECT_FALSE(FindNextFileA(search, &data));
  FindClose(search);
  // Each way of finding nothing says so: none match, no such directory, a
  // file where the directory should be.
  Write("file.txt", "f");
  const std::pair<const char*, int> Nothing[] = {
      {"*.none", ENOENT}, {"missing/*", ENOENT}, {"file.txt/*", ENOTDIR}};
  for (const auto& [pattern, code] : Nothing) {
    EXPECT_EQ(FindFirstFileA(Path(pattern).c_str(), &data), INVALID_HANDLE_VALUE) << pattern;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(code)) << pattern;
    EXPECT_TRUE(MeansNothingFound(GetLastError())) << pattern;
  }
  EXPECT_FALSE(MeansNothingFound(EACCES));
}

TEST_F(Win32Posix, MappingRefusesAnEmptyFileAndFailuresLeaveErrnoAlone) {
  Write("empty.txt", "");
  HANDLE file = CreateFileA(Path("empty.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  errno = 0;
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(errno, 0);
  EXPECT_TRUE(CloseHandle(file));

  EXPECT_EQ(CreateFileA(Path("missing.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
  EXPECT_EQ(errno, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("missing.txt")));  // opening never creates
}

TEST_F(Win32Posix, ViewsMapTheFileFromAnOffset) {
  std::string bytes(3 * 65536, 'a');
  bytes[65536] = 'b';
  bytes.back() = 'z';
  Write("views.txt", bytes);
  HANDLE file = CreateFileA(Path("views.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(file, &high), bytes.size());
  EXPECT_EQ(high, 0u);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_TRUE(CloseHandle(file));  // the mapping outlives the file handle
  const char* second = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 0));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[0], 'b');
  EXPECT_EQ(second[2 * 65536 - 1], 'z');
  EXPECT_TRUE(UnmapViewOfFile(second));
  EXPECT_FALSE(UnmapViewOfFile(second));
  EXPECT_TRUE(CloseHandle(mapping));
}

struct Touch {
  const volatile char* view;
  size_t length;
  size_t sum;
};

void TouchEveryPage(void* context) {
  Touch* touch = static_cast<Touch*>(context);
  for (size_t at = 0; at < touch->length; at += 4096) touch->sum += touch->view[at];
}

bool Guarded(Touch* touch) {
  return RunGuardingMappedReads(const_cast<const char*>(touch->view), touch->length,
                                TouchEveryPage, touch);
}

// A file of 1 MiB mapped whole, which a test may shrink under the view.
class ShrinkingFile : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    Write("shrinks.txt", std::string(1 << 20, 'a'));
    file_ = CreateFileA(Path("shrinks.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping_, nullptr);
    view_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(UnmapViewOfFile(view_));
    EXPECT_TRUE(CloseHandle(mapping_));
    EXPECT_TRUE(CloseHandle(file_));
    TempDir::TearDown();
  }
  void Shrink() { std::filesystem::resize_file(Path("shrinks.txt"), 0); }  // as another program might

  HANDLE file_ = nullptr;
  HANDLE mapping_ = nullptr;
  const char* view_ = nullptr;
};

using GuardTest = ShrinkingFile;

TEST_F(GuardTest, AFileShrunkUnderTheGuardedViewEndsTheWorkNotTheProgram) {
  Touch whole = {view_, 1 << 20, 0};
  EXPECT_TRUE(Guarded(&whole));
  EXPECT_EQ(whole.sum, static_cast<size_t>('a') * 256);

  Shrink();
  Touch shrunk = {view_, 1 << 20, 0};
  EXPECT_FALSE(Guarded(&shrunk));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
  // The guard is gone afterwards, and a second guarded run works as well.
  EXPECT_FALSE(Guarded(&shrunk));
}

// The reads the guard does not answer for: they end the program by SIGBUS,
// exactly as they would without a guard.
void ReadOutsideTheGuardedHalf(const char* view) {
  Touch firstHalf = {view, 1 << 19, 0};
  RunGuardingMappedReads(view, 1 << 19, [](void* context) {
    Touch* half = static_cast<Touch*>(context);
    half->sum += half->view[1 << 19];  // the other half of the mapping
  }, &firstHalf);
}

void SendBusErrorWhileGuarded(const char* view) {
  Touch whole = {view, 1 << 20, 0};
  RunGuardingMappedReads(view, 1 << 20, [](void*) { raise(SIGBUS); }, &whole);
}

TEST_F(GuardTest, FaultsOutsideTheViewAndSentSignalsKeepTheirCourse) {
  Shrink();
  EXPECT_EXIT(ReadOutsideTheGuardedHalf(view_), testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(SendBusErrorWhileGuarded(view_), testing::KilledBySignal(SIGBUS), "");
}

// Swaps in system calls that fail, for one test.
class FailingCalls {
 public:
  FailingCalls() : saved_(posixSystemCalls) {}
  ~FailingCalls() { posixSystemCalls = saved_; }

 private:
  PosixSystemCalls saved_;
};

std::vector<int> closedDescriptors;

// What a FUSE or NFS flush can do: the descriptor is gone, yet close fails.
int CloseThenFail(int fd) {
  closedDescriptors.push_back(fd);
  close(fd);
  errno = EIO;
  return -1;
}

int statCalls = 0;
int FirstStatFails(int fd, struct stat* info) {
  if (statCalls++ == 0) {
    errno = EIO;
    return -1;
  }
  return fstat(fd, info);
}

TEST_F(Win32Posix, AFailedCloseStillReleasesEachHandleExactlyOnce) {
  Write("in.txt", "text");
  FailingCalls failing;
  closedDescriptors.clear();
  posixSystemCalls.closeDescriptor = CloseThenFail;
  std::string printed;
  {
    MappedFile input;
    ASSERT_TRUE(input.Open(Path("in.txt").c_str()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(input.Close());  // mapping and file: both fail, both go
    EXPECT_TRUE(input.Close());   // nothing is left to release
    printed = testing::internal::GetCapturedStderr();
  }  // nor in the destructor
  ASSERT_EQ(closedDescriptors.size(), 2u);
  EXPECT_NE(closedDescriptors[0], closedDescriptors[1]);
  std::string line = std::string(strerror(EIO)) + "\n: ";
  size_t first = printed.find(line);
  ASSERT_NE(first, std::string::npos) << printed;
  EXPECT_NE(printed.find(line, first + 1), std::string::npos) << printed;
}

TEST_F(Win32Posix, AFileWhoseSizeCannotBeReadFailsToOpen) {
  Write("in.txt", "text");
  FailingCalls failing;
  statCalls = 0;
  posixSystemCalls.statDescriptor = FirstStatFails;
  MappedFile input;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(input.Open(Path("in.txt").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(strerror(EIO), 0), 0u);

  statCalls = 0;
  HANDLE file = CreateFileA(Path("in.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
  EXPECT_TRUE(CloseHandle(file));
}

std::string Reported(DWORD code) {
  testing::internal::CaptureStderr();
  errno = 0;
  ReportError(code);
  return testing::internal::GetCapturedStderr();
}

TEST(ReportError, PrintsTheSystemTextThenTheErrnoDescription) {
  EXPECT_EQ(Reported(ENOENT), std::string(strerror(ENOENT)) + "\n: " + strerror(0) + "\n");
}

TEST(ReportError, NamesACodeTheSystemHasNoTextFor) {
  EXPECT_EQ(Reported(0x10000000), "system error 268435456: " + std::string(strerror(0)) + "\n");
}

}  // namespace
