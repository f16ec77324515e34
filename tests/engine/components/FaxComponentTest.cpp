// The common fax component over a scripted session: the order of its events and of its partners'
// calls, the start check, handler failures caught at the channel, cancels, the class query,
// partner links both ways, and destruction while a session runs, on the manual clock and with a
// real dispatcher thread.
#include "engine/components/FaxComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/components/FaxStatusDisplay.h"
#include "engine/session/FaxLog.h"
#include "platform/ComPort.h"
#include "platform/QvException.h"
#include "platform/SerialBackendMemory.h"
#include "tests/engine/rigs/ScriptedFax.h"
#include "tests/engine/rigs/ScriptedLine.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;
using qv::test::ScriptedLine;
using qvtest::ScriptedFax;

// A display that writes down each call with what the component showed then.
class RecordingDisplay : public TQvAbstractFaxStatus {
 public:
  explicit RecordingDisplay(std::vector<std::string>* journal) : journal_(journal) {}
  void UpdateDisplay(bool first, bool last) override {
    journal_->push_back("display " + std::to_string(first) + std::to_string(last) + " " +
                        std::to_string(Fax()->ProgressCode()));
    if (throws)
      throw std::runtime_error("display broke");
  }
  bool throws = false;

 protected:
  void CreateDisplay() override {}
  void DestroyDisplay() override {}
  bool HasDisplay() const override { return true; }

 private:
  std::vector<std::string>* journal_;
};

struct Rig {
  explicit Rig(bool receiver, bool pageOk = true)
      : line([pageOk](const std::string& c) { return qvtest::ModemReply(c, pageOk); }),
        fax(std::make_unique<ScriptedFax>(receiver, line.TheClock())), display(&journal) {
    fax->SetComPort(&line.Port());
    fax->SetStatusDisplay(&display);
    fax->SetOnFaxStatus([this](TQvCustomAbstractFax& cp, bool first, bool last) {
      journal.push_back("status " + std::to_string(first) + std::to_string(last) + " " +
                        std::to_string(cp.ProgressCode()));
    });
    fax->SetOnFaxLog([this](TQvCustomAbstractFax& cp, TFaxLogCode code) {
      journal.push_back("log " + std::to_string(code) + " " + cp.FaxFile());
    });
    fax->SetOnFaxError([this](TQvCustomAbstractFax&, int code) {
      journal.push_back("error " + std::to_string(code));
    });
    fax->SetOnFaxFinish([this](TQvCustomAbstractFax&, int code) {
      journal.push_back("finish " + std::to_string(code));
      finished = true;
    });
  }

  bool Run(int64_t limitMs = 60000) {
    const int64_t until = line.TheClock().NowMs() + limitMs;
    while (!finished && line.TheClock().NowMs() < until) {
      line.Dispatch();
      fax->Channel().DispatchAll();
      if (!finished)
        line.TheClock().Advance(20);
    }
    return finished;
  }
  // Runs until the journal holds an entry, within a limit on simulated time.
  bool RunUntil(const std::string& entry, int64_t limitMs = 60000) {
    const int64_t until = line.TheClock().NowMs() + limitMs;
    while (line.TheClock().NowMs() < until) {
      for (const auto& e : journal)
        if (e == entry)
          return true;
      line.Dispatch();
      fax->Channel().DispatchAll();
      line.TheClock().Advance(20);
    }
    return false;
  }

  std::vector<std::string> journal;
  ScriptedLine line;
  std::unique_ptr<ScriptedFax> fax;
  RecordingDisplay display;
  bool finished = false;
};

TEST(FaxComponent, EventsComeInOrderWithTheDisplayBeforeTheStatusEvent) {
  Rig rig(false);
  rig.fax->Begin();
  ASSERT_TRUE(rig.Run());
  const std::vector<std::string> expected = {"display 10 1",
                                             "status 10 1",
                                             "log 1 /faxes/out/LETTER.APF",
                                             "display 00 41",
                                             "status 00 41",
                                             "display 00 4",
                                             "status 00 4",
                                             "display 00 43",
                                             "status 00 43",
                                             "log 2 /faxes/out/LETTER.APF",
                                             "display 01 43",
                                             "status 01 43",
                                             "finish 0"};
  EXPECT_EQ(rig.journal, expected);
  EXPECT_EQ(rig.fax->RemoteStation(), "FAR STATION");
  EXPECT_EQ(rig.fax->LastError(), 0);
}

