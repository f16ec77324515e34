// The Class 2 modem where the engine meets it: on the serial port's line in memory under the
// manual clock (SoftModemLine), and as the class2modem program on a pseudo-terminal, which
// ends with the same RESULT line as the Class 1 softmodem program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "Class2Modem.h"
#include "FaxPages.h"
#include "SoftModemLine.h"
#include "SoftModemProcess.h"
#include "platform/ComPort.h"
#include "support/TempDir.h"

namespace qv::class2modem {
namespace {

using test::Page;

// Runs the modem in two settings. In the first, the modem, an in-memory serial line and the
// engine's port share one manual clock, so waiting on the port moves simulated time and brings the
// rings. In the second, a child process owns the modem, and PtyHost talks to it over the path the
// process reports, in real time; the result is read after the host has closed its end. A last test
// starts the program with unusable arguments and checks its exit status.
const std::string kProgram = std::string(QV_TOOLS_DIR) + "/class2modem";

TEST(Class2ModemLine, HostReceivesOverThePortUnderTheManualClock) {
  qvtest::TempDir dir;
  const Page sent = test::PatternPage(90, 3);
  Class2Options o;
  o.role = softmodem::Role::Send;
  o.file = dir.File("far.tif");
  ASSERT_TRUE(test::WriteG3Tiff(o.file, {sent}, false));
  Class2Modem modem(o);
  ManualClock clock;
  auto line = std::make_shared<SerialBackendMemory>();
  // Declared after the modem, the line and the clock, so it is destroyed before the three objects
  // it works on.
  softmodem::SoftModemLine wire(modem, *line, clock);
  TQvComPort port(clock);
  port.SetBackend(line);
  port.SetDispatchMode(DispatchMode::kManual);
  port.SetOpen(true);

  port.SendText("ATE0\r");
  ASSERT_TRUE(port.WaitForText("OK\r\n", 18, false, false));
  // The host limits itself to resolution 0 and rate code 3, and the far file is written without
  // fine resolution, so the session report awaited after ATA begins 0,3,0 and not with the modem's
  // starting values 1,5.
  port.SendText("AT+FCLASS=2.0;+FNR=1,1,1,0;+FCC=0,3,0,2,0,0,0,0\r");
  ASSERT_TRUE(port.WaitForText("OK\r\n", 18, false, false));
  // The first ring a simulated second after the start, none of it real.
  ASSERT_TRUE(port.WaitForText("RING\r\n", SecsToTicks(3), false, false));
  // ringDelayMs keeps its default of 1000, so a RING before that time on the clock would be wrong.
  // Carrier stays off until the host answers.
  EXPECT_GE(clock.NowMs(), 1000);
  EXPECT_FALSE(line->CarrierDetect());
  port.SendText("ATA\r");
  ASSERT_TRUE(port.WaitForText("+FCS:0,3,0,", 18, false, false));
  ASSERT_TRUE(port.WaitForText("OK\r\n", 18, false, false));
  EXPECT_TRUE(line->CarrierDetect());
  port.SendText("AT+FDR\r");
  ASSERT_TRUE(port.WaitForText("CONNECT\r\n", 18, false, false));
  port.SendText("\x12");
  ASSERT_TRUE(port.WaitForText("+FET:2\r\n", SecsToTicks(5), false, false));
  ASSERT_TRUE(port.WaitForText("OK\r\n", 18, false, false));
  // The page before ended with +FET:2, so this +FDR brings the hang-up report in place of another
  // CONNECT.
  port.SendText("AT+FDR\r");
  ASSERT_TRUE(port.WaitForText("+FHS:00\r\n", 18, false, false));
  EXPECT_TRUE(modem.Finished());
  EXPECT_TRUE(modem.Outcome().success);
  port.SetOpen(false);
}

// The host's end of the pty, in raw mode.
class PtyHost {
 public:
  explicit PtyHost(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    // Raw mode is needed for the bytes to pass unchanged: otherwise the terminal layer could echo,
    // turn CR into LF, and swallow XON as flow control. A failed open leaves fd_ at -1, which Ok()
    // reports.
    if (fd_ >= 0) {
      termios t{};
      tcgetattr(fd_, &t);
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~PtyHost() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  bool Ok() const { return fd_ >= 0; }
  void Send(const std::string& s) { EXPECT_EQ(write(fd_, s.data(), s.size()), ssize_t(s.size())); }
  bool Expect(const std::string& want, double seconds = 10) {
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      // The search starts behind the last match and covers all text gathered so far, so a reply
      // split over several reads is still found, and replies must be awaited in the order they
      // come.
      size_t p = seen_.find(want, mark_);
      if (p != std::string::npos) {
        mark_ = p + want.size();
        return true;
      }
      const double left =
          seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (left <= 0) {
        return false;
      }
      pollfd pf{fd_, POLLIN, 0};
      // The added millisecond keeps the wait from rounding down to zero: with 0.0004 s left, poll
      // waits 1 ms instead of returning at once.
      if (poll(&pf, 1, static_cast<int>(left * 1000) + 1) > 0) {
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) {
          seen_.append(buf, static_cast<size_t>(n));
        }
      }
    }
  }
  bool Command(const std::string& cmd, const std::string& want) {
    Send(cmd + "\r");
    return Expect(want);
  }
  const std::string& Seen() const { return seen_; }

