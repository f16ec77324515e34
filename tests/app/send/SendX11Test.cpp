// Sending as a user does, with the real program under X: see send_x11.py, which drives it with
// xdotool, reads it through AT-SPI and checks the pages, the record and the files.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace {

void RunScenario(const char* scenario) {
  qvtest::TempDir dir;
  const std::string tools = QV_TOOLS_DIR;
  const int status = qvtest::RunProgram(
      {"/usr/bin/python3", std::string(QV_TESTDATA_DIR) + "/../app/send/send_x11.py", tools,
       tools + "/../../app/quorvelle", QV_ITU_DIR, scenario},
      "/dev/null", dir.File("out"), dir.File("err"));
  const auto err = qvtest::ReadBytes(dir.File("err"));
  EXPECT_EQ(status, 0) << std::string(err.begin(), err.end());
}

// Three pages reach the far machine; the record says Sent with today's date and the time.
TEST(SendX11, AFaxSentFromTheMainWindow) {
  RunScenario("sent");
}

// A busy line: the reason is shown and stored; the date of the last send stays.
TEST(SendX11, ABusyLine) {
  RunScenario("busy");
}

// Closed without sending: "Cancelled", the settings typed saved, letters in a number ignored.
TEST(SendX11, ClosedWithoutSending) {
  RunScenario("cancelled");
}

} // namespace
