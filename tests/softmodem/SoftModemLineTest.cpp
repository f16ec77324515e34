// The modem in process: the serial port's line in memory on a manual clock, the way the
// engine's tests use it.
#include "SoftModemLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/ComPort.h"

namespace qv::softmodem {
namespace {

// Joins a host port to a modem through one shared line and one manual clock. A test calls Open
// with its options first, because the modem and the wire do not exist before that.
class SoftModemLineTest : public ::testing::Test {
 protected:
  void Open(Options o) {
    modem_ = std::make_unique<SoftModem>(std::move(o));
    // The wire exists before the port opens, so its host-output callback is in place for the first
    // command.
    wire_ = std::make_unique<SoftModemLine>(*modem_, *line_, clock_);
    port_.SetBackend(line_);
    port_.SetDispatchMode(DispatchMode::kManual);
    port_.SetOpen(true);
  }
  // Closes the port while the wire is still there to see it, then removes the wire while the clock
  // and line it unregisters from are alive.
  void TearDown() override {
    port_.SetOpen(false);
    wire_.reset();
  }

  ManualClock clock_;
  std::shared_ptr<SerialBackendMemory> line_ = std::make_shared<SerialBackendMemory>();
  std::unique_ptr<SoftModem> modem_;
  std::unique_ptr<SoftModemLine> wire_;
  TQvComPort port_{clock_};
};

TEST_F(SoftModemLineTest, DialledCallBringsTheRemotesFramesInSimulatedTime) {
  Options o;
  o.file = ::testing::TempDir() + "/line_" + std::to_string(getpid()) + ".tif";
  Open(o);
  port_.SendText("AT+FCLASS=1\r");
  ASSERT_TRUE(port_.WaitForText("OK\r\n", 18, false, false));
  port_.SendText("ATD5551234\r");
  // Answer, CED and the CSI frame: several seconds of line time, none of them real.
  ASSERT_TRUE(port_.WaitForText("CONNECT\r\n", SecsToTicks(10), false, false));
  ASSERT_TRUE(port_.WaitForText("OK\r\n", SecsToTicks(5), false, false));
  EXPECT_GT(clock_.NowMs(), 4000);
  // The first frame came with the dial's own CONNECT; the next one has to be asked for.
  port_.SendText("AT+FRH=3\r");
  ASSERT_TRUE(port_.WaitForText(std::string("\xff\x13\x80", 3), SecsToTicks(5), false, false));
  ASSERT_TRUE(port_.WaitForText("OK\r\n", SecsToTicks(5), false, false));
  port_.SendText("ATH\r");
  ASSERT_TRUE(port_.WaitForText("OK\r\n", 18, false, false));
  EXPECT_TRUE(modem_->Finished());
  EXPECT_FALSE(modem_->Outcome().success); // no page was sent
  unlink(o.file.c_str());
}

TEST_F(SoftModemLineTest, CarrierFollowsTheCallAndClosingThePortHangsUp) {
  Options o;
  // The process id keeps test programs running side by side off each other's files.
  o.file = ::testing::TempDir() + "/line_dtr_" + std::to_string(getpid()) + ".tif";
  Open(o);
  EXPECT_FALSE(line_->CarrierDetect());
  port_.SendText("AT+FCLASS=1\r");
  ASSERT_TRUE(port_.WaitForText("OK\r\n", 18, false, false));
  port_.SendText("ATD5551234\r");
  ASSERT_TRUE(port_.WaitForText("CONNECT\r\n", SecsToTicks(10), false, false));
  EXPECT_TRUE(line_->CarrierDetect());
  port_.SetOpen(false); // drops DTR
  // Pump compares DTR with its last value, so the hang-up shows without moving the clock.
  wire_->Pump();
  EXPECT_TRUE(modem_->Finished());
  EXPECT_FALSE(line_->CarrierDetect());
  unlink(o.file.c_str());
}

TEST_F(SoftModemLineTest, BusyComesAfterTheAnswerDelay) {
  Options o;
  o.fault = LineFault::Busy;
  o.file = "/nonexistent/never.tif";
  Open(o);
  port_.SendText("AT+FCLASS=1\r");
  ASSERT_TRUE(port_.WaitForText("OK\r\n", 18, false, false));
  // Read after the class command, so only the dial is timed.
  int64_t t0 = clock_.NowMs();
  port_.SendText("ATD5551234\r");
  ASSERT_TRUE(port_.WaitForText("BUSY\r\n", SecsToTicks(10), false, false));
  // The margin is three 20 ms blocks: 1940 to 2060 ms passes.
  EXPECT_NEAR(static_cast<double>(clock_.NowMs() - t0), 2000, 60);
  EXPECT_EQ(modem_->Outcome().code, kOutcomeBusy);
}

} // namespace
} // namespace qv::softmodem
