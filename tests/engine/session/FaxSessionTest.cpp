// The session layer with a small state machine of the test's own on a scripted modem line:
// start and steps, cancels (during the initialisation, while a step waits for the component),
// unanswered and late queries, the finish after every notification, deleted trigger handles, a
// vanished device, and one run with a real dispatcher thread on the system clock.
#include "engine/session/FaxSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/ComPortCore.h"
#include "platform/MessageChannel.h"
#include "platform/SerialBackendMemory.h"
#include "tests/engine/rigs/ScriptedLine.h"

namespace {

using namespace qv;
using qv::test::ScriptedLine;

// A state machine of one exchange per fax: ask for a fax, send "AT", wait for "OK", log it.
struct MiniMachine {
  enum State { kAsk, kWaitOk, kAbort, kIdle };
  State state = kAsk;
  int faxesDone = 0;
};
MiniMachine* gMachine = nullptr;

void MiniInit(FaxEngineRec& rec) {
  gMachine->state = MiniMachine::kAsk;
  rec.Session->ErrorCode = 0;
  PostStatus(rec, true, false);
  if (!CommandWaitOK(rec, "ATZ") && !rec.Session->CancelPending)
    SetSessionError(rec, errBadModemReply);
}

void MiniStep(FaxWindow, uint32_t msg, uint32_t trigger, int32_t lParam) {
  FaxEngineRec* rec = SessionOfLParam(lParam);
  ASSERT_NE(rec, nullptr);
  TFaxSessionRec& s = *rec->Session;
  MiniMachine& m = *gMachine;
  if (!AcceptTrigger(s, msg, trigger) || m.state == MiniMachine::kAbort ||
      m.state == MiniMachine::kIdle)
    return;
  for (;;) {
    if (TakeEndingRequest(*rec, msg))
      m.state = MiniMachine::kAbort;
    else
      TakePeriodicStatus(*rec, trigger);
    switch (m.state) {
    case MiniMachine::kAsk:
      if (!AskNextFax(*rec)) {
        PostStatus(*rec, false, true);
        EndSession(*rec);
        m.state = MiniMachine::kIdle;
        return;
      }
      PostLogCode(*rec, lcTransmitStarted);
      SendCommand(*rec, "AT");
      // The answer comes with a later data trigger (new input fires it).
      m.state = MiniMachine::kWaitOk;
      return;
    case MiniMachine::kWaitOk:
      if (trigger == s.TimeoutTimer) {
        SetSessionError(*rec, errTimedOut);
        m.state = MiniMachine::kAbort;
        continue;
      }
      if (trigger != s.DataTrigger || !ReadReplyLine(*rec, rec->Modem->Reply))
        return;
      if (ReplyHasOK(*rec)) {
        ++m.faxesDone;
        PostLogCode(*rec, lcTransmitFinished);
        m.state = MiniMachine::kAsk;
        trigger = s.DataTrigger;
        continue;
      }
      ResetReply(*rec);
      return;
    case MiniMachine::kAbort:
      PostLogCode(*rec, lcTransmitFailed);
      PostStatus(*rec, false, true);
      EndSession(*rec);
      m.state = MiniMachine::kIdle;
      return;
    case MiniMachine::kIdle:
      return;
    }
  }
}

struct Seen {
  uint32_t msg;
  uintptr_t wParam;
};

// The modem line, the session on it and the component's side: a channel owned by the test
// thread whose handler logs every message and answers the queries as the test says.
class SessionRig {
 public:
  explicit SessionRig(ScriptedLine::Replier replier)
      : line_(std::move(replier)),
        channel_([this](uint32_t msg, uintptr_t w, intptr_t l) { return Handle(msg, w, l); },
                 line_.TheClock()) {
    gMachine = &machine_;
    line_.Rec().Session->Window = &channel_;
  }
  ~SessionRig() {
    channel_.Close();
    gMachine = nullptr;
  }

