// The Class 2 modem driven byte by byte by a scripted host: the command sets of both classes,
// a page sent and a page received each way, and the scripted faults.
#include "Class2Modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaxPages.h"
#include "support/TempDir.h"

namespace qv::class2modem {
namespace {

using test::Page;

// Drives a Class2Modem directly, with no port or clock around it: Host writes bytes in, then
// alternates reads with 20 ms steps of simulated time until the awaited reply shows up. The tests
// for both classes take their command and report names from ClassNames, and branch on its flag
// where the protocols themselves differ. Sending tests set up, dial, send stuffed pages and
// compare the TIFF the far machine wrote; receiving tests write that TIFF first, answer, release
// the page with DC2 and decode what arrives. Host keeps a position in the received text, so
// expectations must follow the order of the replies.
constexpr char kDle = 0x10;
constexpr char kEtx = 0x03;
constexpr char kDc2 = 0x12;

// A host that talks to the modem as a Class 2 program does.
class Host {
 public:
  // Holds a reference, so the modem has to outlive its host; the tests declare the modem first.
  explicit Host(Class2Modem& m) : m_(m) {}

  void Send(const std::string& s) { m_.Write(s.data(), s.size()); }

  // Moves time on until `want` shows up after what was matched before.
  bool Expect(const std::string& want, int ms = 10000) {
    // Reading comes before advancing, so a reply that is already waiting costs no simulated time.
    // With the default of 10000 ms the loop gives up after 501 reads.
    for (int t = 0; t <= ms; t += 20) {
      seen_ += m_.Read();
      // Searching the whole gathered text from mark_ finds a reply that was split between two
      // reads. Text passed over on the way to a match cannot be matched later.
      size_t p = seen_.find(want, mark_);
      if (p != std::string::npos) {
        mark_ = p + want.size();
        return true;
      }
      m_.Advance(20);
    }
    return false;
  }
  bool Command(const std::string& cmd, const std::string& want, int ms = 10000) {
    Send(cmd + "\r");
    return Expect(want, ms);
  }
  // Everything after the last match up to `end`, which is consumed too.
  std::string Until(const std::string& end) {
    // The start is saved because Expect moves mark_ behind the end text. If that text never comes,
    // the result is empty and mark_ stays where it was.
    const size_t from = mark_;
    if (!Expect(end)) {
      return {};
    }
    // With from at 10 and a 4-byte end text found at 25, mark_ is 29 and the length is 29 - 10 - 4
    // = 15, the bytes between the two matches.
    return seen_.substr(from, mark_ - from - end.size());
  }
  const std::string& Seen() const { return seen_; }

 private:
  Class2Modem& m_;
  std::string seen_;
  size_t mark_ = 0;
};

// Doubles each DLE so that page data cannot look like an end mark: 41 10 42 becomes 41 10 10 42.
// The real end mark has to be added after this call, or its DLE would be doubled too.
std::string Stuffed(const std::string& data) {
  std::string s;
  for (char c : data) {
    s += c;
    if (c == kDle) {
      s += kDle;
    }
  }
  return s;
}

// Takes page data as the modem delivers it and stops at DLE ETX: 10 10 41 10 03 gives 10 41.
// Without an end mark the whole input is converted, and a single DLE as the very last byte is
// kept.
std::string Unstuffed(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kDle && i + 1 < s.size()) {
      if (s[i + 1] == kEtx) {
        break;
      }
      // Steps over both bytes of the pair. Otherwise the second DLE of 10 10 03 would be read
      // together with the 03 and end the page too early.
      out += s[++i];
      continue;
    }
    out += s[i];
  }
  return out;
}

// Mirrors the bits of each octet, bit 0 to bit 7 and so on: 13 hex has bits 0, 1 and 4 set and
// becomes C8. Applying it twice gives the input back.
std::string Reversed(const std::string& s) {
  std::string out;
  for (char ch : s) {
    auto b = static_cast<uint8_t>(ch);
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
      if ((b & (1u << i)) != 0) {
        r |= static_cast<uint8_t>(0x80u >> i);
      }
    }
    out += static_cast<char>(r);
  }
  return out;
}