TEST(FaxComponent, ReceivedFileIsNamedDuringItsEndLogAndClearedAfter) {
  Rig rig(true);
  qvtest::TempDir dir;
  TQvFaxLog log;
  log.SetFaxHistoryName(dir.File("history.his"));
  rig.fax->SetFaxLog(&log);
  EXPECT_EQ(log.Fax(), rig.fax.get());
  std::string seenInLog;
  rig.fax->SetOnFaxLog([&](TQvCustomAbstractFax& cp, TFaxLogCode code) {
    if (code == lcReceiveFinished)
      seenInLog = cp.FaxFile();
  });
  rig.fax->Begin();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(seenInLog, "FAX0001.APF");
  EXPECT_EQ(rig.fax->FaxFile(), "");
  const std::vector<uint8_t> bytes = qvtest::ReadBytes(dir.File("history.his"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("Receive FAX0001.APF from FAR STATION started at ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nReceive finished OK at "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

TEST(FaxComponent, StartCheckRaisesBeforeAnythingBegins) {
  Rig rig(false);
  rig.fax->SetComPort(nullptr);
  try {
    rig.fax->Begin();
    FAIL() << "no exception";
  } catch (const EPortNotAssigned& e) {
    EXPECT_EQ(e.ErrorCode(), -1005);
    EXPECT_STREQ(e.what(), "ComPort component not assigned");
  }
  rig.line.Port().SetOutSize(4096);
  rig.fax->SetComPort(&rig.line.Port());
  rig.line.Port().SetOutSize(4096); // the port's own choice after the fax set it up
  EXPECT_THROW(rig.fax->Begin(), EOutputBufferTooSmall);
  rig.line.Dispatch();
  EXPECT_EQ(rig.fax->Channel().DispatchAll(), 0);
  EXPECT_TRUE(rig.journal.empty());
}

TEST(FaxComponent, SettingThePortSetsItUpForFax) {
  Rig rig(false);
  TQvComPort other;
  other.SetOutSize(1024);
  other.SetBaud(2400);
  rig.fax->SetComPort(&other);
  EXPECT_EQ(other.OutSize(), 8192);
  EXPECT_EQ(other.InSize(), 8192);
  EXPECT_EQ(other.Baud(), 19200);
  EXPECT_EQ(other.HWFlowOptions(), hwfUseRTS | hwfRequireCTS);
  rig.fax->SetComPort(nullptr);
}

// Every handler that throws is reported, and the session goes on to its end.
TEST(FaxComponent, HandlerExceptionsAreReportedAndTheSessionGoesOn) {
  Rig rig(false);
  std::vector<std::string> failures;
  rig.fax->SetOnEventFailure(
      [&](TQvCustomAbstractFax&, uint32_t msg, int16_t code, const std::string& what) {
        failures.push_back(std::to_string(msg) + " " + std::to_string(code) + " " + what);
      });
  rig.display.throws = true;
  rig.fax->SetOnFaxLog([](TQvCustomAbstractFax&, TFaxLogCode) { throw EInOutError(101); });
  rig.fax->Begin();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.journal.back(), "finish 0");
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front(), std::to_string(WM_FAXSTATUS) + " -9999 display broke");
  bool logFailure = false;
  for (const auto& f : failures)
    logFailure |= f == std::to_string(WM_FAXLOG) + " -101 Disk is full";
  EXPECT_TRUE(logFailure);
  // The status event still ran after the display failed.
  EXPECT_EQ(rig.journal[1], "status 10 1");
  EXPECT_EQ(rig.fax->LastEventFailure(), -9999);
}

// A subclass whose own status method throws, also for the reports of the initialisation, which
// reach it directly from inside the start call.
class ThrowingFax : public ScriptedFax {
 public:
  using ScriptedFax::ScriptedFax;
  int finishes = 0;

 protected:
  void DoFaxStatus(bool, bool) override { throw EFaxError(errBadModemReply); }
  void DoFaxFinish(int) override { ++finishes; }
};

TEST(FaxComponent, ASubclassThatThrowsDoesNotReachTheEngine) {
  ScriptedLine line([](const std::string& c) { return qvtest::ModemReply(c); });
  ThrowingFax fax(false, line.TheClock());
  int failures = 0;
  fax.SetOnEventFailure([&](TQvCustomAbstractFax&, uint32_t msg, int16_t code, const std::string&) {
    failures += msg == WM_FAXSTATUS && code == errBadModemReply;
  });
  fax.SetComPort(&line.Port());
  fax.Begin();
  for (int i = 0; i < 3000 && fax.finishes == 0; ++i) {
    line.Dispatch();
    fax.Channel().DispatchAll();
    line.TheClock().Advance(20);
  }
  EXPECT_EQ(fax.finishes, 1);
  EXPECT_GE(failures, 2); // the first report (direct) and later ones
  EXPECT_EQ(fax.Rec().faxesDone, 1);
}

TEST(FaxComponent, QueryWhoseHandlerThrowsTakesTheNegativeAnswer) {
  Rig rig(false);
  int reported = 0;
  rig.fax->SetOnEventFailure([&](TQvCustomAbstractFax&, uint32_t msg, int16_t, const std::string&) {
    reported += msg == WM_FAXQUERYNEXT;
    throw std::runtime_error("the report fails too"); // goes to standard error
  });
  rig.fax->onQuery = [](uint32_t) { throw std::bad_alloc(); };
  rig.fax->Begin();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(rig.journal.back(), "finish 0"); // no fax: the session ends at once
  EXPECT_EQ(rig.fax->Rec().faxesDone, 0);
  EXPECT_EQ(rig.fax->LastEventFailure(), -8);
}

TEST(FaxComponent, AbortSessionEndsTheSessionWithCancelled) {
  Rig rig(false, /*pageOk=*/false);
  rig.fax->AbortSession(); // nothing runs: nothing happens
  rig.line.Dispatch();
  EXPECT_EQ(rig.fax->Channel().DispatchAll(), 0);
  rig.fax->Begin();
  ASSERT_TRUE(rig.RunUntil("status 00 4"));
  rig.fax->AbortSession();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.journal.back(), "finish -6005");
  EXPECT_EQ(rig.fax->LastError(), errCancelled);
  EXPECT_FALSE(rig.fax->SessionRunning());
}

TEST(FaxComponent, ClosingThePortMidPageEndsTheSessionWithItsEvents) {
  Rig rig(false, /*pageOk=*/false);
  rig.fax->Begin();
  ASSERT_TRUE(rig.RunUntil("status 00 4"));
  // A handler of the events that come meanwhile may close the port too.
  rig.fax->SetOnFaxLog([&](TQvCustomAbstractFax& cp, TFaxLogCode code) {
    rig.journal.push_back("log " + std::to_string(code) + " " + cp.FaxFile());
    cp.ClosePort();
  });
  rig.fax->ClosePort();
  EXPECT_FALSE(rig.line.Port().Open());
  EXPECT_FALSE(rig.fax->SessionRunning());
  rig.fax->Channel().DispatchAll();
  const std::vector<std::string> tail(rig.journal.end() - 4, rig.journal.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"log 3 /faxes/out/LETTER.APF", "display 01 42",
                                            "status 01 42", "finish -6005"}));
  rig.fax->ClosePort(); // nothing runs, the port is closed: nothing happens
}