  ScriptedLine& Line() { return line_; }
  FaxEngineRec& Rec() { return line_.Rec(); }
  TFaxSessionRec& Session() { return *line_.Rec().Session; }
  MessageChannel& Channel() { return channel_; }
  MiniMachine& Machine() { return machine_; }
  const std::vector<Seen>& Messages() const { return seen_; }
  bool Finished() const { return finished_; }
  int16_t FinishCode() const { return finishCode_; }

  // The faxes the component hands out, one per query.
  int faxesToGive = 1;
  std::function<void(uint32_t msg)> onMessage;
  std::vector<bool> storeResults; // StoreNextFax's answers, late ones false

  void Start() { RunSession(Rec(), MiniInit, MiniStep); }

  // Alternates the port's triggers, the component's messages and 20 ms of simulated time until
  // the finish, within a limit on simulated time.
  bool RunToFinish(int64_t limitMs = 60000) {
    const int64_t until = line_.TheClock().NowMs() + limitMs;
    while (!finished_ && line_.TheClock().NowMs() < until) {
      line_.Dispatch();
      channel_.DispatchAll();
      if (!finished_)
        line_.TheClock().Advance(20);
    }
    return finished_;
  }

  // Test thread: waits (in real time, bounded) until at least n messages are queued.
  bool WaitQueued(size_t n) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (channel_.Pending() < n)
      if (std::chrono::steady_clock::now() > limit)
        return false;
      else
        std::this_thread::yield();
    return true;
  }

 private:
  intptr_t Handle(uint32_t msg, uintptr_t w, intptr_t) {
    seen_.push_back({msg, w});
    if (onMessage)
      onMessage(msg);
    if (msg == WM_FAXFINISH) {
      finished_ = true;
      finishCode_ = AsErrorCode(static_cast<int64_t>(w));
    }
    if (msg == WM_FAXQUERYNEXT) {
      if (faxesToGive <= 0)
        return 0;
      --faxesToGive;
      storeResults.push_back(StoreNextFax(Rec(), "5551234", "fax.apf", ""));
      return 1;
    }
    return 0;
  }

  MiniMachine machine_;
  ScriptedLine line_;
  MessageChannel channel_;
  std::vector<Seen> seen_;
  bool finished_ = false;
  int16_t finishCode_ = 0;
};

ScriptedLine::Replier OkToEverything() {
  return [](const std::string&) { return std::string("\r\nOK\r\n"); };
}

// Every notification comes before the one finish, which is the last message.
void ExpectFinishLast(const std::vector<Seen>& seen) {
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().msg, WM_FAXFINISH);
  int finishes = 0;
  for (const Seen& m : seen)
    finishes += m.msg == WM_FAXFINISH;
  EXPECT_EQ(finishes, 1);
}

int Count(const std::vector<Seen>& seen, uint32_t msg, uintptr_t w) {
  int n = 0;
  for (const Seen& m : seen)
    n += m.msg == msg && m.wParam == w;
  return n;
}

TEST(FaxSession, CreateAndFree) {
  FaxEngineRec rec;
  int window = 0;
  ASSERT_EQ(CreateSession(rec, "A STATION ID LONGER THAN TWENTY", 0, &window), 0);
  ASSERT_NE(rec.Session, nullptr);
  EXPECT_EQ(rec.Session->StationID, "A STATION ID LONGER ");
  EXPECT_EQ(rec.Session->DialAttempts, 1);
  EXPECT_EQ(rec.Session->FaxFileExt, "APF");
  EXPECT_EQ(rec.Session->Window, &window);
  FreeSession(rec);
  EXPECT_EQ(rec.Session, nullptr);
  FreeSession(rec); // nothing left to free
}