// The names of the two command sets.
struct ClassNames {
  // The two tables below fill these fields by position, so a field added or moved here must be
  // added or moved in both of them.
  const char* name;
  const char* select;
  const char* localId;
  // Sending hosts set their format with params, receiving hosts with caps.
  const char* params;
  const char* caps;
  const char* connect;
  // The far machine's ID comes under calledId when the host dialled and under callerId when the
  // host answered.
  const char* calledId;
  const char* callerId;
  // remoteParams reports what the far machine can do, sessionParams what the call really uses.
  const char* remoteParams;
  const char* sessionParams;
  const char* pageStatus;
  const char* hangup;
  // Selects what names alone cannot express: how a page ends, the bit order of received data, and
  // the form of the hang-up code.
  bool class20;
};

const ClassNames kClass2{"Class2", "AT+FCLASS=2", "AT+FLID", "AT+FDIS", "AT+FDCC",
                         "+FCON",  "+FCSI:",      "+FTSI:",  "+FDIS:",  "+FDCS:",
                         "+FPTS:", "+FHNG:",      false};
const ClassNames kClass20{"Class20", "AT+FCLASS=2.0", "AT+FLI", "AT+FIS", "AT+FCC", "+FCO", "+FCI:",
                          "+FTI:",   "+FIS:",         "+FCS:",  "+FPS:",  "+FHS:",  true};

// GoogleTest finds this through the argument's namespace and uses it in failure messages, which
// would otherwise show the struct's raw bytes.
void PrintTo(const ClassNames& c, std::ostream* os) {
  *os << c.name;
}

// The helpers return void because the ASSERT macros require it. A failed ASSERT inside one leaves
// that helper, not the calling test.
class Class2ModemTest : public ::testing::TestWithParam<ClassNames> {
 protected:
  const ClassNames& C() const { return GetParam(); }

  // The set-up of a sending host, up to the dial.
  void SetUpToSend(Host& h) {
    // With echo off first, the text gathered from here on holds the modem's replies and not the
    // host's own commands.
    ASSERT_TRUE(h.Command("ATE0", "OK\r\n"));
    ASSERT_TRUE(h.Command(C().select, "OK\r\n"));
    ASSERT_TRUE(h.Command(std::string(C().localId) + "=\"HOST STATION\"", "OK\r\n"));
    if (C().class20) {
      ASSERT_TRUE(h.Command("AT+FLO=2", "OK\r\n"));
      // Dial and SendPage wait for ID and parameter reports, which Class 2.0 gives only after this
      // command.
      ASSERT_TRUE(h.Command("AT+FNR=1,1,1,0", "OK\r\n"));
    }
    // The leading 1,5 stands for fine resolution and 14400 bit/s. It has to be set before
    // dialling, since the training is done in the host's format.
    ASSERT_TRUE(h.Command(std::string(C().params) + "=1,5,0,2,0,0,0,0", "OK\r\n"));
  }
  void SetUpToReceive(Host& h) {
    ASSERT_TRUE(h.Command("ATE0", "OK\r\n"));
    ASSERT_TRUE(h.Command(C().select, "OK\r\n"));
    ASSERT_TRUE(h.Command("AT+FCR=1", "OK\r\n"));
    ASSERT_TRUE(h.Command(std::string(C().localId) + "=\"HOST STATION\"", "OK\r\n"));
    ASSERT_TRUE(h.Command("AT+FAA=0", "OK\r\n"));
    ASSERT_TRUE(h.Command(std::string(C().caps) + "=1,5,0,2,0,0,0,0", "OK\r\n"));
    if (C().class20) {
      ASSERT_TRUE(h.Command("AT+FLO=2", "OK\r\n"));
      ASSERT_TRUE(h.Command("AT+FNR=1,1,1,0", "OK\r\n"));
    }
  }
  // Dials and waits for the connection's reports and OK.
  void Dial(Host& h) {
    ASSERT_TRUE(h.Command("ATDT5551234", std::string(C().connect) + "\r\n"));
    ASSERT_TRUE(h.Expect(std::string(C().calledId) + "\"REMOTE RECEIVER\"\r\n"));
    // Matched as a prefix: resolution and rate are checked here, the remaining values are left
    // open.
    ASSERT_TRUE(h.Expect(std::string(C().remoteParams) + "1,5,"));
    ASSERT_TRUE(h.Expect("OK\r\n"));
  }
  // One page: +FDT, its data, and the end of page with the post-page message (0 MPS, 2 EOP).
  void SendPage(Host& h, const std::string& data, int ppm, bool first) {
    h.Send("AT+FDT\r");
    // The session parameters are reported ahead of CONNECT at the first +FDT of a call. Later
    // pages, and repeats of a refused one, pass false so as not to wait for a report that was
    // already given.
    if (first) {
      ASSERT_TRUE(h.Expect(std::string(C().sessionParams) + "1,5,0,"));
    }
    ASSERT_TRUE(h.Expect("CONNECT\r\n"));
    if (!C().class20) {
      ASSERT_TRUE(h.Expect("\x11")); // XON
    }
    h.Send(Stuffed(data));
    // Class 2.0 puts the post-page message into the end mark itself, a comma for 0, a semicolon
    // for 1 and a full stop for 2. Class 2 ends the data with DLE ETX, waits for OK and then names
    // the message with +FET. Either way the page's verdict is still to come when this returns, and
    // the caller has to await it.
    if (C().class20) {
      h.Send(std::string{kDle, ppm == 0 ? ',' : ppm == 1 ? ';' : '.'});
    } else {
      h.Send(std::string{kDle, kEtx});
      ASSERT_TRUE(h.Expect("OK\r\n"));
      h.Send("AT+FET=" + std::to_string(ppm) + "\r");
    }
  }

