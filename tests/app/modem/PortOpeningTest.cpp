// Opening the port with the texts of its failures, and the modem reset, on pseudo-terminals and
// the software modem.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ModemPeers.h"
#include "SoftModemLine.h"
#include "app/modem/PortOpening.h"
#include "app/settings/FaxSettings.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/SerialBackendMemory.h"
#include "tests/support/TempDir.h"

namespace {

using qv::TQvComPort;

using Pty = apptest::SilentPty;

// Settings live in one process-wide object, so the fixture resets them before and after each test.
// The environment variable is removed as well, since it outranks the settings and would redirect
// Com 3 in later tests.
class PortOpening : public ::testing::Test {
 protected:
  void SetUp() override { qv::Settings = qv::TFaxSettings(); }
  void TearDown() override {
    unsetenv("QUORVELLE_COM3");
    qv::Settings = qv::TFaxSettings();
  }
};

TEST_F(PortOpening, APortHeldByAnotherProcessIsInUse) {
  apptest::HeldPty held;
  ASSERT_TRUE(held.Held());
  const std::string slave = held.Slave();
  // The device table counts from 0 and port numbers from 1, so entry 2 belongs to the Com 3
  // selected below.
  qv::Settings.PortDevices[2] = slave; // [Ports] Com3=...
  TQvComPort port;
  port.SetComNumber(3);
  std::string text;
  EXPECT_FALSE(qv::OpenComPort(port, text));
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(text, "The communications port is in use ( Com 3 )\r\rPlease make sure that all "
                  "communication programs (internet, AOL, etc) are closed, and then try again.\r"
                  "Device: " +
                      slave);
  // Killing the holder drops its lock but the line stays. The same port object must then open, so
  // the refused attempt may leave nothing half open, and success must clear the earlier message
  // from text.
  held.Release();
  EXPECT_TRUE(qv::OpenComPort(port, text)) << text;
  EXPECT_TRUE(text.empty());
  port.SetOpen(false);
}

TEST_F(PortOpening, AMissingDeviceSaysSoWithNoErrorMessage) {
  qvtest::TempDir dir;
  // The temporary directory is new and ttyNone is never created in it, so the open fails because
  // the device does not exist rather than because it is locked.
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
  // 1980 ms is 36 ticks of 55 ms, the full wait measured in the next test. Staying below it shows
  // that an answer ended the reset.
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
  // Taken after the port is open, so only the reset is timed. The clock is a manual one, which is
  // why the test can demand exactly 1980 ms.
  const int64_t start = clock.NowMs();
  EXPECT_FALSE(qv::ResetModem(port));
  EXPECT_EQ(clock.NowMs() - start, 36 * 55);
  port.SetOpen(false);
}

} // namespace
