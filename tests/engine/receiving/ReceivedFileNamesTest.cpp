// Names of received files: the counter after existing names, folders and stale files never
// shared or overwritten, the month-day prefix, the folder separator, NONAME.APF.
#include "engine/receiving/ReceivedFileNames.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/session/FaxSessionRec.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;

void Touch(const std::string& name, const std::string& content = "old") {
  std::ofstream(name) << content;
}

std::string Content(const std::string& name) {
  std::ifstream in(name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReceivedFileNames, CounterAfterTakenNames) {
  qvtest::TempDir dir;
  TFaxSessionRec s;
  s.DestinationDir = dir.Path();
  for (const char* n : {"FAX0001.APF", "FAX0002.APF", "FAX0003.APF"})
    Touch(dir.File(n));
  EXPECT_EQ(NextCounterName(s), dir.File("FAX0004.APF"));
  // The name is taken now: a second session gets the next one; nothing old was touched.
  EXPECT_TRUE(FileExistsNotDir(dir.File("FAX0004.APF")));
  EXPECT_EQ(NextCounterName(s), dir.File("FAX0005.APF"));
  EXPECT_EQ(Content(dir.File("FAX0002.APF")), "old");
}

TEST(ReceivedFileNames, FolderWithACounterNameIsSkipped) {
  qvtest::TempDir dir;
  TFaxSessionRec s;
  s.DestinationDir = dir.Path() + "/"; // a folder that ends with the separator gets no second one
  ASSERT_EQ(mkdir(dir.File("FAX0001.APF").c_str(), 0755), 0);
  EXPECT_FALSE(FileExistsNotDir(dir.File("FAX0001.APF")));
  EXPECT_EQ(NextCounterName(s), dir.File("FAX0002.APF"));
}

TEST(ReceivedFileNames, ExtensionAndEmptyFolder) {
  qvtest::TempDir dir;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  TFaxSessionRec s;
  s.FaxFileExt = "fax";
  EXPECT_EQ(NextCounterName(s), "FAX0001.fax");
  std::filesystem::current_path(old);
}

TEST(ReceivedFileNames, MonthDayPrefix) {
  qvtest::TempDir dir;
  std::tm march7{};
  march7.tm_year = 2026 - 1900;
  march7.tm_mon = 2;
  march7.tm_mday = 7;
  march7.tm_hour = 12;
  march7.tm_isdst = -1;
  ManualClock clock(0, Clock::WallClock::from_time_t(std::mktime(&march7)));
  ScopedDefaultClock scope(clock);
  TFaxSessionRec s;
  s.DestinationDir = dir.Path();
  EXPECT_EQ(NextMonthDayName(s), dir.File("03070001.APF"));
}

TEST(ReceivedFileNames, MissingFolderGivesTheNameUnreserved) {
  qvtest::TempDir dir;
  TFaxSessionRec s;
  s.DestinationDir = dir.File("missing");
  EXPECT_EQ(NextCounterName(s), dir.File("missing/FAX0001.APF"));
}

TEST(ReceivedFileNames, AllTakenGivesNonameOnlyWhenNew) {
  qvtest::TempDir dir;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  ASSERT_EQ(mkdir("in", 0755), 0);
  TFaxSessionRec s;
  s.DestinationDir = "in";
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "in/FAX%04d.APF", n);
    Touch(name, "");
  }
  // In the destination folder, like every other received name, not where the program started.
  EXPECT_EQ(NextCounterName(s), "in/NONAME.APF");
  EXPECT_FALSE(FileExistsNotDir("NONAME.APF"));
  Touch("in/NONAME.APF", "keep me");
  EXPECT_EQ(NextCounterName(s), "");
  EXPECT_EQ(Content("in/NONAME.APF"), "keep me");
  std::filesystem::current_path(old);
}

TEST(ReceivedFileNames, AddBackslash) {
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("/var/fax"), "/var/fax/");
  EXPECT_EQ(AddBackslash("/var/fax/"), "/var/fax/");
}

} // namespace