TEST(FaxComponent, ClosingThePortWithADispatcherThreadEndsTheSession) {
  qvtest::ThreadedLine modem(false);
  ScriptedFax fax(false);
  fax.SetComPort(&modem.port);
  bool midPage = false;
  int finish = 1;
  fax.SetOnFaxStatus([&](TQvCustomAbstractFax& cp, bool, bool) {
    midPage = midPage || cp.ProgressCode() == prgSendingData;
  });
  fax.SetOnFaxFinish([&](TQvCustomAbstractFax&, int code) { finish = code; });
  fax.Begin();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!midPage && std::chrono::steady_clock::now() < limit) {
    fax.Channel().WaitForMessage(TheSystemClock().NowMs() + 50);
    fax.Channel().DispatchAll();
  }
  ASSERT_TRUE(midPage);
  fax.ClosePort();
  EXPECT_FALSE(modem.port.Open());
  fax.Channel().DispatchAll();
  EXPECT_EQ(finish, errCancelled);
}

TEST(FaxComponent, ClassSupportAsksTheModemOnlyOutsideASession) {
  Rig rig(false, /*pageOk=*/false);
  const TFaxClassSet all = FaxClassBit(fcClass1) | FaxClassBit(fcClass2) | FaxClassBit(fcClass2_0);
  EXPECT_EQ(rig.fax->ClassSupport(), all);
  EXPECT_EQ(FaxClassBit(fcClass1), 4);
  EXPECT_EQ(FaxClassBit(fcClass2_0), 16);
  rig.fax->Begin();
  ASSERT_TRUE(rig.RunUntil("status 00 4"));
  const size_t commands = rig.line.Commands().size();
  EXPECT_EQ(rig.fax->ClassSupport(), all);
  EXPECT_EQ(rig.line.Commands().size(), commands);
  rig.fax->AbortSession();
  ASSERT_TRUE(rig.Run());
}