  qvtest::TempDir dir_;
};

TEST_P(Class2ModemTest, SendsTheHostsPagesToTheFarMachine) {
  Class2Options o;
  o.file = dir_.File("far.tif");
  Class2Modem m(o);
  Host h(m);
  SetUpToSend(h);
  Dial(h);
  const std::vector<Page> pages = {test::PatternPage(200, 7), test::PatternPage(120, 8)};
  for (size_t i = 0; i < pages.size(); ++i) {
    const bool last = i + 1 == pages.size();
    SendPage(h, test::LineData(dir_.File("scratch.tif"), pages[i], true), last ? 2 : 0, i == 0);
    // Status 1 means accepted, and the row count follows it: 1,200 for the first page and 1,120
    // for the second.
    ASSERT_TRUE(h.Expect(std::string(C().pageStatus) + "1," + std::to_string(pages[i].size())));
    if (last) {
      // The report comes before the last OK. Class 2 writes the code as a plain number, Class 2.0
      // as two characters.
      ASSERT_TRUE(h.Expect(std::string(C().hangup) + (C().class20 ? "00" : "0") + "\r\n"));
    }
    ASSERT_TRUE(h.Expect("OK\r\n"));
  }
  EXPECT_TRUE(m.Finished());
  EXPECT_FALSE(m.CallConnected());
  softmodem::CallOutcome out = m.Outcome();
  EXPECT_EQ(out.code, softmodem::kOutcomeOk) << out.text;
  EXPECT_TRUE(out.success);
  // Pages are counted from the far machine's side, so what the host sends counts as received.
  EXPECT_EQ(out.pagesRx, 2);
  EXPECT_EQ(out.bitRate, 14400);
  std::vector<Page> got = test::ReadTiffPages(o.file);
  ASSERT_EQ(got.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_TRUE(got[i] == pages[i]) << "page " << i + 1;
  }
}

