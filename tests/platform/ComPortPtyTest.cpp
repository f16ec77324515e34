// The port on a real pseudo-terminal: the test holds the master side and plays the modem.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/ComPortCore.h"
#include "platform/ErrorCodes.h"
#include "platform/QvException.h"
#include "tests/platform/ComPortTestSupport.h"

namespace {

using namespace qv;
using qvtest::Handler1;
using qvtest::TriggerLog;

// COM numbers this file points at its pseudo-terminals through QUORVELLE_COM<n>.
constexpr int kCom = 41;
constexpr int kMissingCom = 42;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    TriggerLog::Get().Reset();
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    slavePath = name;
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    // The test keeps the slave open too, so that the master never sees a hang-up.
    ::setenv(("QUORVELLE_COM" + std::to_string(kCom)).c_str(), slavePath.c_str(), 1);
    dir = std::filesystem::temp_directory_path() /
          ("qv-pty-" + std::to_string(::getpid()) + "-" + std::to_string(master));
    std::filesystem::create_directories(dir);
    port.SetComNumber(kCom);
  }
  void TearDown() override {
    port.SetOpen(false);
    if (master >= 0)
      ::close(master);
    ::close(slave);
    std::filesystem::remove_all(dir);
    TriggerLog::Get().Reset();
  }

  // What the "modem" reads from the line, until want bytes came or 5 s passed.
  std::string MasterRead(size_t want) {
    std::string got;
    while (got.size() < want) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0)
        break;
      char buf[4096];
      const ssize_t n = ::read(master, buf, std::min(sizeof buf, want - got.size()));
      if (n <= 0)
        break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void MasterWrite(const std::string& s) {
    ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }

  int master = -1;
  int slave = -1;
  std::string slavePath;
  std::filesystem::path dir;
  TQvComPort port;
};

TEST_F(PtyPort, ComNumberMapsToTheDeviceAndTheEnvironmentOverrides) {
  EXPECT_EQ(ComPortDevicePath(kCom), slavePath);
  ::unsetenv("QUORVELLE_COM7");
  EXPECT_EQ(ComPortDevicePath(7), "/dev/ttyS6");
  ::setenv("QUORVELLE_COM7", "", 1);
  EXPECT_EQ(ComPortDevicePath(7), "/dev/ttyS6");
  ::unsetenv("QUORVELLE_COM7");
}

TEST_F(PtyPort, WritesAndReadsThroughTheDevice) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  port.SendText("ATZ\r");
  EXPECT_EQ(MasterRead(4), "ATZ\r");
  MasterWrite("\r\nOK\r\n");
  EXPECT_TRUE(port.WaitForText("OK\r\n", 36, false, false));
  EXPECT_FALSE(PortDataWaiting(h));
}

TEST_F(PtyPort, TriggersFireInOrderOnTheDispatcherThread) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  // Written by the dispatcher thread, read here: under a lock of its own.
  std::mutex gotMu;
  std::condition_variable gotCv;
  std::string got;
  TriggerLog::Get().SetAction(1, [&](const qvtest::TriggerCall& c) {
    if (c.msg != WM_PORTDATAAVAIL)
      return;
    uint8_t ch;
    while (PortDataWaiting(h) && PortReadChar(h, ch) == 0) {
      std::lock_guard<std::mutex> g(gotMu);
      got += static_cast<char>(ch);
      gotCv.notify_all();
    }
  });
  ASSERT_EQ(PortAddTriggerHandler(h, 0, Handler1, true), 0);
  const int t = PortNewTimerTrigger(h);
  ASSERT_EQ(PortArmTimerTrigger(h, t, 1, true), 0);
  ASSERT_TRUE(TriggerLog::Get().WaitFor(1));
  MasterWrite("CONNECT\r\n");
  {
    std::unique_lock<std::mutex> lock(gotMu);
    gotCv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= 9; });
    EXPECT_EQ(got, "CONNECT\r\n");
  }
  auto calls = TriggerLog::Get().Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].msg, WM_PORTTIMER);
  EXPECT_EQ(calls[0].trigger, static_cast<uint32_t>(t));
  EXPECT_EQ(calls[1].msg, WM_PORTDATAAVAIL);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(PortOfLParam(calls[1].lParam), h);
}

// On the manual clock, so that a loaded machine cannot move the deadlines.
TEST_F(PtyPort, TimerReArmRestartsIt) {
  ManualClock clock;
  TQvComPort timed(clock);
  timed.SetComNumber(kCom);
  timed.SetOpen(true);
  const uint16_t h = timed.Handle();
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, t, 2, true); // due at 110
  clock.AdvanceTo(60);
  PortArmTimerTrigger(h, t, 2, true); // now due at 170
  clock.AdvanceTo(169);
  ASSERT_TRUE(timed.Core()->WaitDispatchIdle(kNoDeadline));
  EXPECT_EQ(TriggerLog::Get().Count(), 0u);
  clock.AdvanceTo(170);
  ASSERT_TRUE(TriggerLog::Get().WaitFor(1));
  clock.Advance(1000);
  ASSERT_TRUE(timed.Core()->WaitDispatchIdle(kNoDeadline));
  EXPECT_EQ(TriggerLog::Get().Count(), 1u); // one-shot
  timed.SetOpen(false);
}

