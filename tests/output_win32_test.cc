// System texts as the Windows build shows them.
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "convert/report.h"

namespace {

TEST(ReportErrorOnWindows, ShowsTheTextOfAMessageWithInserts) {
  // The system's text for this code has inserts ("%1", "%2"), which are
  // shown as they stand rather than failing the whole message.
  std::string printed = ErrorText(ERROR_MR_MID_NOT_FOUND);
  EXPECT_EQ(printed.find("system error"), std::string::npos) << printed;
  EXPECT_NE(printed.find("%1"), std::string::npos) << printed;
}

}  // namespace