TEST_P(Class2ModemTest, HostReceivesTheFarMachinesPageAfterItsDc2) {
  const Page sent = test::PatternPage(150, 9);
  Class2Options o;
  o.role = softmodem::Role::Send;
  o.file = dir_.File("far.tif");
  // The file must exist before ATA, because the whole far call runs at that command.
  ASSERT_TRUE(test::WriteG3Tiff(o.file, {sent}, true));
  Class2Modem m(o);
  Host h(m);
  SetUpToReceive(h);
  ASSERT_TRUE(h.Expect("RING\r\n", 2000));
  ASSERT_TRUE(h.Command("ATA", std::string(C().connect) + "\r\n"));
  ASSERT_TRUE(h.Expect(std::string(C().callerId) + "\"REMOTE SENDER\"\r\n"));
  ASSERT_TRUE(h.Expect(std::string(C().sessionParams) + "1,5,0,"));
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FDR", "CONNECT\r\n"));
  EXPECT_TRUE(h.Expect("", 200));
  EXPECT_EQ(m.Readable(), 0u) << "no data before the host's DC2";
  h.Send(std::string{kDc2});
  // The match includes the CR LF that opens the status line, so this framing does not end up in
  // the page data. What remains starts right behind CONNECT and ends with DLE ETX, where Unstuffed
  // stops.
  std::string data = Unstuffed(h.Until("\r\n" + std::string(C().pageStatus) + "1,150,"));
  ASSERT_FALSE(data.empty());
  ASSERT_TRUE(h.Expect("+FET:2\r\n"));
  ASSERT_TRUE(h.Expect("OK\r\n"));
  if (!C().class20) {
    data = Reversed(data); // Class 2 delivers each octet's first bit in its top bit
  }
  EXPECT_TRUE(test::DecodeLineData(dir_.File("decoded.tif"), data, 150) == sent);
  // No page is left after +FET:2, so asking for one more yields the hang-up report and ends the
  // call.
  ASSERT_TRUE(h.Command("AT+FDR", std::string(C().hangup) + (C().class20 ? "00" : "0") + "\r\n"));
  ASSERT_TRUE(h.Expect("OK\r\n"));
  EXPECT_TRUE(m.Finished());
  softmodem::CallOutcome out = m.Outcome();
  EXPECT_EQ(out.code, softmodem::kOutcomeOk) << out.text;
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.pagesTx, 1);
}

// The generator makes the test names end in Class2 and Class20. GoogleTest accepts no full stop in
// such a name, which is why 2.0 is not spelled out.
INSTANTIATE_TEST_SUITE_P(Classes, Class2ModemTest, ::testing::Values(kClass2, kClass20),
                         [](const auto& p) { return std::string(p.param.name); });

// Exact replies, with echo off: the class list, the command sets of each class and none outside
// them, parameter checks, commands that need a call.
TEST(Class2ModemCommands, EachClassAnswersItsOwnCommandSet) {
  struct Exchange {
    const char* command;
    const char* reply;
  };
  // One modem runs the whole script, so the order matters and settings carry over. After 1,3 the
  // command with ",4" leaves the first value alone and changes the second, giving 1,4; the refused
  // 1,6 changes nothing, and the same 1,4 is read back later under the Class 2.0 name.
  const Exchange kScript[] = {
      {"ATE0Q0V1X4S0=0S2=43", "ATE0Q0V1X4S0=0S2=43\r\r\nOK\r\n"}, // echoed before E0 acts
      {"AT+FCLASS=?", "\r\n0,1,2,2.0\r\n\r\nOK\r\n"},
      {"AT+FCLASS=1", "\r\nOK\r\n"},
      {"AT+FDCC=?", "\r\nERROR\r\n"}, // no Class 2 commands under Class 1
      {"AT+FDIS=1,3,0,2,0,0,0,0", "\r\nERROR\r\n"},
      {"AT+FCLASS=2", "\r\nOK\r\n"},
      {"AT+FCLASS?", "\r\n2\r\n\r\nOK\r\n"},
      {"AT+FDCC=?", "\r\n(0,1),(0-5),(0-2),(0-2),(0,1),(0),(0),(0-7)\r\n\r\nOK\r\n"},
      {"AT+FDIS=1,3,0,2,0,0,0,0", "\r\nOK\r\n"},
      {"AT+FDIS=,4", "\r\nOK\r\n"},
      {"AT+FDIS?", "\r\n1,4,0,2,0,0,0,0\r\n\r\nOK\r\n"},
      {"AT+FDIS=1,6", "\r\nERROR\r\n"},
      {"AT+FLID=\"12 34\"", "\r\nOK\r\n"},
      {"AT+FLID?", "\r\n\"12 34\"\r\n\r\nOK\r\n"},
      {"AT+FLID=12", "\r\nERROR\r\n"},
      {"AT+FIS=1,3,0,2,0,0,0,0", "\r\nERROR\r\n"}, // a Class 2.0 name
      {"AT+FDT", "\r\nERROR\r\n"},                 // no call
      {"AT+FDR", "\r\nERROR\r\n"},
      {"AT+FET=2", "\r\nERROR\r\n"},
      {"AT+FCR=1;+FAA=0", "\r\nOK\r\n"},
      {"AT+FCLASS=2.0", "\r\nOK\r\n"},
      {"AT+FIS?", "\r\n1,4,0,2,0,0,0,0,0\r\n\r\nOK\r\n"},
      {"AT+FDIS?", "\r\nERROR\r\n"},
      {"AT+FLO=2", "\r\nOK\r\n"},
      {"AT+FNR=1,1,1,0", "\r\nOK\r\n"},
      {"AT+FKS", "\r\nOK\r\n"},
      {"AT+FCLASS=3", "\r\nERROR\r\n"},
      {"+++ATH0", "\r\nOK\r\n"},             // an escape before the command is not part of it
      {"ATD5551234", "\r\nNO DIALTONE\r\n"}, // the far machine calls on this line
  };
  qvtest::TempDir dir;
  Class2Options o;
  // In this role the far machine is the one that calls, which the last exchange relies on for NO
  // DIALTONE.
  o.role = softmodem::Role::Send;
  o.file = dir.File("unused.tif");
  Class2Modem m(o);
  for (const Exchange& e : kScript) {
    const std::string cmd = std::string(e.command) + "\r";
    m.Write(cmd.data(), cmd.size());
    // Replies are read without advancing time, so they must be ready at once, and no RING can get
    // between them.
    EXPECT_EQ(m.Read(), e.reply) << e.command;
  }
}

