// The class query of the fax components against the two modem simulators: the Class 1 soft modem
// lists Class 1 only, the Class 2 simulator Classes 1, 2 and 2.0.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Class2Modem.h"
#include "SoftModem.h"
#include "SoftModemLine.h"
#include "engine/components/ReceiveFaxComponent.h"
#include "engine/components/SendFaxComponent.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/QvException.h"
#include "platform/SerialBackendMemory.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;

// Runs one class query with a sender or a receiver component over an in-memory line and returns
// the set it reports. The fax is given only the port; the wire joins that port's backend to the
// simulator, and all of them work from the same manual clock.
TFaxClassSet AskThrough(softmodem::ModemPeer& modem, bool receiver) {
  ManualClock clock;
  ScopedDefaultClock scope(clock);
  auto line = std::make_shared<SerialBackendMemory>();
  softmodem::SoftModemLine wire(modem, *line, clock);
  TQvComPort port(clock);
  port.SetBackend(line);
  port.SetDispatchMode(DispatchMode::kManual);
  std::unique_ptr<TQvCustomAbstractFax> fax;
  if (receiver)
    fax = std::make_unique<TQvReceiveFax>(clock);
  else
    fax = std::make_unique<TQvSendFax>(clock);
  fax->SetComPort(&port);
  port.SetOpen(true);
  const TFaxClassSet set = fax->ClassSupport();
  // The component was given a pointer to the port, so it is destroyed first, while the port is
  // still open.
  fax.reset();
  port.SetOpen(false);
  return set;
}

TEST(ClassSupport, TheSoftModemListsClass1Only) {
  qvtest::TempDir dir;
  softmodem::Options o;
  o.role = softmodem::Role::Receive;
  o.file = dir.File("far.tif");
  softmodem::SoftModem modem(o);
  // Equality rather than a bit test, so a further class in the set fails too.
  EXPECT_EQ(AskThrough(modem, false), FaxClassBit(fcClass1));
}

TEST(ClassSupport, TheClass2SimulatorListsAllThree) {
  qvtest::TempDir dir;
  class2modem::Class2Options o;
  o.file = dir.File("far.tif");
  class2modem::Class2Modem modem(o);
  EXPECT_EQ(AskThrough(modem, true),
            FaxClassBit(fcClass1) | FaxClassBit(fcClass2) | FaxClassBit(fcClass2_0));
}

// No session is started here: the query by itself raises the exception that starting without a
// port raises.
TEST(ClassSupport, WithoutAPortItRaisesAsTheStartCheck) {
  TQvSendFax fax;
  EXPECT_THROW(fax.ClassSupport(), EPortNotAssigned);
}

} // namespace
