// The command layer's synchronous exchanges against the Class 2 modem simulator: the echo and
// the class list as a real Class 2 and 2.0 modem gives them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Class2Modem.h"
#include "SoftModemLine.h"
#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/session/FaxSessionRec.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/SerialBackendMemory.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;

TEST(Class2ModemDetect, ClassDetectionFindsAllThreeAndPrefersClass20) {
  qvtest::TempDir dir;
  class2modem::Class2Options o;
  o.file = dir.File("far.tif");
  class2modem::Class2Modem modem(o);
  ManualClock clock;
  ScopedDefaultClock clockScope(clock);
  auto line = std::make_shared<SerialBackendMemory>();
  softmodem::SoftModemLine wire(modem, *line, clock);
  TQvComPort port(clock);
  port.SetBackend(line);
  port.SetDispatchMode(DispatchMode::kManual);
  port.SetOpen(true);
  TFaxModemRec* m = nullptr;
  ASSERT_EQ(CreateModemData(m), 0);
  TFaxSessionRec session;
  session.Port = port.Handle();
  FaxEngineRec rec;
  rec.Session = &session;
  rec.Modem = m;

  // Echo on, as after power-up: the echoed command is not the answer.
  bool c1 = false, c2 = false, c20 = false;
  EXPECT_TRUE(DetectClassSupport(rec, c1, c2, false, c20));
  EXPECT_TRUE(c1);
  EXPECT_TRUE(c2);
  EXPECT_TRUE(c20);
  EXPECT_EQ(ChooseFaxClass(rec, fcDetect), fcClass2_0);
  // The Class 2 names are refused under Class 2.0 and taken under Class 2.
  EXPECT_TRUE(CommandWaitOK(rec, "AT+FCLASS=2.0"));
  EXPECT_FALSE(CommandWaitOK(rec, "AT+FDCC=1,3,0,2,0,0,0,0"));
  EXPECT_TRUE(CommandWaitOK(rec, "AT+FCC=1,3,0,2,0,0,0,0"));
  EXPECT_TRUE(CommandWaitOK(rec, "AT+FCLASS=2"));
  EXPECT_TRUE(CommandWaitOK(rec, "AT+FDCC=1,3,0,2,0,0,0,0"));
  port.SetOpen(false);
  FreeModemData(m);
}

} // namespace