TEST(Class2ModemCommands, EchoesCommandsUntilToldNotTo) {
  Class2Modem m(Class2Options{});
  m.Write("AT\r", 3);
  EXPECT_EQ(m.Read(), "AT\r\r\nOK\r\n");
  m.Write("ATE0\r", 5);
  EXPECT_EQ(m.Read(), "ATE0\r\r\nOK\r\n");
  m.Write("AT\r", 3);
  EXPECT_EQ(m.Read(), "\r\nOK\r\n");
}

class Class2ModemFaults : public Class2ModemTest {};

TEST_P(Class2ModemFaults, RefusedPageIsSentAgainAndOnlyTheGoodCopyArrives) {
  Class2Options o;
  o.file = dir_.File("far.tif");
  o.faults.refusePage = 1;
  // With two refusals of page 1, attempts 1 and 2 get status 2 and the third gets 1,100.
  o.faults.refuseTimes = 2;
  Class2Modem m(o);
  Host h(m);
  SetUpToSend(h);
  Dial(h);
  const Page page = test::PatternPage(100, 3);
  const std::string data = test::LineData(dir_.File("scratch.tif"), page, true);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SendPage(h, data, 2, attempt == 1);
    const std::string want = attempt < 3 ? "2," : "1,100,";
    ASSERT_TRUE(h.Expect(std::string(C().pageStatus) + want)) << "attempt " << attempt;
    ASSERT_TRUE(h.Expect("OK\r\n"));
    // A refused last page leaves the call open even though the host has already said that no more
    // pages follow; acceptance of the third copy ends it.
    EXPECT_EQ(m.Finished(), attempt == 3);
  }
  EXPECT_TRUE(m.Outcome().success);
  std::vector<Page> got = test::ReadTiffPages(o.file);
  // A count of one proves that the refused copies were not passed on.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == page);
}

TEST_P(Class2ModemFaults, FarMachineHangingUpAfterMpsGivesTheVerdictAtTheEnd) {
  Class2Options o;
  o.file = dir_.File("far.tif");
  o.faults.dropAfterMps = true;
  Class2Modem m(o);
  Host h(m);
  SetUpToSend(h);
  Dial(h);
  const std::string data = test::LineData(dir_.File("scratch.tif"), test::PatternPage(90, 1), true);
  SendPage(h, data, 0, true);
  // The modem accepts both pages by itself before the far machine gets either, so the drop after
  // the first MPS cannot show up here.
  ASSERT_TRUE(h.Expect(std::string(C().pageStatus) + "1,"));
  ASSERT_TRUE(h.Expect("OK\r\n"));
  SendPage(h, data, 2, false);
  ASSERT_TRUE(h.Expect(std::string(C().pageStatus) + "1,"));
  // No answer to MPS from the far machine, three times.
  ASSERT_TRUE(h.Expect(std::string(C().hangup) + "52\r\n")) << h.Seen();
  ASSERT_TRUE(h.Expect("OK\r\n"));
  softmodem::CallOutcome out = m.Outcome();
  EXPECT_TRUE(m.Finished());
  EXPECT_FALSE(out.success);
  EXPECT_NE(out.code, softmodem::kOutcomeOk);
}

