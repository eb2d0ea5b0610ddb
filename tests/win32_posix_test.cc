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
#include "convert/report.h"
#include "platform/platform.h"
#include "tests/failing_calls.h"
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

HANDLE OpenAlways(const std::string& path, HANDLE templateFile = nullptr) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, templateFile);
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Sets the umask for one test.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }

 private:
  mode_t saved_;
};

TEST_F(Win32Posix, OpenAlwaysTellsAnExistingFileAndANewOneTakesTheTemplatesRights) {
  struct RightsCase {
    mode_t templateMode;  // 0: no template
    mode_t mask;
    mode_t created;
  };
  const RightsCase cases[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0644, 077, 0600}, {0755, 022, 0644},
      {0, 022, 0644},    {0, 077, 0600},
  };
  Write("model.txt", "m");
  for (const RightsCase& c : cases) {
    Umask mask(c.mask);
    ASSERT_EQ(chmod(Path("model.txt").c_str(), c.templateMode ? c.templateMode : 0600), 0);
    HANDLE model = CreateFileA(Path("model.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::filesystem::remove(Path("new.rtf"));
    HANDLE created = OpenAlways(Path("new.rtf"), c.templateMode ? model : nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_EQ(ModeOf(Path("new.rtf")), c.created) << std::oct << c.templateMode << " " << c.mask;
    EXPECT_TRUE(CloseHandle(created));
    EXPECT_TRUE(CloseHandle(model));
  }
  // An existing file is opened as it is, rights and bytes.
  Write("old.rtf", "old bytes");
  ASSERT_EQ(chmod(Path("old.rtf").c_str(), 0604), 0);
  HANDLE old = OpenAlways(Path("old.rtf"));
  ASSERT_NE(old, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(old));
  EXPECT_EQ(Read("old.rtf"), "old bytes");
  EXPECT_EQ(ModeOf(Path("old.rtf")), 0604u);
}

// Opening for writing follows only the running user's own links, and only
// to a file that is there: what another user leaves at a document's name
// must not choose where the text goes, and nothing is made through a link.
TEST_F(Win32Posix, WritingFollowsOnlyOwnLinksToFilesThatAreThere) {
  bool root = geteuid() == 0;
  Write("target.rtf", "target");
  std::filesystem::create_directory(Path("sub"));
  Write("sub/deep.rtf", "deep");
  struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    bool foreign;  // the first link belongs to another user (takes root)
    DWORD failure;  // NO_ERROR: opened
    const char* opens;  // the file then written
  };
  const LinkCase cases[] = {
      {"own link", {{"own.rtf", "target.rtf"}}, false, NO_ERROR, "target.rtf"},
      {"own absolute link", {{"abs.rtf", Path("target.rtf")}}, false, NO_ERROR, "target.rtf"},
      {"own link into a directory", {{"into.rtf", "sub/deep.rtf"}}, false, NO_ERROR, "sub/deep.rtf"},
      {"own chain", {{"chain.rtf", "sub/hop.rtf"}, {"sub/hop.rtf", "../target.rtf"}}, false, NO_ERROR,
       "target.rtf"},
      {"link to nothing", {{"none.rtf", "missing.rtf"}}, false, ErrorLinkToNothing, nullptr},
      {"chain to nothing", {{"far.rtf", "near.rtf"}, {"near.rtf", "missing.rtf"}}, false,
       ErrorLinkToNothing, nullptr},
      {"loop", {{"loop.rtf", "loop.rtf"}}, false, ELOOP, nullptr},
      {"link of another user", {{"theirs.rtf", "target.rtf"}}, true, ErrorLinkOfAnotherUser, nullptr},
  };
  for (const LinkCase& c : cases) {
    if (c.foreign && !root) continue;  // only root can give a link away
    for (const auto& [name, target] : c.links) std::filesystem::create_symlink(target, Path(name));
    if (c.foreign) {
      ASSERT_EQ(lchown(Path(c.links[0].first).c_str(), 65534, 65534), 0);
    }
    HANDLE file = OpenAlways(Path(c.links[0].first));
    if (c.failure == NO_ERROR) {
      ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << c.name;
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(file, "new", 3, &written, nullptr)) << c.name;
      EXPECT_TRUE(CloseHandle(file));
      EXPECT_EQ(Read(c.opens).substr(0, 3), "new") << c.name;
    } else {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.name;
      EXPECT_EQ(GetLastError(), c.failure) << c.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path("missing.rtf")));  // nothing made through a link
}