TEST_F(PtyPort, OutputLevelTriggersUnderBackPressure) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  PortAddTriggerHandler(h, 0, Handler1, true);
  // The "modem" reads nothing: fill the device and then our own buffer.
  std::vector<uint8_t> block(1024, 'p');
  size_t queued = 0;
  // Until the device has taken all it can: our buffer stays full for 200 ms.
  for (int stalls = 0, i = 0; stalls < 200 && i < 100000; ++i) {
    if (PortWriteBlock(h, block.data(), block.size()) == 0) {
      queued += block.size();
      stalls = 0;
    } else if (PortOutFree(h) == 0) {
      ++stalls;
      port.TheClock().DelayMs(1);
    } else {
      stalls = 0;
      // Never more than the block holds: the device may have taken much at once.
      const size_t room = std::min<size_t>(PortOutFree(h), block.size());
      if (PortWriteBlock(h, block.data(), room) == 0)
        queued += room;
    }
  }
  ASSERT_EQ(PortOutFree(h), 0);
  const int freeTrig = PortNewStatusTrigger(h, kStatusOutFree);
  const int usedTrig = PortNewStatusTrigger(h, kStatusOutUsed);
  PortArmStatusTrigger(h, freeTrig, 4096, true);
  PortArmStatusTrigger(h, usedTrig, 0, true);
  port.TheClock().DelayMs(50);
  EXPECT_EQ(TriggerLog::Get().Count(), 0u);
  // The modem reads it all: first room, then an empty buffer.
  EXPECT_EQ(MasterRead(queued).size(), queued);
  ASSERT_TRUE(TriggerLog::Get().WaitFor(2));
  auto calls = TriggerLog::Get().Calls();
  EXPECT_EQ(calls[0].msg, WM_PORTSTATUS);
  EXPECT_EQ(calls[1].msg, WM_PORTSTATUS);
  EXPECT_EQ(PortOutUsed(h), 0);
}

// More than the input buffer holds, with no flow control: once the program has read the full
// buffer the rest still comes in.
TEST_F(PtyPort, AFullInputBufferTakesInputAgainOnceRead) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  const size_t total = 8192 + 1000;
  std::string sent;
  for (size_t i = 0; i < total; ++i)
    sent += static_cast<char>('a' + i % 26);
  MasterWrite(sent);
  for (int i = 0; i < 5000 && port.InBuffUsed() < 8192; ++i)
    port.TheClock().DelayMs(1);
  ASSERT_EQ(port.InBuffUsed(), 8192);
  std::string got;
  const int64_t deadline = port.TheClock().NowMs() + 5000;
  while (got.size() < total && PortWaitForInput(h, deadline)) {
    uint8_t ch;
    while (PortReadChar(h, ch) == 0)
      got += static_cast<char>(ch);
  }
  EXPECT_EQ(got.size(), total);
  EXPECT_TRUE(got == sent);
}

TEST_F(PtyPort, SuspendedDispatchStillCollectsInput) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  PortAddTriggerHandler(h, 0, Handler1, true);
  bool old;
  PortSuspendDispatch(h, old, true);
  MasterWrite("OK\r\n");
  ASSERT_TRUE(PortWaitForInput(h, port.TheClock().NowMs() + 5000));
  uint8_t ch;
  ASSERT_EQ(PortReadChar(h, ch), 0);
  EXPECT_EQ(ch, 'O');
  EXPECT_EQ(TriggerLog::Get().Count(), 0u);
  PortSuspendDispatch(h, old, false);
  ASSERT_TRUE(TriggerLog::Get().WaitFor(1));
  EXPECT_EQ(TriggerLog::Get().Calls()[0].msg, WM_PORTDATAAVAIL);
}

TEST_F(PtyPort, AHandlerRemovedInsideItsCallIsCalledNoMore) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  TriggerLog::Get().SetAction(
      1, [&](const qvtest::TriggerCall&) { PortRemoveTriggerHandler(h, 0, Handler1); });
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, t, 0, true);
  ASSERT_TRUE(TriggerLog::Get().WaitFor(1));
  MasterWrite("more");
  PortArmTimerTrigger(h, t, 0, true);
  // The input has arrived (nobody reads it) and every trigger it and the timer raised is done.
  ASSERT_TRUE(PortWaitForInput(h, port.TheClock().NowMs() + 5000));
  ASSERT_TRUE(port.Core()->WaitDispatchIdle(port.TheClock().NowMs() + 5000));
  EXPECT_EQ(TriggerLog::Get().Count(), 1u);
}