TEST(FaxSession, StartsStepsAndEnds) {
  SessionRig rig(OkToEverything());
  rig.faxesToGive = 2;
  rig.Start();
  ASSERT_TRUE(rig.RunToFinish());
  EXPECT_EQ(rig.FinishCode(), 0);
  EXPECT_EQ(rig.Machine().faxesDone, 2);
  EXPECT_EQ(rig.Line().Commands(), (std::vector<std::string>{"ATZ", "AT", "AT"}));
  const auto& seen = rig.Messages();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().msg, WM_FAXSTATUS);
  EXPECT_EQ(seen.front().wParam, 1u); // the first report
  EXPECT_EQ(Count(seen, WM_FAXLOG, lcTransmitStarted), 2);
  EXPECT_EQ(Count(seen, WM_FAXLOG, lcTransmitFinished), 2);
  EXPECT_EQ(Count(seen, WM_FAXSTATUS, 2), 1); // the last report
  ExpectFinishLast(seen);
  // Every trigger is gone, its handle cleared: nothing re-arms a slot the port may reuse.
  const TFaxSessionRec& s = rig.Session();
  EXPECT_EQ(s.TimeoutTimer, 0u);
  EXPECT_EQ(s.StatusTimer, 0u);
  EXPECT_EQ(s.CancelTimer, 0u);
  EXPECT_EQ(s.OutFreeTrigger, 0u);
  EXPECT_EQ(s.OutUsedTrigger, 0u);
  EXPECT_FALSE(s.Running);
  // A cancel after the end does nothing.
  CancelSession(rig.Rec());
  rig.Line().Dispatch();
  EXPECT_EQ(rig.Channel().DispatchAll(), 0);
}

TEST(FaxSession, FirstStepThatEndsRegistersNothing) {
  SessionRig rig(OkToEverything());
  rig.faxesToGive = 0;
  rig.Start();
  EXPECT_FALSE(rig.Session().Running);
  ASSERT_TRUE(rig.RunToFinish());
  EXPECT_EQ(rig.FinishCode(), 0);
  ExpectFinishLast(rig.Messages());
  EXPECT_EQ(rig.Line().Commands(), (std::vector<std::string>{"ATZ"}));
}

TEST(FaxSession, FailedInitialisationEndsWithItsCode) {
  SessionRig rig([](const std::string&) { return std::string("\r\nERROR\r\n"); });
  rig.Start();
  ASSERT_TRUE(rig.RunToFinish());
  EXPECT_EQ(rig.FinishCode(), errBadModemReply);
  EXPECT_EQ(Count(rig.Messages(), WM_FAXERROR, static_cast<uint16_t>(errBadModemReply)), 1);
  EXPECT_EQ(Count(rig.Messages(), WM_FAXSTATUS, 2), 1);
  ExpectFinishLast(rig.Messages());
}

TEST(FaxSession, CancelDuringInitialisation) {
  // The modem stays silent; a message the initialisation lets run asks for the cancel.
  SessionRig rig([](const std::string&) { return std::string(); });
  constexpr uint32_t kUserClick = 0x0401;
  rig.onMessage = [&](uint32_t msg) {
    if (msg == kUserClick)
      CancelSession(rig.Rec());
  };
  rig.Channel().Post(kUserClick, 0, 0);
  const int64_t t0 = rig.Line().TheClock().NowMs();
  rig.Start();
  ASSERT_TRUE(rig.RunToFinish());
  EXPECT_EQ(rig.FinishCode(), errCancelled);
  EXPECT_EQ(rig.Session().Progress, prgUserAbort);
  // The exchange under way gave up at once instead of waiting out its 10 s.
  EXPECT_LT(rig.Line().TheClock().NowMs() - t0, 1000);
  EXPECT_EQ(Count(rig.Messages(), WM_FAXLOG, lcTransmitFailed), 1);
  // The cancel's -6005 is stored, not reported.
  EXPECT_EQ(Count(rig.Messages(), WM_FAXERROR, static_cast<uint16_t>(errCancelled)), 0);
  ExpectFinishLast(rig.Messages());
}

