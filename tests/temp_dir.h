// A fixture giving each test a fresh directory of its own, removed after it.
#ifndef SCRIVEL_TESTS_TEMP_DIR_H_
#define SCRIVEL_TESTS_TEMP_DIR_H_

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// The directory's name is built from the running test's suite and name, so tests of one run don't
// meet in it. Write, Read and RegularFiles all work on dir_, which is empty until SetUp has run.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("scrivel-unit-") + test->test_suite_name() + "-" + test->name();
    dir_ = (std::filesystem::temp_directory_path() / name).string();
    // A run that died before TearDown leaves its directory under this same name, and
    // create_directory returns false for one that exists.
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Replaces earlier contents; the temporary stream closes as the statement ends, so the bytes can
  // be read back at once.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // A file that can't be opened reads as an empty string.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // How many regular files the directory holds.
  size_t RegularFiles() const {
    size_t files = 0;
    // Adds 1 or 0 per entry, without descending; two hard links to one file count as 2.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) files += entry.is_regular_file();
    return files;
  }

  std::string dir_;
};

#endif  // SCRIVEL_TESTS_TEMP_DIR_H_