TEST_F(PtyPort, ASecondOpenIsRefusedAsBusy) {
  port.SetOpen(true);
  TQvComPort other;
  other.SetComNumber(kCom);
  try {
    other.SetOpen(true);
    FAIL() << "no exception";
  } catch (const EPortOpenError& e) {
    EXPECT_EQ(e.ErrorCode(), errHardware) << e.what();
  }
  EXPECT_FALSE(other.Open());
  port.SetOpen(false);
  other.SetOpen(true); // free again once closed
  EXPECT_TRUE(other.Open());
}

// A closed port leaves the device as it found it: the next program (not root, whom the
// exclusive mode does not stop) can open it.
TEST_F(PtyPort, AClosedPortCanBeOpenedByAnotherUser) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  port.SetOpen(true);
  port.SetOpen(false);
  ::chmod(slavePath.c_str(), 0666);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(3);
    const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::_exit(fd >= 0 ? 0 : errno == EBUSY ? 1 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: busy, 2: another error";
}

TEST_F(PtyPort, AMissingDeviceAndNoComNumberGiveTheirCodes) {
  // A name of this process's own: the lock file of the name lives in the shared lock folder
  // for the moment of the attempt, and another test run must not find it there.
  const std::string device = "/dev/qv-no-such-tty-" + std::to_string(::getpid());
  ::setenv(("QUORVELLE_COM" + std::to_string(kMissingCom)).c_str(), device.c_str(), 1);
  TQvComPort missing;
  missing.SetComNumber(kMissingCom);
  try {
    missing.SetOpen(true);
    FAIL() << "no exception";
  } catch (const EPortOpenError& e) {
    EXPECT_EQ(e.ErrorCode(), errBadId);
    EXPECT_NE(std::string(e.what()).find(device), std::string::npos);
  }
  TQvComPort unset;
  try {
    unset.SetOpen(true);
    FAIL() << "no exception";
  } catch (const EPortOpenError& e) {
    EXPECT_EQ(e.ErrorCode(), errNoPortSelected);
  }
}

// A user outside the device's group is told so, with the dialout advice.
TEST_F(PtyPort, PermissionDeniedNamesTheDialoutGroup) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  ::chmod(slavePath.c_str(), 0600);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(3);
    TQvComPort p;
    p.SetComNumber(kCom);
    try {
      p.SetOpen(true);
    } catch (const EPortOpenError& e) {
      const bool advice = std::string(e.what()).find("dialout") != std::string::npos;
      ::_exit(e.ErrorCode() == errCommNotOpen && advice ? 0 : 1);
    }
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PtyPort, AFileThatIsNoTerminalIsRefused) {
  const std::string plain = (dir / "plain").string();
  std::ofstream(plain) << "x";
  ::setenv(("QUORVELLE_COM" + std::to_string(kMissingCom)).c_str(), plain.c_str(), 1);
  TQvComPort p;
  p.SetComNumber(kMissingCom);
  EXPECT_THROW(p.SetOpen(true), EPortOpenError);
}

TEST_F(PtyPort, NoModemLinesOnAPseudoTerminalIsNoFailure) {
  port.SetLogging(tlOn);
  port.SetLogName((dir / "lines.log").string());
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  PortSetModemLines(h, false, false);
  PortSetModemLines(h, true, true);
  EXPECT_FALSE(PortCarrierDetect(h));
  port.SendText("still fine\r");
  EXPECT_EQ(MasterRead(11), "still fine\r");
  port.SetOpen(false);
  EXPECT_NE(ReadFile((dir / "lines.log").string()).find("no modem lines"), std::string::npos);
}

TEST_F(PtyPort, ClosingWithUnsentOutputOrAfterAHangUpReturns) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  std::vector<uint8_t> block(4096, 'q');
  for (int i = 0; i < 64; ++i)
    PortWriteBlock(h, block.data(), block.size());
  port.SetOpen(false); // nobody reads: the rest is dropped, not waited for
  EXPECT_FALSE(port.Open());

  port.SetOpen(true);
  ::close(master); // the modem goes away
  master = -1;
  EXPECT_EQ(PortWriteText(port.Handle(), "ATH\r"), 0); // queued; the line takes nothing
  EXPECT_FALSE(PortWaitForInput(port.Handle(), port.TheClock().NowMs() + 50));
  port.SetOpen(false);
  EXPECT_FALSE(port.Open());
}