TEST(FaxSession, CancelWhileWaitingForReply) {
  SessionRig rig([](const std::string& cmd) {
    return cmd == "ATZ" ? std::string("\r\nOK\r\n") : std::string();
  });
  rig.Start();
  ASSERT_TRUE(rig.Session().Running);
  rig.Line().TheClock().Advance(200);
  rig.Line().Dispatch();
  CancelSession(rig.Rec());
  ASSERT_TRUE(rig.RunToFinish(100));
  EXPECT_EQ(rig.FinishCode(), errCancelled);
  ExpectFinishLast(rig.Messages());
}

// A status period of 0 seconds: the reports still come at most once a second, instead of a
// status timer that fires again at once every time it is armed.
TEST(FaxSession, StatusIntervalZeroReportsOncePerSecond) {
  SessionRig rig([](const std::string& cmd) {
    return cmd == "ATZ" ? std::string("\r\nOK\r\n") : std::string();
  });
  rig.Session().StatusInterval = 0;
  rig.Start();
  ASSERT_TRUE(rig.Session().Running);
  EXPECT_FALSE(rig.RunToFinish(200));
  EXPECT_LE(Count(rig.Messages(), WM_FAXSTATUS, 0), 1);
  CancelSession(rig.Rec());
  ASSERT_TRUE(rig.RunToFinish(100));
  EXPECT_EQ(rig.FinishCode(), errCancelled);
}

// The step runs on a thread of its own and waits in a send for the test thread, whose handler
// cancels: the cancel takes no lock, so nothing stalls, and the session ends at the step's next
// pass.
TEST(FaxSession, CancelWhileAStepWaitsInASend) {
  SessionRig rig(OkToEverything());
  rig.faxesToGive = 3;
  rig.onMessage = [&](uint32_t msg) {
    if (msg == WM_FAXLOG && rig.Machine().faxesDone == 1)
      CancelSession(rig.Rec());
  };
  rig.Start(); // the first step, on this thread, sent "AT"
  std::atomic<bool> stop{false};
  std::thread dispatcher([&] {
    while (!stop)
      rig.Line().Dispatch();
  });
  while (!rig.Finished()) {
    rig.Channel().WaitForMessage(kNoDeadline);
    rig.Channel().DispatchAll();
  }
  stop = true;
  dispatcher.join();
  EXPECT_EQ(rig.FinishCode(), errCancelled);
  EXPECT_EQ(rig.Machine().faxesDone, 1);
  // Only the commands' own pauses passed: no send ran into its 1000 ms limit.
  EXPECT_LT(rig.Line().TheClock().NowMs(), kFaxSendLimitMs);
  EXPECT_EQ(Count(rig.Messages(), WM_FAXLOG, lcTransmitFailed), 1);
  ExpectFinishLast(rig.Messages());
}

// A query from the dispatcher thread that the component does not answer within 1000 ms counts
// as "no further fax"; the answer that comes later is dropped.
TEST(FaxSession, UnansweredQueryAndLateAnswer) {
  SessionRig rig(OkToEverything());
  rig.faxesToGive = 2;
  rig.Start(); // first fax taken directly; its "AT" is answered
  std::atomic<bool> stop{false};
  std::thread dispatcher([&] {
    while (!stop)
      rig.Line().Dispatch();
  });
  // The step's log of the finished fax, then its query for the next.
  ASSERT_TRUE(rig.WaitQueued(1));
  // Only the log: the query that follows it must stay unanswered, so it may not be taken by a
  // drain that happens to run after the step queued it.
  rig.Channel().DispatchOne();
  ASSERT_TRUE(rig.WaitQueued(1));
  rig.Line().TheClock().Advance(kFaxSendLimitMs); // nobody answers in time
  ASSERT_TRUE(rig.WaitQueued(2));                 // the step went on: its last report
  while (!rig.Finished()) {
    rig.Channel().WaitForMessage(kNoDeadline);
    rig.Channel().DispatchAll();
  }
  stop = true;
  dispatcher.join();
  EXPECT_EQ(rig.FinishCode(), 0);
  EXPECT_EQ(rig.Machine().faxesDone, 1);
  EXPECT_EQ(rig.storeResults, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.Line().Commands(), (std::vector<std::string>{"ATZ", "AT"}));
  ExpectFinishLast(rig.Messages());
}

