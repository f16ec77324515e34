// The status window bound to a real send: the send component on the Class 1 soft modem in
// process, the window shown through the call with the values of the page under way, hidden at
// the end.
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SoftModem.h"
#include "SoftModemLine.h"
#include "engine/components/SendFaxComponent.h"
#include "engine/faxstatus/FaxStatus.h"
#include "platform/ComPort.h"
#include "platform/SerialBackendMemory.h"
#include "tests/engine/rigs/SenderRig.h"

namespace {

using namespace qv;

// A label that is not found yields a marker text, so a comparison fails with a readable value
// instead of crashing.
std::string Label(const TQvFaxStatus& status, const char* name) {
  const auto* label = status.Display()->findChild<QLabel*>(name);
  return label ? label->text().toStdString() : std::string("<none>");
}

TEST(FaxStatusSend, TheWindowFollowsASendThroughTheSoftModem) {
  qvtest::TempDir dir;
  ManualClock clock;
  // Default clock users in this scope share the manual clock that the port, line and component are
  // given, so the call runs on simulated time.
  ScopedDefaultClock scope(clock);
  auto line = std::make_shared<SerialBackendMemory>();
  softmodem::Options o;
  o.role = softmodem::Role::Receive;
  o.file = dir.File("far.tif");
  softmodem::SoftModem modem(o);
  softmodem::SoftModemLine wire(modem, *line, clock);
  TQvComPort port(clock);
  port.SetBackend(line);
  // Port events wait for DispatchPending, which keeps the whole session on the test's thread.
  port.SetDispatchMode(DispatchMode::kManual);
  TQvSendFax fax(clock);
  TQvFaxStatus status;
  fax.SetComPort(&port);
  fax.SetStatusDisplay(&status);
  port.SetOpen(true);
  fax.SetFaxClass(fcClass1);
  fax.SetPhoneNumber("5551234");
  const std::string pbm =
      qvtest::CropPbm(dir, std::string(QV_ITU_DIR) + "/itu1.pbm", 400, "page.pbm");
  fax.SetFaxFile(qvtest::MakeApf(dir, {pbm}, false, "A-FAX-FILE-WITH-A-LONG-NAME.APF"));
  // The texts are copied during the first page data report because the window is hidden, and its
  // labels may have moved on, by the time the call ends.
  bool shownMidPage = false;
  std::string statusMid, remoteMid, pagesMid, pageMid, phoneMid, fileMid;
  fax.SetOnFaxStatus([&](TQvCustomAbstractFax& cp, bool, bool last) {
    // The display went first: its labels show this report.
    if (!last && cp.ProgressCode() == prgSendingData && !shownMidPage) {
      shownMidPage = status.Display()->isVisible();
      statusMid = Label(status, "fsStatusMsg");
      remoteMid = Label(status, "fsRemoteID");
      pagesMid = Label(status, "fsTotalPages");
      pageMid = Label(status, "fsCurrentPage");
      phoneMid = Label(status, "fsPhoneNumber");
      fileMid = Label(status, "fsFaxFileName");
    }
  });
  // 1 stands for not finished yet; a good send reports 0.
  int finish = 1;
  fax.SetOnFaxFinish([&](TQvCustomAbstractFax&, int code) { finish = code; });
  fax.BeginSending();
  // Each round delivers port events, then the component's queued messages, then moves time on by
  // 20 ms. The limit of 30000 rounds is 600 simulated seconds, so a stuck call fails the test
  // instead of hanging it.
  for (int i = 0; i < 30000 && finish == 1; ++i) {
    port.DispatchPending();
    fax.Channel().DispatchAll();
    clock.Advance(20);
  }
  EXPECT_EQ(finish, 0);
  EXPECT_TRUE(shownMidPage);
  EXPECT_EQ(statusMid, "Sending page data");
  EXPECT_FALSE(remoteMid.empty());
  EXPECT_EQ(pagesMid, "1");
  EXPECT_EQ(pageMid, "1");
  EXPECT_EQ(phoneMid, "5551234");
  // The label keeps the first 20 characters of a long name and adds three dots.
  EXPECT_EQ(fileMid, "A-FAX-FILE-WITH-A-LO...");
  EXPECT_FALSE(status.Display()->isVisible());
  port.SetOpen(false);
}

} // namespace