TEST_P(Class2ModemFaults, GivenHangupCodeEndsTheCall) {
  Class2Options o;
  o.file = dir_.File("far.tif");
  o.faults.hangupCode = 100;
  Class2Modem m(o);
  Host h(m);
  SetUpToSend(h);
  Dial(h);
  SendPage(h, test::LineData(dir_.File("scratch.tif"), test::PatternPage(40, 1), true), 2, true);
  // Nothing went wrong in this call; the code is imposed by the fault setting. Class 2.0 has two
  // characters for it, so 100 appears as A0 and not as hexadecimal 64.
  ASSERT_TRUE(h.Expect(std::string(C().hangup) + (C().class20 ? "A0" : "100") + "\r\n"));
}

TEST_P(Class2ModemFaults, ErrorAfterANamedCommand) {
  Class2Options o;
  o.file = dir_.File("far.tif");
  // The text is looked for anywhere in the command line, so the name alone also catches the
  // command with its values. The command after it shows that one ERROR does not upset the modem.
  o.faults.errorOn = C().params;
  Class2Modem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("ATE0", "OK\r\n"));
  ASSERT_TRUE(h.Command(C().select, "OK\r\n"));
  EXPECT_TRUE(h.Command(std::string(C().params) + "=1,5,0,2,0,0,0,0", "\r\nERROR\r\n"));
  EXPECT_TRUE(h.Command("AT+FCR=1", "\r\nOK\r\n"));
}

TEST_P(Class2ModemFaults, LineResultsOnDialAndEveryRedial) {
  struct LineCase {
    softmodem::LineFault fault;
    bool voice;
    const char* result;
    int code;
  };
  const LineCase kCases[] = {
      {softmodem::LineFault::Busy, false, "\r\nBUSY\r\n", softmodem::kOutcomeBusy},
      {softmodem::LineFault::NoAnswer, false, "\r\nNO ANSWER\r\n", softmodem::kOutcomeNoAnswer},
      {softmodem::LineFault::NoDialtone, false, "\r\nNO DIALTONE\r\n",
       softmodem::kOutcomeNoDialtone},
      {softmodem::LineFault::None, true, "\r\nVOICE\r\n", softmodem::kOutcomeNoAnswer},
  };
  for (const LineCase& c : kCases) {
    Class2Options o;
    o.file = dir_.File("never.tif");
    o.fault = c.fault;
    o.faults.voice = c.voice;
    Class2Modem m(o);
    Host h(m);
    SetUpToSend(h);
    EXPECT_TRUE(h.Command("ATDT5551234", c.result)) << c.result;
    EXPECT_TRUE(m.Finished());
    EXPECT_EQ(m.Outcome().code, c.code);
    // The call is already over at this point, yet a new ATD must be taken and meet the same line
    // condition again.
    EXPECT_TRUE(h.Command("ATDT5551234", c.result)) << "redial " << c.result;
  }
}