TEST(FaxSession, LostDeviceEndsWithThePortError) {
  SessionRig rig([](const std::string& cmd) {
    return cmd == "ATZ" ? std::string("\r\nOK\r\n") : std::string();
  });
  rig.Start();
  rig.Line().Line().SetLineLost(errCantReadBlock);
  ASSERT_TRUE(rig.RunToFinish(3000));
  EXPECT_EQ(rig.FinishCode(), errCantReadBlock);
  EXPECT_EQ(Count(rig.Messages(), WM_FAXERROR, static_cast<uint16_t>(errCantReadBlock)), 1);
  ExpectFinishLast(rig.Messages());
}

TEST(FaxSession, NoTriggerSlots) {
  SessionRig rig(OkToEverything());
  std::vector<int> taken;
  for (int h; (h = PortNewTimerTrigger(rig.Session().Port)) > 0;)
    taken.push_back(h);
  rig.Start();
  ASSERT_TRUE(rig.RunToFinish());
  EXPECT_EQ(rig.FinishCode(), errNoMoreTriggers);
  EXPECT_EQ(Count(rig.Messages(), WM_FAXSTATUS, 1), 0); // no status report on this path
  EXPECT_TRUE(rig.Line().Commands().empty());
  ExpectFinishLast(rig.Messages());
}

TEST(FaxSession, ProgressTexts) {
  EXPECT_EQ(LoadProgressText(42), "User abort");
  EXPECT_EQ(LoadProgressText(1), "Initializing modem for fax processing");
  for (TFaxProgress none : {0, 43, 99})
    EXPECT_EQ(LoadProgressText(none), "") << none;
}

// The real thing: a dispatcher thread on the system clock, the component's channel pumped by
// this thread. Run under ThreadSanitizer to check the locks.
TEST(FaxSession, ThreadedDispatchOnTheSystemClock) {
  auto line = std::make_shared<SerialBackendMemory>();
  std::mutex peerMu;
  std::string pending;
  line->SetOnHostOutput([&] {
    const std::lock_guard<std::mutex> g(peerMu);
    for (char c : line->PeerReadAll()) {
      if (c != '\r') {
        pending += c;
        continue;
      }
      pending.clear();
      line->PeerWrite("\r\nOK\r\n");
    }
  });
  TQvComPort port(TheSystemClock());
  port.SetBackend(line);
  port.SetOpen(true);
  MiniMachine machine;
  gMachine = &machine;
  bool finished = false;
  int16_t code = 1;
  int given = 0;
  FaxEngineRec rec;
  CreateModemData(rec.Modem);
  MessageChannel channel(
      [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
        if (msg == WM_FAXFINISH) {
          finished = true;
          code = AsErrorCode(static_cast<int64_t>(w));
        }
        if (msg == WM_FAXSTATUS) {
          uint16_t total, current;
          int32_t bytes, length;
          GetPageProgress(rec, total, current, bytes, length);
        }
        if (msg == WM_FAXQUERYNEXT && given < 3) {
          ++given;
          return StoreNextFax(rec, "1", "f.apf", "") ? 1 : 0;
        }
        return 0;
      },
      TheSystemClock());
  ASSERT_EQ(CreateSession(rec, "ID", port.Handle(), &channel), 0);
  rec.Modem->ReplyWait = 40;
  RunSession(rec, MiniInit, MiniStep);
  const int64_t limit = TheSystemClock().NowMs() + 20000;
  while (!finished && TheSystemClock().NowMs() < limit) {
    channel.WaitForMessage(TheSystemClock().NowMs() + 50);
    channel.DispatchAll();
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(machine.faxesDone, 3);
  channel.Close();
  port.SetOpen(false);
  line->SetOnHostOutput(nullptr);
  gMachine = nullptr;
  FreeSession(rec);
  FreeModemData(rec.Modem);
}

} // namespace
