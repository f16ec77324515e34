// Opening the port with the texts of its failures, and the modem reset, on pseudo-terminals and
// the software modem.
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SoftModemLine.h"
#include "app/modem/PortOpening.h"
#include "app/settings/FaxSettings.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/SerialBackendMemory.h"
#include "tests/support/TempDir.h"

namespace {

using qv::TQvComPort;

// A pseudo-terminal whose slave side the test can hand to the port as COM n.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
      slave_ = ::ptsname(master_);
  }
  ~Pty() {
    if (master_ >= 0)
      ::close(master_);
  }
  const std::string& Slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

class PortOpening : public ::testing::Test {
 protected:
  void SetUp() override { qv::Settings = qv::TFaxSettings(); }
  void TearDown() override {
    unsetenv("QUORVELLE_COM3");
    qv::Settings = qv::TFaxSettings();
  }
};

TEST_F(PortOpening, APortHeldByAnotherProcessIsInUse) {
  Pty pty;
  ASSERT_FALSE(pty.Slave().empty());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY);
    ::flock(fd, LOCK_EX | LOCK_NB);
    char c = 'x';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  qv::Settings.PortDevices[2] = pty.Slave(); // [Ports] Com3=...
  TQvComPort port;
  port.SetComNumber(3);
  std::string text;
  EXPECT_FALSE(qv::OpenComPort(port, text));
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(text, "The communications port is in use ( Com 3 )\r\rPlease make sure that all "
                  "communication programs (internet, AOL, etc) are closed, and then try again.\r"
                  "Device: " +
                      pty.Slave());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(qv::OpenComPort(port, text)) << text;
  EXPECT_TRUE(text.empty());
  port.SetOpen(false);
}

TEST_F(PortOpening, AMissingDeviceSaysSoWithNoErrorMessage) {
  qvtest::TempDir dir;
  setenv("QUORVELLE_COM3", dir.File("ttyNone").c_str(), 1);
  qv::Settings.PortDevices[2] = "/dev/ttyS2"; // the variable comes first
  TQvComPort port;
  port.SetComNumber(3);
  std::string text;
  EXPECT_FALSE(qv::OpenComPort(port, text));
  EXPECT_EQ(text, "Unable to open the specified communications port ( Com3 )\rDevice: " +
                      dir.File("ttyNone"));
}

TEST_F(PortOpening, ResetModemAgainstTheSoftModem) {
  qv::ManualClock clock;
  auto line = std::make_shared<qv::SerialBackendMemory>();
  qv::softmodem::Options options;
  qv::softmodem::SoftModem modem(options);
  qv::softmodem::SoftModemLine wire(modem, *line, clock);
  TQvComPort port(clock);
  port.SetBackend(line);
  port.SetDispatchMode(qv::DispatchMode::kManual);
  port.SetOpen(true);
  EXPECT_TRUE(qv::ResetModem(port));
  EXPECT_LT(clock.NowMs(), 1980);
  port.SetOpen(false);
  EXPECT_FALSE(qv::ResetModem(port)) << "a closed port raises, which is False";
}

TEST_F(PortOpening, ResetModemGivesUpOnASilentLineAfter36Ticks) {
  Pty pty;
  ASSERT_FALSE(pty.Slave().empty());
  qv::ManualClock clock;
  TQvComPort port(clock);
  port.SetComNumber(3);
  port.SetDevicePath(pty.Slave());
  port.SetOpen(true);
  const int64_t start = clock.NowMs();
  EXPECT_FALSE(qv::ResetModem(port));
  EXPECT_EQ(clock.NowMs() - start, 36 * 55);
  port.SetOpen(false);
}

} // namespace
