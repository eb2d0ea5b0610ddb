// The POSIX stand-ins for the Win32 calls: what the callers rely on.
#include <errno.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  EXPECT_EQ(FindFirstFileA(Path("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA(Path("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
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

TEST_F(Win32Posix, AFileShrunkUnderItsMappingEndsTheGuardedWorkNotTheProgram) {
  Write("shrinks.txt", std::string(1 << 20, 'a'));
  HANDLE file = CreateFileA(Path("shrinks.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);

  Touch whole = {static_cast<const char*>(view), 1 << 20, 0};
  EXPECT_TRUE(RunGuardingMappedReads(TouchEveryPage, &whole));
  EXPECT_EQ(whole.sum, static_cast<size_t>('a') * 256);

  std::filesystem::resize_file(Path("shrinks.txt"), 0);  // as another program might
  Touch shrunk = {static_cast<const char*>(view), 1 << 20, 0};
  EXPECT_FALSE(RunGuardingMappedReads(TouchEveryPage, &shrunk));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
  // The guard is gone afterwards, and a second guarded run works as well.
  EXPECT_FALSE(RunGuardingMappedReads(TouchEveryPage, &shrunk));

  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(mapping));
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
