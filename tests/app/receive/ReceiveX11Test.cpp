// Receive mode and the printer intake as a user meets them, with the real program under X: see
// receive_x11.py, which drives it with xdotool, reads it through AT-SPI and checks the records,
// the pages and the files.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace {

void RunScenario(const char* scenario) {
  qvtest::TempDir dir;
  const std::string tools = QV_TOOLS_DIR;
  const int status = qvtest::RunProgram(
      {"/usr/bin/python3", std::string(QV_TESTDATA_DIR) + "/../app/receive/receive_x11.py", tools,
       tools + "/../../app/quorvelle", QV_ITU_DIR, scenario},
      "/dev/null", dir.File("out"), dir.File("err"));
  const auto err = qvtest::ReadBytes(dir.File("err"));
  EXPECT_EQ(status, 0) << std::string(err.begin(), err.end());
}

// Three charts from a station with an ID, in each of two calls: a record for each (ID, 3 pages,
// counter name, today), the pages pixel for pixel, the sound once per fax, the row selected;
// STOP writes the trace and the log.
TEST(ReceiveX11, AFaxReceivedInReceiveMode) {
  RunScenario("received");
}

// The far machine hangs up mid-fax: the reason two lines below the message, no file kept, the
// mode still on.
TEST(ReceiveX11, ACallCutShort) {
  RunScenario("cut");
}

// The modem's line goes while the mode waits: the mode ends by itself, the status line says
// why, the preferences can be opened again.
TEST(ReceiveX11, ALostLineEndsTheMode) {
  RunScenario("lost");
}

// Pairs in SEND: taken in at the first activation and at later ones, the last one selected, a
// long name renamed, a descriptor without its file and a folder left alone; QVPD.INI written.
TEST(ReceiveX11, PrinterFilesTakenInAtEachActivation) {
  RunScenario("intake");
}

} // namespace