TEST(FaxComponent, PartnersAreLinkedBothWaysAndForgetEachOther) {
  std::vector<std::string> journal;
  auto fax = std::make_unique<ScriptedFax>(false);
  auto display = std::make_unique<RecordingDisplay>(&journal);
  TQvFaxLog log;
  // Binding from the partner's side links the component too.
  fax->SetFaxLog(&log);
  fax->SetStatusDisplay(display.get());
  EXPECT_EQ(display->Fax(), fax.get());
  EXPECT_EQ(fax->StatusDisplay(), display.get());
  // A display that goes away clears the component's link.
  display.reset();
  EXPECT_EQ(fax->StatusDisplay(), nullptr);
  // A replaced log forgets the component; the new one knows it.
  TQvFaxLog second;
  fax->SetFaxLog(&second);
  EXPECT_EQ(log.Fax(), nullptr);
  EXPECT_EQ(second.Fax(), fax.get());
  // A partner bound elsewhere is no longer this component's.
  ScriptedFax other(false);
  second.SetFax(&other);
  EXPECT_EQ(fax->FaxLog(), nullptr);
  // A component that goes away leaves its partners unbound.
  fax.reset();
  EXPECT_EQ(second.Fax(), &other);
  other.SetFaxLog(&log);
  EXPECT_EQ(log.Fax(), &other);
}

TEST(FaxComponent, DestroyedMidPageOnTheManualClockEndsTheSession) {
  Rig rig(false, /*pageOk=*/false);
  rig.fax->Begin();
  ASSERT_TRUE(rig.RunUntil("status 00 4"));
  const uint16_t handle = rig.line.Port().Handle();
  ASSERT_NE(handle, 0);
  rig.fax.reset();
  // The port was closed after the session ended: nothing is left to dispatch.
  EXPECT_FALSE(rig.line.Port().Open());
  EXPECT_EQ(rig.display.Fax(), nullptr);
}

// The finish is posted before the step that ended the session returns: a component destroyed as
// soon as its finish event came waits for that step instead of freeing what it still uses.
TEST(FaxComponent, DestroyedRightAfterItsFinishWithADispatcherThread) {
  qvtest::ThreadedLine modem(true);
  for (int round = 0; round < 5; ++round) {
    auto fax = std::make_unique<ScriptedFax>(false);
    fax->SetComPort(&modem.port);
    bool finished = false;
    fax->SetOnFaxFinish([&](TQvCustomAbstractFax&, int) { finished = true; });
    fax->Begin();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < limit) {
      fax->Channel().WaitForMessage(TheSystemClock().NowMs() + 50);
      fax->Channel().DispatchAll();
    }
    ASSERT_TRUE(finished);
    fax.reset();
    EXPECT_TRUE(modem.port.Open()); // a session that had ended leaves the port alone
  }
}

// The modem answers every command but the page, so that the session waits mid-page.
TEST(FaxComponent, DestroyedMidPageWithADispatcherThreadReturnsPromptly) {
  qvtest::ThreadedLine modem(false);
  TQvComPort& port = modem.port;
  auto fax = std::make_unique<ScriptedFax>(false);
  fax->SetComPort(&port);
  std::atomic<bool> midPage{false};
  fax->SetOnFaxStatus([&](TQvCustomAbstractFax& cp, bool, bool) {
    if (cp.ProgressCode() == prgSendingData)
      midPage = true;
  });
  fax->Begin();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!midPage && std::chrono::steady_clock::now() < limit) {
    fax->Channel().WaitForMessage(TheSystemClock().NowMs() + 50);
    fax->Channel().DispatchAll();
  }
  ASSERT_TRUE(midPage);
  const auto before = std::chrono::steady_clock::now();
  fax.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(port.Open());
}

} // namespace
