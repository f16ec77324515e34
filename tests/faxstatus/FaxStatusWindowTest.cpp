// The standard status display with real widgets: shown by the first report, hidden by the last,
// its labels at a few points of a session, and its Cancel button ending a scripted session.
#include "engine/faxstatus/FaxStatus.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/modem/ModemCommands.h"
#include "platform/Clock.h"
#include "tests/engine/rigs/ScriptedFax.h"
#include "tests/engine/rigs/ScriptedLine.h"

namespace {

using namespace qv;
using qvtest::ScriptedFax;

// A missing label is reported by name, and the empty text returned lets the rest of the test go
// on.
std::string LabelText(const TQvFaxStatus& status, const char* name) {
  const auto* label = status.Display()->findChild<QLabel*>(name);
  EXPECT_NE(label, nullptr) << name;
  return label ? label->text().toStdString() : std::string();
}

// Members are built in the order they are declared, so the clock has to come before the scope and
// the fax that use it.
struct WindowRig {
  explicit WindowRig(bool receiver) : scope(clock), fax(receiver, clock) {
    fax.SetStatusDisplay(&status);
  }
  // The engine reports progress p (first or last report when asked).
  void Report(TFaxProgress p, bool first = false, bool last = false) {
    // The progress must be stored before the snapshot is taken, and the snapshot before the
    // display is updated, or the window would show the previous state.
    fax.Rec().Session->Progress = p;
    TakeProgressSnapshot(fax.Rec());
    status.UpdateDisplay(first, last);
  }
  ManualClock clock;
  ScopedDefaultClock scope;
  ScriptedFax fax;
  TQvFaxStatus status;
};

TEST(FaxStatusWindow, FirstReportShowsTheWindowAndTheLastHidesIt) {
  WindowRig rig(false);
  TStandardFaxDisplay* window = rig.status.Display();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->windowTitle().toStdString(), "Fax Status");
  EXPECT_EQ(window->size(), QSize(529, 295));
  EXPECT_EQ(rig.status.Position(), poScreenCenter);
  EXPECT_TRUE(rig.status.Ctl3D());
  EXPECT_FALSE(rig.status.Visible());
  // This report also ties the window to the component, as the Fax() check below shows.
  rig.Report(prgInitializing, true);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Fax(), &rig.fax);
  EXPECT_EQ(LabelText(rig.status, "fsStatusMsg"), "Initializing modem for fax processing");
  rig.Report(prgFinished, false, true);
  EXPECT_FALSE(window->isVisible());
  // The last report changes nothing else.
  EXPECT_EQ(LabelText(rig.status, "fsStatusMsg"), "Initializing modem for fax processing");
}

TEST(FaxStatusWindow, TextsAtPointsOfASend) {
  WindowRig rig(false);
  rig.fax.SetFaxFile("/home/me/faxes/ABCDEFGHIJKLMNOPQRSTUVWX.APF");
  rig.Report(prgInitializing, true);
  EXPECT_EQ(LabelText(rig.status, "fsPhoneNumber"), "5551234");
  // The directory is dropped first, then the name is cut after its 20th character.
  EXPECT_EQ(LabelText(rig.status, "fsFaxFileName"), "ABCDEFGHIJKLMNOPQRST...");
  EXPECT_EQ(LabelText(rig.status, "fsElapsedTime"), "00:00");
  EXPECT_EQ(LabelText(rig.status, "fsCurrentPage"), "<cover page>");
  // Busy: the countdown follows the status text.
  rig.Report(prgRedialWait);
  // The first redial report starts a countdown from 60 seconds, so a second one after 1000 ms
  // shows 0:59.
  rig.clock.Advance(1000);
  rig.Report(prgRedialWait);
  EXPECT_EQ(LabelText(rig.status, "fsStatusMsg"), "Busy, waiting until redial...  0:59");
  // The remote's ID starts the clock.
  TFaxSessionRec& s = *rig.fax.Rec().Session;
  s.RemoteID = "+1 555 0100 FAR END";
  s.Page = 2;
  s.PageLength = 1000;
  // 506 of 1000 bytes is 50.6 percent, which the meter rounds to 51.
  s.BytesDone = 506;
  rig.Report(prgGotStationID);
  // 75000 ms after the ID arrived is 1:15. The redial second before it does not count, and the
  // text is padded with blanks on the left.
  rig.clock.Advance(75000);
  rig.Report(prgSendingData);
  EXPECT_EQ(LabelText(rig.status, "fsElapsedTime"), "  1:15");
  EXPECT_EQ(LabelText(rig.status, "fsRemoteID"), "+1 555 0100 FAR END");
  EXPECT_EQ(LabelText(rig.status, "fsStatusMsg"), "Sending page data");
  EXPECT_EQ(LabelText(rig.status, "fsBytesTransferred"), "506");
  EXPECT_EQ(rig.status.Display()->Meter()->value(), 51);
  EXPECT_TRUE(rig.status.Display()->Meter()->isVisible());
  // Without the last flag the finished state is still drawn: the elapsed time goes back to 00:00
  // and the status text is blank. A report flagged as last would have hidden the window and left
  // the labels alone.
  rig.Report(prgFinished);
  EXPECT_EQ(LabelText(rig.status, "fsElapsedTime"), "00:00");
  EXPECT_EQ(LabelText(rig.status, "fsStatusMsg"), "");
}

