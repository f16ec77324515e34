/*
 * Pins the exact text that the port diagnostics produce: a hex dump of recent bytes, a timed event
 * log, a short preview of raw data, and the file such text is saved to. The ring and the log are
 * filled past their capacity, so eviction is covered along with layout. Whole strings are
 * compared, so a changed column width fails here.
 */
#include "platform/ComPortTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ErrorCodes.h"
#include "tests/support/TempDir.h"

namespace {

using qv::DispatchLog;
using qv::TraceRing;

TEST(TraceRing, KeepsTheLastBytesWithTheirDirection) {
  TraceRing ring(6);
  const uint8_t at[] = {'A', 'T', '\r'};
  const uint8_t ok[] = {'\r', '\n', 'O', 'K', '\r', '\n'};
  ring.Add(true, at, 3);
  // Hex and padding together take 49 characters before the text column: 8 + 41 here, 17 + 32 for
  // the six bytes below.
  EXPECT_EQ(ring.Format("t"), "t, 3 bytes, oldest first\n" + std::string("Tx 000000  41 54 0D") +
                                  std::string(41, ' ') + "AT.\n");
  ring.Add(false, ok, 6); // pushes the command out
  EXPECT_EQ(ring.Size(), 6u);
  // Offsets restart at the oldest byte still held, not at the first byte ever added.
  EXPECT_EQ(ring.Format("t"), "t, 6 bytes, oldest first\n" +
                                  std::string("Rx 000000  0D 0A 4F 4B 0D 0A") +
                                  std::string(32, ' ') + "..OK..\n");
}

TEST(TraceRing, SplitsRowsAtSixteenBytesAndAtEachTurn) {
  TraceRing ring(100);
  std::vector<uint8_t> data(20, 'x');
  ring.Add(true, data.data(), data.size());
  const uint8_t r[] = {'y'};
  ring.Add(false, r, 1);
  ring.Add(true, r, 1);
  const std::string text = ring.Format("t");
  // Offsets are decimal and run on across turns: 20 bytes sent make rows 0 and 16, then the single
  // bytes sit at 20 and 21.
  EXPECT_NE(text.find("Tx 000000 "), std::string::npos);
  EXPECT_NE(text.find("Tx 000016  78 78 78 78 "), std::string::npos);
  EXPECT_NE(text.find("Rx 000020  79 "), std::string::npos);
  EXPECT_NE(text.find("Tx 000021  79 "), std::string::npos);
}

TEST(DispatchLog, KeepsTheNewestLinesWithTheirTime) {
  DispatchLog log(2);
  log.Add(1234, "WRITE", "3 AT<0D>");
  log.Add(61000, "TRIGGER", "data avail=6");
  log.Add(61001, "CALL", "msg=7E01 trigger=0");
  EXPECT_EQ(log.Format("d"), "d, 2 lines, oldest first\n"
                             "       61.000  TRIGGER  data avail=6\n"
                             "       61.001  CALL     msg=7E01 trigger=0\n");
}

TEST(LogPreview, ShowsControlBytesAndCutsLongData) {
  // A literal '<' is escaped too, so it can't be mistaken for the start of an escape.
  const uint8_t d[] = {'A', 'T', '\r', 0x10, '<'};
  EXPECT_EQ(qv::LogPreview(d, 5), "AT<0D><10><3C>");
  EXPECT_EQ(qv::LogPreview(d, 5, 2), "AT...");
}

// A dump replaces the earlier file whole; one that cannot be written says why and leaves the
// folder as it was.
TEST(WriteTextFile, ReplacesTheFileOrReportsTheFileCode) {
  qvtest::TempDir dir;
  const std::string name = dir.File("QVRECV.TRC");
  // Much longer than the new text, so leftover bytes would show.
  qvtest::WriteBytes(name, std::vector<uint8_t>(5000, 'x'));
  EXPECT_EQ(qv::WriteTextFile(name, "trace\n"), 0);
  const std::vector<uint8_t> now = {'t', 'r', 'a', 'c', 'e', '\n'};
  EXPECT_EQ(qvtest::ReadBytes(name), now);
  EXPECT_EQ(qv::WriteTextFile(dir.File("missing/QVRECV.TRC"), "x"), -qv::ecPathNotFound);
  EXPECT_EQ(qv::WriteTextFile(dir.Path(), "x"), qv::errAccessDenied);
  EXPECT_EQ(qvtest::ReadBytes(name), now);
}

} // namespace
