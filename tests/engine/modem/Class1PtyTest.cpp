// The command layer on a real serial device: the software modem program on a pseudo-terminal,
// the port with its own dispatcher thread and the system clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "SoftModemProcess.h"
#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/t30/Class1T30.h"
#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;

TEST(Class1OnPty, SynchronousExchangesProbeAndClasses) {
  qvtest::TempDir dir;
  softmodem::SoftModemProcess program;
  const std::string slave = program.Start(std::string(QV_TOOLS_DIR) + "/softmodem",
                                          {"--receive", dir.File("rx.tif"), "--timeout", "20"},
                                          dir.File("softmodem.log"));
  ASSERT_FALSE(slave.empty());
  // The port is given only a number, so the variable has to lead COM9 to the pseudo-terminal
  // before the port is opened. It is removed after the inner block, when the port is gone.
  setenv("QUORVELLE_COM9", slave.c_str(), 1);
  {
    TQvComPort port;
    port.SetComNumber(9);
    port.SetOpen(true);
    TFaxSessionRec session;
    TFaxModemRec* modem = nullptr;
    ASSERT_EQ(CreateModemData(modem), 0);
    FaxEngineRec rec{&session, modem};
    session.Port = port.Handle();

    // Echo is switched off first, so that later replies hold the modem's answer alone.
    EXPECT_TRUE(CommandWaitOK(rec, "ATE0"));
    EXPECT_TRUE(CommandWaitOK(rec, "AT"));
    EXPECT_EQ(modem->Reply, "OK");
    EXPECT_FALSE(CommandWaitOK(rec, "AT+FCLASS=9"));
    // Each flag starts as the opposite of the expected result, so a detection that left one
    // unwritten would fail the test.
    bool c1 = false, c2 = true, c20 = true;
    EXPECT_TRUE(DetectClassSupport(rec, c1, c2, false, c20));
    EXPECT_TRUE(c1);
    EXPECT_FALSE(c2 || c20);
    ProbeClass1Modulations(rec, true);
    // Six is the highest modulation found; the table is indexed from 1 to match these numbers.
    EXPECT_EQ(modem->Modulation, 6);
    for (int i = 1; i <= 6; ++i)
      EXPECT_TRUE(modem->OwnModulations[i]) << i;
    // The call hands back the previous state through this variable. It starts true, so the check
    // passes only if the call wrote false.
    bool suspended = true;
    PortSuspendDispatch(port.Handle(), suspended, false);
    EXPECT_FALSE(suspended); // every exchange gave dispatching back
    FreeModemData(modem);
    port.SetOpen(false);
  }
  unsetenv("QUORVELLE_COM9");
  program.Wait(0.2);
}

} // namespace