TEST(FaxStatusWindow, AReceiverShowsNoPageProgress) {
  WindowRig rig(true);
  rig.Report(prgWaitingForCall, true);
  // The meter is hidden for a receiver, and this text takes over its caption.
  EXPECT_EQ(LabelText(rig.status, "fsLabel19"), "Page progress: N/A");
  EXPECT_FALSE(rig.status.Display()->Meter()->isVisible());
  EXPECT_EQ(LabelText(rig.status, "fsPhoneNumber"), "");
  EXPECT_EQ(LabelText(rig.status, "fsDialAttempt"), "1");
  EXPECT_EQ(LabelText(rig.status, "fsStatusMsg"), "Waiting for incoming call");
}

TEST(FaxStatusWindow, SettingsReachTheWindow) {
  WindowRig rig(false);
  // Visibility can be set directly, with no report from a session.
  rig.status.SetVisible(true);
  EXPECT_TRUE(rig.status.Display()->isVisible());
  rig.status.SetVisible(false);
  EXPECT_FALSE(rig.status.Display()->isVisible());
  rig.status.SetCtl3D(false);
  EXPECT_FALSE(rig.status.Ctl3D());
}

TEST(FaxStatusWindow, CancelEndsTheSessionAndAGoneComponentIsForgotten) {
  // AT+PAGE gets no answer, so the session stays in the page data state and Cancel is sure to hit
  // it there. Dialling connects and other commands are answered with OK.
  qv::test::ScriptedLine line([](const std::string& cmd) {
    return cmd == "AT+PAGE"           ? std::string()
           : cmd.rfind("ATD", 0) == 0 ? "\r\nCONNECT\r\n"
                                      : "\r\nOK\r\n";
  });
  // Held by pointer so that the component can be destroyed while the status display lives on.
  auto fax = std::make_unique<ScriptedFax>(false, line.TheClock());
  TQvFaxStatus status;
  fax->SetComPort(&line.Port());
  fax->SetStatusDisplay(&status);
  int finish = 1;
  fax->SetOnFaxFinish([&](TQvCustomAbstractFax&, int code) { finish = code; });
  fax->Begin();
  // Stops as soon as page data is being sent; 500 rounds of 20 ms allow 10 simulated seconds for
  // that.
  for (int i = 0; i < 500 && fax->ProgressCode() != prgSendingData; ++i) {
    line.Dispatch();
    fax->Channel().DispatchAll();
    line.TheClock().Advance(20);
  }
  ASSERT_EQ(fax->ProgressCode(), prgSendingData);
  ASSERT_TRUE(status.Display()->isVisible());
  // The click only starts the cancellation. The line and the channel have to be served further
  // before the finish event arrives with errCancelled.
  status.Display()->findChild<QPushButton*>("fsCancel")->click();
  for (int i = 0; i < 500 && finish == 1; ++i) {
    line.Dispatch();
    fax->Channel().DispatchAll();
    line.TheClock().Advance(20);
  }
  EXPECT_EQ(finish, errCancelled);
  EXPECT_FALSE(status.Display()->isVisible()); // the last report hid it
  fax.reset();
  // Both the status component and its window hold a pointer to the fax, and both must drop it when
  // the fax is destroyed.
  EXPECT_EQ(status.Fax(), nullptr);
  EXPECT_EQ(status.Display()->Fax(), nullptr);
  status.Display()->findChild<QPushButton*>("fsCancel")->click(); // nothing to cancel
}

} // namespace