// The names a search hands out are opened in the directory it listed, even
// once another directory has taken its path (as another user may do to a
// directory in a place others can write).
TEST_F(Win32Posix, NamesFoundAreOpenedInTheDirectoryListed) {
  std::filesystem::create_directory(Path("texts"));
  Write("texts/a.txt", "listed");
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(Path("texts/*.txt").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::filesystem::rename(Path("texts"), Path("listed"));
  std::filesystem::create_directory(Path("texts"));
  Write("texts/a.txt", "swapped in");
  HANDLE input = CreateFileA(Path("texts/a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  char bytes[16];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(input, bytes, sizeof bytes, &read, nullptr));
  EXPECT_EQ(std::string(bytes, read), "listed");
  EXPECT_TRUE(CloseHandle(input));
  HANDLE document = OpenAlways(Path("texts/a.rtf"));
  ASSERT_NE(document, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(document));
  EXPECT_TRUE(std::filesystem::exists(Path("listed/a.rtf")));
  EXPECT_TRUE(DeleteFileA(Path("texts/a.rtf").c_str()));
  EXPECT_FALSE(std::filesystem::exists(Path("listed/a.rtf")));
  EXPECT_TRUE(FindClose(search));
  // Once the search is over, paths are paths again.
  document = OpenAlways(Path("texts/a.rtf"));
  EXPECT_TRUE(CloseHandle(document));
  EXPECT_TRUE(std::filesystem::exists(Path("texts/a.rtf")));
}

// A FIFO of another user's takes only a text that everyone may read: its
// reader may be anyone.
TEST_F(Win32Posix, WritingIntoAnotherUsersPipeTakesATextForEveryone) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a FIFO to another user takes root";
  ASSERT_EQ(mkfifo(Path("pipe.rtf").c_str(), 0666), 0);
  ASSERT_EQ(chown(Path("pipe.rtf").c_str(), 65534, 65534), 0);
  for (mode_t mode : {0600, 0640, 0644}) {
    Write("text.txt", "t");
    ASSERT_EQ(chmod(Path("text.txt").c_str(), mode), 0);
    HANDLE text = CreateFileA(Path("text.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE pipe = OpenAlways(Path("pipe.rtf"), text);
    EXPECT_EQ(pipe, INVALID_HANDLE_VALUE) << std::oct << mode;
    // For everyone: opened, and found without a reader.
    EXPECT_EQ(GetLastError(), mode == 0644 ? static_cast<DWORD>(ENXIO) : ErrorPipeOfAnotherUser)
        << std::oct << mode;
    EXPECT_TRUE(CloseHandle(text));
  }
}

TEST_F(Win32Posix, ReadFileReadsToTheEndAndSetEndOfFileCutsAtThePosition) {
  Write("doc.rtf", "hello world");
  HANDLE file = OpenAlways(Path("doc.rtf"));
  char bytes[32];
  DWORD read = 99;
  ASSERT_TRUE(ReadFile(file, bytes, 5, &read, nullptr));
  EXPECT_EQ(std::string(bytes, read), "hello");
  ASSERT_TRUE(ReadFile(file, bytes, sizeof bytes, &read, nullptr));
  EXPECT_EQ(std::string(bytes, read), " world");
  ASSERT_TRUE(ReadFile(file, bytes, sizeof bytes, &read, nullptr));
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(Read("doc.rtf"), "hello");
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(Read("doc.rtf"), "");
}

TEST_F(Win32Posix, FileTypesTellFilesFromDevicesAndPipes) {
  Write("file.txt", "f");
  std::filesystem::create_directory(Path("dir"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const std::pair<std::string, DWORD> cases[] = {
      {Path("file.txt"), FILE_TYPE_DISK},
      {Path("dir"), FILE_TYPE_DISK},
      {"/dev/null", FILE_TYPE_CHAR},
      {Path("fifo"), FILE_TYPE_PIPE},
  };
  for (const auto& [path, type] : cases) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(GetFileType(file), type) << path;
    EXPECT_TRUE(CloseHandle(file));
  }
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

// A mapping holds its file open: the one descriptor is closed when the last
// of the two handles goes, once, and a failure of that close is told.
TEST_F(Win32Posix, AFailedCloseStillReleasesEachHandleExactlyOnce) {
  Write("in.txt", std::string(1 << 20, 'a'));  // mapped, not read
  FailingCalls failing;
  closedDescriptors.clear();
  posixSystemCalls.closeDescriptor = CloseThenFail;
  {
    MappedFile input;
    ASSERT_TRUE(input.Open(Path("in.txt").c_str()));
    EXPECT_FALSE(input.Close());  // the file's close fails, and it goes all the same
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    EXPECT_TRUE(input.Close());  // nothing is left to release
  }  // nor in the destructor
  EXPECT_EQ(closedDescriptors.size(), 1u);

  // Closing the file's handle first leaves the descriptor to the mapping.
  closedDescriptors.clear();
  HANDLE file = CreateFileA(Path("in.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(closedDescriptors.empty());
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[(1 << 20) - 1], 'a');
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(CloseHandle(mapping));
  EXPECT_EQ(closedDescriptors.size(), 1u);
}

TEST_F(Win32Posix, AFileWhoseSizeCannotBeReadFailsToOpen) {
  Write("in.txt", "text");
  FailingCalls failing;
  statCalls = 0;
  posixSystemCalls.sizeDescriptor = FirstStatFails;
  MappedFile input;
  EXPECT_FALSE(input.Open(Path("in.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
  EXPECT_FALSE(input.FoundEmpty());

  statCalls = 0;
  HANDLE file = CreateFileA(Path("in.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
  EXPECT_TRUE(CloseHandle(file));
}

TEST(Report, PrintsOneLineNamingTheFile) {
  testing::internal::CaptureStderr();
  Report("docs/a.txt", "why it failed");
  ReportError("docs/b.rtf", ENOSPC, "before: ", "; after");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scrivel: docs/a.txt: why it failed\n"
            "scrivel: docs/b.rtf: before: " + std::string(strerror(ENOSPC)) + "; after\n");
}

TEST(ErrorText, IsTheSystemTextOrNamesTheCode) {
  EXPECT_EQ(ErrorText(ENOENT), strerror(ENOENT));
  EXPECT_EQ(ErrorText(0x10000000), "system error 268435456");
}

}  // namespace
