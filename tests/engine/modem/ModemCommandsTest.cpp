#include "engine/modem/ModemCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/MessageChannel.h"
#include "tests/engine/rigs/ScriptedLine.h"

namespace {

using namespace qv;
using qv::test::ScriptedLine;

const char kOk[] = "\r\nOK\r\n";
const char kError[] = "\r\nERROR\r\n";

// A modem that answers from a table; commands it does not know get no answer.
ScriptedLine::Replier Table(std::map<std::string, std::string> replies, bool echo = false) {
  return [replies, echo](const std::string& cmd) {
    std::string out = echo ? cmd + "\r" : "";
    auto it = replies.find(cmd);
    if (it != replies.end())
      out += it->second;
    return out;
  };
}

TEST(CommandWaitOK, Exchanges) {
  struct Row {
    const char* what;
    bool echo;
    std::string answer;
    bool result;
    const char* reply; // left in the reply buffer
  };
  const Row rows[] = {
      {"OK", false, kOk, true, "OK"},
      {"echo then OK", true, kOk, true, "OK"},
      {"ERROR", true, kError, false, "ERROR"},
      {"information line then OK", false, "\r\n0,1,2\r\n\r\nOK\r\n", true, "0,1,2"},
      {"information line, nothing after it", false, "\r\n0,1,2\r\n", false, "0,1,2"},
      {"silence", false, "", false, ""},
      {"OK inside a longer line is no result", false, "\r\nBOOK\r\n", false, "BOOK"},
      {"a line with ERROR and OK is no result", false, "\r\nERROR OK\r\nOK\r\n", true, "ERROR OK"},
      // A line before the result does not turn the modem's refusal into success.
      {"unsolicited line then ERROR", false, "\r\nRING\r\n\r\nERROR\r\n", false, "RING"},
      {"information line then ERROR", true, "\r\n0,1,2\r\n\r\nERROR\r\n", false, "0,1,2"},
      {"T.31 carrier error", false, "\r\n+FCERROR\r\n", false, "+FCERROR"},
      // Garbled lines: nothing that is not a whole result line counts as one.
      {"bytes around OK", false, "\r\n\xFFOK\r\n\r\nOK\r\n", true, "\xFFOK"},
      {"noise only", false, std::string("\r\n\x80\x81\x00\x07\r\n", 8), false, "\x80\x81"},
      {"NUL inside OK is dropped", false, std::string("\r\nO\0K\r\n", 7), true, "OK"},
  };
  for (const auto& r : rows) {
    ScriptedLine line(Table({{"AT", r.answer}}, r.echo));
    const int64_t start = line.TheClock().NowMs();
    EXPECT_EQ(CommandWaitOK(line.Rec(), "AT"), r.result) << r.what;
    EXPECT_EQ(line.Modem().Reply, r.reply) << r.what;
    EXPECT_FALSE(PortDataWaiting(line.Handle())) << r.what; // nothing left behind
    EXPECT_EQ(line.Commands(), std::vector<std::string>{"AT"}) << r.what;
    if (std::string(r.what) == "silence") {
      // The whole exchange is limited by ReplyWait (182 ticks) and no more.
      const int64_t waited = line.TheClock().NowMs() - start;
      EXPECT_GE(waited, 182 * 55);
      EXPECT_LE(waited, 182 * 55 + 200);
    }
  }
}

// The same exchanges with the modem's answer arriving one byte at a time.
TEST(CommandWaitOK, RepliesSplitAcrossReads) {
  struct Row {
    bool echo;
    std::string answer;
    bool result;
    const char* reply;
  };
  const Row rows[] = {
      {true, kOk, true, "OK"},
      {true, kError, false, "ERROR"},
      {false, "\r\n0,1,2\r\n\r\nOK\r\n", true, "0,1,2"},
      {false, "\r\nBOOK\r\n\r\nOK\r\n", true, "BOOK"},
  };
  for (const auto& r : rows) {
    ScriptedLine line(Table({{"AT", r.answer}}, r.echo));
    line.Dribble(3);
    EXPECT_EQ(CommandWaitOK(line.Rec(), "AT"), r.result) << r.answer;
    EXPECT_EQ(line.Modem().Reply, r.reply) << r.answer;
  }
}

// While a silent modem is waited for, the user interface's messages keep running: a message gets
// its turn within a short time, not only when the whole reply limit has passed.
TEST(CommandWaitOK, LetsMessagesRunWhileTheModemIsSilent) {
  ScriptedLine line(Table({}));
  std::vector<int64_t> pumps;
  SetThreadPumpHook([&]() -> uint32_t {
    pumps.push_back(line.TheClock().NowMs());
    return 0;
  });
  const int64_t start = line.TheClock().NowMs();
  EXPECT_FALSE(CommandWaitOK(line.Rec(), "AT"));
  SetThreadPumpHook(nullptr);
  int64_t last = start + 100, longest = 0; // the command's own 100 ms pause comes first
  for (int64_t t : pumps) {
    longest = std::max(longest, t - last);
    last = t;
  }
  EXPECT_LE(longest, 100);
  EXPECT_GE(line.TheClock().NowMs() - last, 0);
  EXPECT_LE(line.TheClock().NowMs() - last, 100);
}

// A message run during the wait closes the port (the user cancelled the dialog that opened it):
// the exchange still ends by its limit, polling at its pace rather than spinning.
TEST(CommandWaitOK, PortClosedDuringTheWait) {
  ScriptedLine line(Table({}));
  int pumps = 0;
  bool spun = false;
  SetThreadPumpHook([&]() -> uint32_t {
    if (++pumps == 1)
      line.ClosePort();
    if (pumps == 100000) { // a spinning wait: let the limit pass so that the test ends
      spun = true;
      line.TheClock().Advance(20000);
    }
    return 0;
  });
  const int64_t start = line.TheClock().NowMs();
  EXPECT_FALSE(CommandWaitOK(line.Rec(), "AT"));
  SetThreadPumpHook(nullptr);
  EXPECT_FALSE(spun);
  EXPECT_GE(line.TheClock().NowMs() - start, 182 * 55);
  EXPECT_LE(pumps, 182 * 55 / 20 + 10);
}

TEST(CommandWaitOK, LongInformationLineKeepsItsLast128Characters) {
  std::string info;
  for (int i = 0; i < 200; ++i)
    info += static_cast<char>('A' + i % 26);
  ScriptedLine line(Table({{"ATI", "\r\n" + info + "\r\nOK\r\n"}}));
  EXPECT_TRUE(CommandWaitOK(line.Rec(), "ATI"));
  EXPECT_EQ(line.Modem().Reply, info.substr(200 - 128));
}

TEST(CommandWaitOK, WriteErrorIsFalse) {
  ScriptedLine line(Table({{"AT", kOk}}));
  line.Rec().Session->Port = 0; // no such port
  EXPECT_FALSE(CommandWaitOK(line.Rec(), "AT"));
}

TEST(CommandWaitOK, RestoresDispatchSetting) {
  ScriptedLine line(Table({{"AT", kOk}}));
  bool old = true;
  PortSuspendDispatch(line.Handle(), old, true);
  EXPECT_TRUE(CommandWaitOK(line.Rec(), "AT"));
  PortSuspendDispatch(line.Handle(), old, false);
  EXPECT_TRUE(old); // still suspended after the exchange
  EXPECT_TRUE(CommandWaitOK(line.Rec(), "AT"));
  PortSuspendDispatch(line.Handle(), old, false);
  EXPECT_FALSE(old);
}

TEST(ModemCommands, CommandsArePacedAndResetTheReply) {
  ScriptedLine line(Table({}));
  line.Modem().Reply = "junk";
  line.Modem().CrLfState = 1;
  const int64_t t0 = line.TheClock().NowMs();
  EXPECT_EQ(SendCommand(line.Rec(), "ATH0"), 0);
  EXPECT_EQ(line.TheClock().NowMs() - t0, 100);
  EXPECT_TRUE(line.Modem().Reply.empty());
  EXPECT_EQ(line.Modem().CrLfState, 0);
  EXPECT_EQ(SendModulationCmd(line.Rec(), "AT+FTM=96"), 0);
  EXPECT_EQ(SendHdlcReceive(line.Rec()), 0);
  EXPECT_EQ(SendHdlcTransmit(line.Rec()), 0);
  // 40 ms of silence before a modulation and before HDLC transmission; listening at once.
  EXPECT_EQ(line.TheClock().NowMs() - t0, 180);
  const std::vector<std::string> want = {"ATH0", "AT+FTM=96", "AT+FRH=3", "AT+FTH=3"};
  EXPECT_EQ(line.Commands(), want);
  EXPECT_FALSE(TickTimerExpired(line.Modem().ReplyTimer));
  line.TheClock().Advance(182 * 55);
  EXPECT_TRUE(TickTimerExpired(line.Modem().ReplyTimer));
}

TEST(ModemCommands, ResetArmsTheSessionTimeout) {
  ScriptedLine line(Table({}));
  const int timer = PortNewTimerTrigger(line.Handle());
  ASSERT_GT(timer, 0);
  line.Rec().Session->TimeoutTimer = static_cast<uint32_t>(timer);
  int fired = 0;
  static int* sFired = nullptr;
  sFired = &fired;
  PortAddTriggerHandler(
      line.Handle(), 0,
      [](uintptr_t, uint32_t msg, uint32_t, int32_t) {
        if (msg == WM_PORTTIMER)
          ++*sFired;
      },
      true);
  ResetReply(line.Rec());
  line.TheClock().Advance(182 * 55 - 55);
  line.Dispatch();
  EXPECT_EQ(fired, 0);
  line.TheClock().Advance(55);
  line.Dispatch();
  EXPECT_EQ(fired, 1);
}

TEST(ModemCommands, DelaysUseTheFullClock) {
  ScriptedLine line(Table({}));
  // Near where a 31-bit millisecond count would wrap the delay still lasts its time.
  line.TheClock().AdvanceTo((int64_t{1} << 31) - 50);
  const int64_t t0 = Milliseconds();
  EXPECT_EQ(t0, (int64_t{1} << 31) - 50);
  DelayMs(1000);
  EXPECT_EQ(Milliseconds() - t0, 1000);
  DelayMs(0);
  EXPECT_EQ(Milliseconds() - t0, 1000);
}

TEST(ModemCommands, ResetModemLinesDropsDtrForHalfASecond) {
  ScriptedLine line(Table({}));
  PortSetModemLines(line.Handle(), true, true);
  const int64_t t0 = line.TheClock().NowMs();
  ResetModemLines(line.Rec());
  EXPECT_EQ(line.TheClock().NowMs() - t0, 1000);
  EXPECT_TRUE(line.Line().Dtr());
  EXPECT_TRUE(line.Line().Rts());
}

TEST(ModemCommands, ReplyTestsOnTheBuffer) {
  ScriptedLine line(Table({}));
  auto& m = line.Modem();
  auto& rec = line.Rec();
  m.Reply = "CONNECT 9600";
  EXPECT_TRUE(ReplyHasConnect(rec));
  m.Reply = "NO CARRIER";
  EXPECT_TRUE(ReplyHasNoCarrier(rec));
  EXPECT_FALSE(ReplyHasConnect(rec));
  // T.31's error result after "AT+FRM=" met another carrier.
  m.Reply = "\r\n+FCERROR\r\n";
  EXPECT_TRUE(ReplyHasError(rec));
  m.Reply = "+FCERRORS";
  EXPECT_FALSE(ReplyHasError(rec));
  m.Reply = "+FTSI: \"+FCERROR\"";
  EXPECT_FALSE(ReplyHasError(rec));
  m.Reply = "+FCSI: \"ERROR OK +FHNG:1\"";
  EXPECT_FALSE(ReplyHasError(rec));
  EXPECT_FALSE(ReplyHasOK(rec));
  BuildClass2Commands(m, false);
  EXPECT_FALSE(ReplyHasHangup(rec));
  m.Reply = "+FHNG:100";
  EXPECT_TRUE(ReplyHasHangup(rec));
  EXPECT_EQ(ParseHangupCode(rec), 100);
  BuildClass2Commands(m, true);
  EXPECT_FALSE(ReplyHasHangup(rec));
  m.Reply = "+FHS:22";
  EXPECT_TRUE(ReplyHasHangup(rec));
  EXPECT_EQ(ParseHangupCode(rec), 22);
  m.Class2Commands = TClass2CommandSet{};
  EXPECT_FALSE(ReplyHasHangup(rec)); // Class 1 has no hang-up word
}

TEST(ClassDetection, ParsesTheClassList) {
  struct Row {
    const char* list;
    bool c1, c2, c20;
  };
  const Row rows[] = {{"0,1,2", true, true, false},       {"0,1,2,2.0", true, true, true},
                      {"0,1,2.0", true, false, true},     {"0,1,1.0", true, false, false},
                      {"(0,1,2)", true, true, false},     {"0, 2.0, 2.1", false, false, true},
                      {"0,8", false, false, false},       {"", false, false, false},
                      {"10,12,2.01", false, false, false}};
  for (const auto& r : rows) {
    bool c1, c2, c20;
    ParseClassList(r.list, c1, c2, c20);
    EXPECT_EQ(c1, r.c1) << r.list;
    EXPECT_EQ(c2, r.c2) << r.list;
    EXPECT_EQ(c20, r.c20) << r.list;
  }
}

TEST(ClassDetection, AsksTheClassQuery) {
  struct Row {
    std::string answer;
    bool result, c1, c2, c20;
  };
  const Row rows[] = {
      {"\r\n0,1,2,2.0\r\n\r\nOK\r\n", true, true, true, true},
      {"\r\n+FCLASS: 0,1,2.0\r\nOK\r\n", true, true, false, true},
      {"\r\nOK\r\n", true, false, false, false}, // a bare OK lists nothing
      {"\r\nERROR\r\n", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const auto& r : rows) {
    // Any other query of a class gets a bare OK: only the list may count.
    ScriptedLine line([&r](const std::string& cmd) -> std::string {
      if (cmd == "AT+FCLASS=?")
        return r.answer;
      return kOk;
    });
    bool c1 = true, c2 = true, c20 = true;
    EXPECT_EQ(DetectClassSupport(line.Rec(), c1, c2, false, c20), r.result) << r.answer;
    EXPECT_EQ(c1, r.c1) << r.answer;
    EXPECT_EQ(c2, r.c2) << r.answer;
    EXPECT_EQ(c20, r.c20) << r.answer;
    EXPECT_EQ(line.Commands(), std::vector<std::string>{"AT+FCLASS=?"});
  }
}

TEST(ClassDetection, ResetFirstWithTwoTries) {
  int inits = 0;
  ScriptedLine line([&inits](const std::string& cmd) -> std::string {
    if (cmd == "ATE0Q0V1X4S0=0S2=43")
      return ++inits == 1 ? "\r\nRING\r\n\r\nOK\r\n" : kOk;
    if (cmd == "AT+FCLASS=?")
      return "\r\n0,1,2\r\nOK\r\n";
    return "";
  });
  bool c1, c2, c20;
  EXPECT_TRUE(DetectClassSupport(line.Rec(), c1, c2, true, c20));
  EXPECT_EQ(inits, 2); // the first answer began with another line
  EXPECT_TRUE(c1 && c2 && !c20);
  EXPECT_EQ(ChooseFaxClass(line.Rec(), fcDetect), fcClass2);
  EXPECT_EQ(line.Rec().Session->FaxClass, fcClass2);
  EXPECT_EQ(ChooseFaxClass(line.Rec(), fcClass1), fcClass1);
}

TEST(ClassDetection, AnswersSplitAcrossReads) {
  ScriptedLine line([](const std::string& cmd) -> std::string {
    if (cmd == "AT+FCLASS=?")
      return "\r\n+FCLASS: 0,1,2,2.0\r\n\r\nOK\r\n";
    return kOk;
  });
  line.Dribble(2);
  EXPECT_EQ(ChooseFaxClass(line.Rec(), fcDetect), fcClass2_0);
  const std::vector<std::string> want = {"ATE0Q0V1X4S0=0S2=43", "AT+FCLASS=?"};
  EXPECT_EQ(line.Commands(), want);
}

TEST(ClassDetection, NoAnswerToTheResetIsUnknown) {
  ScriptedLine line(Table({{"ATE0Q0V1X4S0=0S2=43", kError}}));
  bool c1, c2, c20;
  EXPECT_FALSE(DetectClassSupport(line.Rec(), c1, c2, true, c20));
  EXPECT_EQ(ChooseFaxClass(line.Rec(), fcDetect), fcUnknown);
}

TEST(ModemCommands, InitBaudSwitching) {
  ScriptedLine line(Table({}));
  auto& m = line.Modem();
  SwitchInitBaud(line.Rec(), false); // InitBaud 0: nothing
  EXPECT_EQ(line.Line().BaudChanges(), 0);
  StoreBaudRates(line.Rec(), 2400, 0, false);
  EXPECT_EQ(m.NormalBaud, 19200); // the port's rate
  const int64_t t0 = line.TheClock().NowMs();
  SwitchInitBaud(line.Rec(), false);
  SwitchInitBaud(line.Rec(), false);
  EXPECT_EQ(line.Line().Baud(), 2400);
  EXPECT_TRUE(m.AtInitBaud);
  EXPECT_EQ(line.TheClock().NowMs() - t0, 9 * 55);
  SwitchInitBaud(line.Rec(), true);
  SwitchInitBaud(line.Rec(), true);
  EXPECT_EQ(line.Line().Baud(), 19200);
  EXPECT_FALSE(m.AtInitBaud);
  EXPECT_EQ(line.TheClock().NowMs() - t0, 18 * 55);
}

TEST(ModemCommands, PageProgressOfASender) {
  ScriptedLine line(Table({}));
  auto& s = *line.Rec().Session;
  s.IsSender = true;
  s.Page = 2;
  s.BytesDone = 10;
  s.PageLength = 500;
  line.Modem().ApfHeader.PageCount = 3;
  line.SetRawSink([](const std::string&) {}); // the peer does not read the line here
  uint16_t total, current;
  int32_t bytes, length;
  // The queries see the counters of the last status report, not the live fields.
  GetPageProgress(line.Rec(), total, current, bytes, length);
  EXPECT_EQ(current, 0);
  TakeProgressSnapshot(line.Rec());
  GetPageProgress(line.Rec(), total, current, bytes, length);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(current, 2);
  EXPECT_EQ(bytes, 10);
  EXPECT_EQ(length, 500);
  s.SendingCover = true;
  s.IsSender = false;
  TakeProgressSnapshot(line.Rec());
  GetPageProgress(line.Rec(), total, current, bytes, length);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(current, 2);
  EXPECT_EQ(length, 0);
}

} // namespace