 private:
  int fd_ = -1;
  std::string seen_;
  size_t mark_ = 0;
};

TEST(Class2ModemProgram, SendsAPageThroughThePtyAndPrintsTheResult) {
  qvtest::TempDir dir;
  const Page page = test::PatternPage(120, 6);
  const std::string data = test::LineData(dir.File("scratch.tif"), page, true);
  softmodem::SoftModemProcess p;
  const std::string path = p.Start(kProgram, {"--receive", dir.File("far.tif")}, dir.File("log"));
  ASSERT_FALSE(path.empty());
  {
    PtyHost h(path);
    ASSERT_TRUE(h.Ok());
    ASSERT_TRUE(h.Command("ATE0", "OK\r\n"));
    ASSERT_TRUE(h.Command("AT+FCLASS=2", "OK\r\n"));
    ASSERT_TRUE(h.Command("AT+FDIS=1,5,0,2,0,0,0,0", "OK\r\n"));
    ASSERT_TRUE(h.Command("ATD5551234", "+FDIS:"));
    ASSERT_TRUE(h.Expect("OK\r\n"));
    ASSERT_TRUE(h.Command("AT+FDT", "CONNECT\r\n\x11"));
    std::string stuffed;
    // A data byte equal to DLE is doubled; the DLE ETX that ends the page is added afterwards and
    // must stay single.
    for (char c : data) {
      stuffed += c;
      if (c == 0x10) {
        stuffed += c;
      }
    }
    h.Send(stuffed + "\x10\x03");
    ASSERT_TRUE(h.Expect("OK\r\n"));
    ASSERT_TRUE(h.Command("AT+FET=2", "+FHNG:0\r\n")) << h.Seen();
    ASSERT_TRUE(h.Expect("OK\r\n"));
  }
  // The block above has closed the host's end of the pty by now.
  softmodem::ProgramResult r = p.Finish(10);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.pagesRx, 1);
  EXPECT_EQ(r.bitRate, 14400);
  std::vector<Page> got = test::ReadTiffPages(dir.File("far.tif"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == page);
}

TEST(Class2ModemProgram, BadArgumentsAreAUsageError) {
  qvtest::TempDir dir;
  // In turn: no arguments, an option without its file, a ring count that is no number, and an
  // unknown option.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--send"}, {"--send", "a.tif", "--rings", "many"}, {"--send", "a.tif", "--x"}}) {
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(softmodem::RunProgram(argv, dir.File("log"), 10), 2);
  }
}

} // namespace
} // namespace qv::class2modem
