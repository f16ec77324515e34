// A device that vanishes under an open port: the port keeps retrying it, and says so through the
// line-lost query, so that a fax session can end with a port error instead of a time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/ErrorCodes.h"

namespace {

using namespace qv;

TEST(PortLineLost, PseudoTerminalWhoseOtherEndCloses) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  setenv("QUORVELLE_COM8", slave.c_str(), 1);
  {
    TQvComPort port;
    port.SetComNumber(8);
    port.SetOpen(true);
    const uint16_t h = port.Handle();
    EXPECT_EQ(PortLineLost(h), 0);
    port.SendText("AT\r");
    char buf[16];
    EXPECT_GT(read(master, buf, sizeof buf), 0);
    close(master);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PortLineLost(h) == 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the I/O thread's turn
    EXPECT_EQ(PortLineLost(h), errCantReadBlock);
    port.SetOpen(false);
    EXPECT_EQ(PortLineLost(h), errBadHandle); // a closed port is no port
  }
  unsetenv("QUORVELLE_COM8");
}

} // namespace