TEST_F(PtyPort, SoftwareFlowOnTheDevice) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  // Obeying: the modem's XOFF holds our output until its XON.
  ASSERT_EQ(PortSoftwareFlowOn(h, 0, 0, sfObeyXoff), 0);
  // In packet mode the master hears when the line discipline has stopped the output.
  int packet = 1;
  ASSERT_EQ(::ioctl(master, TIOCPKT, &packet), 0);
  MasterWrite(std::string(1, static_cast<char>(kXoff)));
  const std::string status = MasterRead(1);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_TRUE(status[0] & TIOCPKT_STOP) << static_cast<int>(status[0]);
  packet = 0;
  ASSERT_EQ(::ioctl(master, TIOCPKT, &packet), 0);
  port.SendText("held");
  pollfd p{master, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 100), 0); // nothing comes
  MasterWrite(std::string(1, static_cast<char>(kXon)));
  EXPECT_EQ(MasterRead(4), "held");
  EXPECT_FALSE(PortDataWaiting(h)); // XON and XOFF were not input
  PortSoftwareFlowOff(h);

  // Sending: XOFF when our input reaches the full level, XON when it falls to resume.
  ASSERT_EQ(PortSoftwareFlowOn(h, 100, 10, sfSendXoff), 0);
  MasterWrite(std::string(100, 'd'));
  EXPECT_EQ(MasterRead(1), std::string(1, static_cast<char>(kXoff)));
  uint8_t ch;
  for (int i = 0; i < 90; ++i)
    ASSERT_EQ(PortReadChar(h, ch), 0);
  EXPECT_EQ(MasterRead(1), std::string(1, static_cast<char>(kXon)));
}

TEST_F(PtyPort, BaudChangesKeepTheLineOpenAndTheQueue) {
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  EXPECT_EQ(PortSetBaudOnly(h, 9600), 0);
  termios t{};
  ::tcgetattr(slave, &t);
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(PortSetBaudOnly(h, 12345), errBaudrate);
  port.SetBaud(19200);
  ::tcgetattr(slave, &t);
  EXPECT_EQ(::cfgetospeed(&t), B19200);
  EXPECT_THROW(port.SetBaud(7), EPortOpenError);
  EXPECT_EQ(port.Baud(), 19200);
}

TEST_F(PtyPort, TraceAndDispatchLogAreWrittenOnClose) {
  const std::string trc = (dir / "QVSEND.TRC").string();
  const std::string log = (dir / "QVSEND.LOG").string();
  port.SetTraceName(trc);
  port.SetLogName(log);
  port.SetTracing(tlOn);
  port.SetLogging(tlOn);
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  PortAddTriggerHandler(h, 0, Handler1, true);
  port.SendText("AT\r");
  EXPECT_EQ(MasterRead(3), "AT\r");
  MasterWrite("OK\r\n");
  ASSERT_TRUE(TriggerLog::Get().WaitFor(1));
  PortSetBaudOnly(h, 9600);
  port.SetOpen(false);
  EXPECT_EQ(port.Tracing(), tlOff);
  EXPECT_EQ(port.Logging(), tlOff);
  const std::string trace = ReadFile(trc);
  EXPECT_NE(trace.find("Tx 000000  41 54 0D"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Rx 000003  4F 4B 0D 0A"), std::string::npos) << trace;
  const std::string dlog = ReadFile(log);
  for (const char* word : {"OPEN", "WRITE", "TRIGGER", "CALL", "BAUD", "CLOSE"})
    EXPECT_NE(dlog.find(word), std::string::npos) << word << "\n" << dlog;
  // The next close finds both off and leaves the files as they are.
  std::filesystem::remove(trc);
  port.SetOpen(true);
  port.SetOpen(false);
  EXPECT_FALSE(std::filesystem::exists(trc));
  port.SetTracing(tlDump); // nothing to write when off
  EXPECT_FALSE(std::filesystem::exists(trc));
}

TEST_F(PtyPort, DumpWritesTheTraceAndSwitchesItOff) {
  const std::string trc = (dir / "t.trc").string();
  port.SetTraceName(trc);
  port.SetTraceSize(8);
  port.SetTracing(tlOn);
  port.SetOpen(true);
  port.SendText("0123456789");
  EXPECT_EQ(MasterRead(10), "0123456789");
  for (int i = 0; i < 5000 && port.OutBuffUsed() > 0; ++i)
    port.TheClock().DelayMs(1);
  ASSERT_EQ(port.OutBuffUsed(), 0);
  port.SetTracing(tlDump);
  EXPECT_EQ(port.Tracing(), tlOff);
  const std::string trace = ReadFile(trc);
  EXPECT_NE(trace.find("8 bytes"), std::string::npos) << trace; // the last 8 only
  EXPECT_NE(trace.find("23456789"), std::string::npos) << trace;
  port.SetTracing(tlOn); // a new trace starts empty
  port.SetTracing(tlDump);
  EXPECT_NE(ReadFile(trc).find(", 0 bytes"), std::string::npos);
}

} // namespace
