// The fax history log: the lines of every log code for a send and a receive component, entries
// appended as whole lines, and its failures.
#include "engine/session/FaxLog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <string>

#include "engine/sending/HeaderTokens.h"
#include "platform/QvException.h"
#include "tests/engine/rigs/ScriptedFax.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;
using qvtest::ScriptedFax;

std::string ReadText(const std::string& name) {
  const std::vector<uint8_t> b = qvtest::ReadBytes(name);
  return std::string(b.begin(), b.end());
}

// What the engine last reported: the remote's ID, the hang-up code and the error.
void Report(ScriptedFax& fax, int16_t error, int16_t hangup) {
  fax.Rec().Session->RemoteID = "FAR STATION";
  fax.Rec().Session->ErrorCode = error;
  fax.Rec().Modem->HangupCode = hangup;
  TakeProgressSnapshot(fax.Rec());
}

struct EntryCase {
  bool receiver;
  TFaxLogCode code;
  std::string lines;
};

TEST(FaxLog, EntryOfEveryCode) {
  const EntryCase cases[] = {
      {false, lcTransmitStarted, "Transmit /out/A.APF to 5551234 started at <now>\r\n"},
      {false, lcTransmitFinished, "Transmit to FAR STATION finished OK at <now> 11\r\n\r\n"},
      {false, lcTransmitFailed,
       "Transmit failed at <now>\r\n  (Modems failed to train) 11\r\n\r\n"},
      {true, lcReceiveStarted, "Receive /in/FAX0001.APF from FAR STATION started at <now>\r\n"},
      {true, lcReceiveFinished, "Receive finished OK at <now>\r\n\r\n"},
      {true, lcReceiveSkipped, "Receive skipped at <now>\r\n\r\n"},
      {true, lcReceiveFailed, "Receive failed at <now>\r\n  (Modems failed to train)\r\n\r\n"},
      // A code of the other role writes nothing.
      {true, lcTransmitStarted, ""},
      {false, lcReceiveFinished, ""},
  };
  for (const EntryCase& c : cases) {
    ScriptedFax fax(c.receiver);
    fax.SetFaxFile(c.receiver ? "/in/FAX0001.APF" : "/out/A.APF");
    Report(fax, errTrainingFailed, 11);
    EXPECT_EQ(FaxLogEntryText(&fax, c.code, "<now>"), c.lines) << int(c.code);
  }
  EXPECT_EQ(FaxLogEntryText(nullptr, lcTransmitStarted, "x"), "");
}

TEST(FaxLog, AppendsWholeEntriesOneAfterAnother) {
  qvtest::TempDir dir;
  ScriptedFax fax(false);
  TQvFaxLog log;
  EXPECT_EQ(log.FaxHistoryName(), "VAVURAZ.HIS");
  log.SetFaxHistoryName(dir.File("fax.his"));
  fax.SetFaxLog(&log);
  Report(fax, 0, 0);
  log.AppendEntry(lcTransmitFinished);
  Report(fax, errNumberBusy, 0);
  log.AppendEntry(lcTransmitFailed);
  const std::string text = ReadText(dir.File("fax.his"));
  const std::string first = "Transmit to FAR STATION finished OK at ";
  ASSERT_EQ(text.rfind(first, 0), 0u) << text;
  const size_t second = text.find("\r\n\r\nTransmit failed at ");
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_NE(text.find("\r\n  (Called fax number was busy) 0\r\n\r\n", second), std::string::npos);
  // The date and time are the locale's short date and long time.
  const std::string d = text.substr(first.size(), text.find(" 0\r\n") - first.size());
  EXPECT_EQ(d.size(), (DateText() + " " + TimeText()).size()) << d;
}

TEST(FaxLog, WithoutNameOrFaxNothingIsWritten) {
  qvtest::TempDir dir;
  TQvFaxLog log;
  log.SetFaxHistoryName("");
  log.AppendEntry(lcTransmitStarted); // no name: nothing at all
  // A log bound to no component makes the file and writes nothing into it.
  log.SetFaxHistoryName(dir.File("empty.his"));
  log.AppendEntry(lcReceiveFinished);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("empty.his").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST(FaxLog, FailuresRaiseInputOutputErrors) {
  qvtest::TempDir dir;
  ScriptedFax fax(true);
  TQvFaxLog log;
  fax.SetFaxLog(&log);
  // A folder that does not exist.
  log.SetFaxHistoryName(dir.File("missing/fax.his"));
  try {
    log.AppendEntry(lcReceiveSkipped);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ecPathNotFound);
  }
  // A folder in the file's place.
  log.SetFaxHistoryName(dir.Path());
  EXPECT_THROW(log.AppendEntry(lcReceiveSkipped), EInOutError);
  // A device in the file's place is not written.
  log.SetFaxHistoryName("/dev/full");
  EXPECT_THROW(log.AppendEntry(lcReceiveSkipped), EInOutError);
}

// A disk that takes only part of an entry: the part is cut off again, so the file keeps whole
// entries only, and the failure is raised.
TEST(FaxLog, PartOfAnEntryIsNotLeftBehind) {
  qvtest::TempDir dir;
  ScriptedFax fax(true);
  TQvFaxLog log;
  fax.SetFaxLog(&log);
  log.SetFaxHistoryName(dir.File("fax.his"));
  log.AppendEntry(lcReceiveSkipped);
  const std::string before = ReadText(dir.File("fax.his"));
  // The file may grow by 10 bytes only; the write beyond fails instead of raising a signal.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = before.size() + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  try {
    log.AppendEntry(lcReceiveFailed);
  } catch (const EInOutError&) {
    raised = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadText(dir.File("fax.his")), before);
}

} // namespace