TEST_P(Class2ModemFaults, SecondDocumentIsAnnouncedWithFet1) {
  const std::vector<Page> first = {test::PatternPage(80, 1)};
  const std::vector<Page> second = {test::PatternPage(70, 2)};
  Class2Options o;
  o.role = softmodem::Role::Send;
  o.file = dir_.File("far1.tif");
  o.faults.secondDocument = dir_.File("far2.tif");
  ASSERT_TRUE(test::WriteG3Tiff(o.file, first, true));
  ASSERT_TRUE(test::WriteG3Tiff(o.faults.secondDocument, second, true));
  Class2Modem m(o);
  Host h(m);
  SetUpToReceive(h);
  ASSERT_TRUE(h.Command("ATA", "OK\r\n"));
  const Page* expected[] = {&first[0], &second[0]};
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(h.Command("AT+FDR", "CONNECT\r\n"));
    h.Send(std::string{kDc2});
    // The row count is left out of the match because it differs between the documents, 80 and then
    // 70; the decoder gets it from the expected page.
    std::string data = Unstuffed(h.Until("\r\n" + std::string(C().pageStatus) + "1,"));
    // Code 1 tells the host that another document follows, 2 that nothing does.
    ASSERT_TRUE(h.Expect(page == 0 ? "+FET:1\r\n" : "+FET:2\r\n"));
    ASSERT_TRUE(h.Expect("OK\r\n"));
    if (!C().class20) {
      data = Reversed(data);
    }
    const int rows = static_cast<int>(expected[page]->size());
    EXPECT_TRUE(test::DecodeLineData(dir_.File("decoded.tif"), data, rows) == *expected[page]);
  }
  ASSERT_TRUE(h.Command("AT+FDR", std::string(C().hangup)));
  EXPECT_EQ(m.Outcome().pagesTx, 2);
  EXPECT_TRUE(m.Outcome().success);
}

TEST_P(Class2ModemFaults, XoffHoldsThePageAndXonReleasesIt) {
  Class2Options o;
  o.role = softmodem::Role::Send;
  o.file = dir_.File("far.tif");
  // With 400 rows the coded page is larger than the 4096 bytes one read hands out, so some of it
  // is still waiting when XOFF arrives.
  ASSERT_TRUE(test::WriteG3Tiff(o.file, {test::PatternPage(400, 5)}, true));
  Class2Modem m(o);
  Host h(m);
  SetUpToReceive(h);
  ASSERT_TRUE(h.Command("ATA", "OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FDR", "CONNECT\r\n"));
  h.Send(std::string{kDc2});
  // Reads the modem directly, so time stands still and these bytes do not enter the host's
  // gathered text.
  const std::string firstPart = m.Read();
  EXPECT_EQ(firstPart.size(), 4096u);
  h.Send("\x13");
  // Data is still pending, but while the host holds the modem back none of it may count as
  // readable.
  EXPECT_EQ(m.Readable(), 0u);
  EXPECT_EQ(m.Read(), "");
  h.Send("\x11");
  EXPECT_GT(m.Readable(), 0u);
  EXPECT_EQ(m.XoffCount(), 1);
  ASSERT_TRUE(h.Expect("+FET:2\r\n"));
}

TEST_P(Class2ModemFaults, HostHangingUpMidCallDropsTheFarMachinesCall) {
  Class2Options o;
  o.role = softmodem::Role::Send;
  o.file = dir_.File("far.tif");
  ASSERT_TRUE(test::WriteG3Tiff(o.file, {test::PatternPage(60, 5)}, true));
  Class2Modem m(o);
  Host h(m);
  SetUpToReceive(h);
  ASSERT_TRUE(h.Command("ATA", "OK\r\n"));
  EXPECT_TRUE(m.CallConnected());
  m.HostDroppedDtr();
  EXPECT_TRUE(m.Finished());
  EXPECT_FALSE(m.CallConnected());
  // The far machine's call was already run in full at ATA. The outcome must still be a dropped
  // call, because the host hung up before taking the page.
  EXPECT_EQ(m.Outcome().code, T30_ERR_CALLDROPPED);
  EXPECT_FALSE(m.Outcome().success);
}

// Formats and rates the far machine settles with the host: a host that wants wide lines from a
// far machine that has none is told so at +FDT; one that has them gets the wide page at the
// far machine's rate. Class 2.0 keeps its reports to itself without +FNR.
TEST(Class2ModemFormats, WidePageNeedsAFarMachineWithWideLines) {
  for (bool farWide : {false, true}) {
    SCOPED_TRACE(farWide ? "far machine with wide lines" : "far machine without");
    qvtest::TempDir dir;
    Class2Options o;
    o.file = dir.File("far.tif");
    // V.27ter reaches 4800 bit/s at most. The host offers rate code 5, so the session settles on
    // code 1, seen in +FCS:0,1,1 and in the final bit rate; the third value is the wide line.
    o.modems = softmodem::kV27ter;
    o.farWide = farWide;
    Class2Modem m(o);
    Host h(m);
    ASSERT_TRUE(h.Command("ATE0", "OK\r\n"));
    ASSERT_TRUE(h.Command("AT+FCLASS=2.0", "OK\r\n"));
    ASSERT_TRUE(h.Command("AT+FIS=0,5,1,2,0,0,0,0", "OK\r\n"));
    h.Send("ATD5551234\r");
    // The text left over is the framed connect line plus the CR LF that opens the OK line.
    EXPECT_EQ(h.Until("OK\r\n"), "\r\n+FCO\r\n\r\n") << "no reports without +FNR";
    // Turning the reports on after the dial is early enough for the ones given at +FDT.
    ASSERT_TRUE(h.Command("AT+FNR=1,1,1,0", "OK\r\n"));
    if (!farWide) {
      ASSERT_TRUE(h.Command("AT+FDT", "\r\n+FHS:21\r\n\r\nERROR\r\n")) << h.Seen();
      EXPECT_TRUE(m.Finished());
      EXPECT_FALSE(m.Outcome().success);
      // The call ended at +FDT, so there is no page to send in this round.
      continue;
    }
    ASSERT_TRUE(h.Command("AT+FDT", "+FCS:0,1,1,")) << h.Seen();
    ASSERT_TRUE(h.Expect("CONNECT\r\n"));
    const Page page = test::PatternPage(90, 4, 2048);
    h.Send(Stuffed(test::LineData(dir.File("scratch.tif"), page, false)) + std::string{kDle, '.'});
    ASSERT_TRUE(h.Expect("+FPS:1,90,"));
    ASSERT_TRUE(h.Expect("+FHS:00\r\n"));
    EXPECT_EQ(m.Outcome().bitRate, 4800);
    std::vector<Page> got = test::ReadTiffPages(o.file);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == page);
  }
}

// A far machine that cannot send its file hangs up before any DCS: the host hears no fax.
TEST(Class2ModemRings, FarMachineWithNothingToSendGivesNoCarrier) {
  qvtest::TempDir dir;
  Class2Options o;
  o.role = softmodem::Role::Send;
  // This file is never created, so the far machine has nothing it could send.
  o.file = dir.File("missing.tif");
  Class2Modem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("ATE0", "OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FCLASS=2", "OK\r\n"));
  ASSERT_TRUE(h.Expect("RING\r\n", 2000));
  ASSERT_TRUE(h.Command("ATA", "\r\nNO CARRIER\r\n")) << h.Seen();
  EXPECT_TRUE(m.Finished());
  EXPECT_FALSE(m.Outcome().success);
  EXPECT_GT(m.Outcome().code, 0);
}

TEST(Class2ModemRings, UnansweredRingsEndTheCall) {
  Class2Options o;
  o.role = softmodem::Role::Send;
  o.file = "/nonexistent/unused.tif";
  o.maxRings = 2;
  Class2Modem m(o);
  // The rings fall at 1000 and 7000 ms. At 13000 ms a third would be due, but maxRings is 2, so
  // the call ends there. A single large step must still produce both rings.
  m.Advance(1000 + 6000 + 6000);
  EXPECT_EQ(m.Read(), "\r\nRING\r\n\r\nRING\r\n");
  EXPECT_TRUE(m.Finished());
  EXPECT_EQ(m.Outcome().code, softmodem::kOutcomeNotAnswered);
}

// Written for Class 2 alone, since that is the class in which an XON normally follows the page's
// CONNECT.
TEST(Class2ModemFaultsClass2, NoXonAfterThePageConnect) {
  qvtest::TempDir dir;
  Class2Options o;
  o.file = dir.File("far.tif");
  o.faults.noXon = true;
  Class2Modem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("ATE0", "OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FCLASS=2", "OK\r\n"));
  ASSERT_TRUE(h.Command("ATD1", "\r\nOK\r\n"));
  ASSERT_TRUE(h.Command("AT+FDT", "CONNECT\r\n"));
  EXPECT_EQ(m.Read(), "");
}

// The derived fixture inherits the helpers but not the instantiation of its base, so its tests
// need this one to run.
INSTANTIATE_TEST_SUITE_P(Classes, Class2ModemFaults, ::testing::Values(kClass2, kClass20),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace qv::class2modem
