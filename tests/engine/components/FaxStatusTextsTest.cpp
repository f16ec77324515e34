// What the standard status display shows at a few points of a session: the elapsed clock, the
// redial countdown, short file names, the page meter and a receiver's values.
#include "engine/components/FaxStatusTexts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Clock.h"
#include "tests/engine/rigs/ScriptedFax.h"

namespace {

using namespace qv;
using qvtest::ScriptedFax;

// The clock is declared first because the scope, the fax and the status clocks are all built on
// it. The status clocks live as long as the rig, so successive reports act as one session and a
// later text depends on the earlier ones.
struct StatusRig {
  explicit StatusRig(bool receiver) : scope(clock), fax(receiver, clock), clocks(clock) {}
  // The engine reports progress p with the page counters given.
  FaxStatusTexts Report(TFaxProgress p, int32_t done = 0, int32_t length = 0) {
    // The session fields are set before the snapshot is taken, and the snapshot before the update,
    // so the texts belong to this report and not to the one before.
    TFaxSessionRec& s = *fax.Rec().Session;
    s.Progress = p;
    s.BytesDone = done;
    s.PageLength = length;
    TakeProgressSnapshot(fax.Rec());
    return clocks.Update(fax);
  }
  ManualClock clock;
  ScopedDefaultClock scope;
  ScriptedFax fax;
  FaxStatusClocks clocks;
};

TEST(FaxStatusTexts, ElapsedTimeRunsFromTheRemoteIdToTheEnd) {
  StatusRig rig(false);
  // "00:00" is the text while no time is being counted. A running clock pads its minutes to three
  // places instead, so zero reads "  0:00" and the two states can be told apart.
  EXPECT_EQ(rig.Report(prgDialing).ElapsedTime, "00:00");
  EXPECT_EQ(rig.Report(prgGotStationID).ElapsedTime, "  0:00");
  // 75000 ms are 75 s, one minute and 15 seconds.
  rig.clock.Advance(75000);
  EXPECT_EQ(rig.Report(prgSendingData).ElapsedTime, "  1:15");
  EXPECT_EQ(rig.Report(prgFinished).ElapsedTime, "00:00");
  EXPECT_FALSE(rig.clocks.ElapsedRunning());
  // Ten minutes and more keep the form; 100 minutes grow the text beyond six characters.
  rig.Report(prgGettingParams);
  // 6000000 ms are 6000 s, exactly 100 minutes. The result has nothing of the earlier 75 s in it,
  // so the clock that stopped at the finish started again from zero.
  rig.clock.Advance(6000000);
  EXPECT_EQ(rig.Report(prgSendingData).ElapsedTime, "100:00");
  // 605 s are 10 * 60 + 5, and 60005 s are 1000 * 60 + 5: the padding is a minimum width, and
  // longer minutes are not cut.
  EXPECT_EQ(MinuteSecondText(605), " 10:05");
  EXPECT_EQ(MinuteSecondText(60005), "1000:05");
}

TEST(FaxStatusTexts, RedialCountdownFollowsTheStatusText) {
  StatusRig rig(false);
  // The wait is in seconds, so 60 gives a countdown that starts at 1:00.
  rig.fax.retryWait = 60;
  EXPECT_EQ(rig.Report(prgRedialWait).StatusMsg, "Busy, waiting until redial...  1:00");
  rig.clock.Advance(1000);
  EXPECT_EQ(rig.Report(prgRedialWait).StatusMsg, "Busy, waiting until redial...  0:59");
  rig.clock.Advance(1000);
  EXPECT_EQ(rig.Report(prgRedialWait).StatusMsg, "Busy, waiting until redial...  0:58");
  // 120 s pass with only 58 left: the countdown holds at 0:00 and does not go negative.
  rig.clock.Advance(120000);
  EXPECT_EQ(rig.Report(prgRedialWait).StatusMsg, "Busy, waiting until redial...  0:00");
  // Any progress other than the wait must drop the countdown; here dialling both clears it from
  // the text and stops its clock.
  EXPECT_EQ(rig.Report(prgDialing).StatusMsg, "Dialing");
  EXPECT_FALSE(rig.clocks.RedialRunning());
}

TEST(FaxStatusTexts, SendValues) {
  StatusRig rig(false);
  // The folder is dropped first. The remaining name has 28 characters, so its first 20, A to T,
  // are kept and three dots follow.
  rig.fax.SetFaxFile("/home/me/faxes/ABCDEFGHIJKLMNOPQRSTUVWX.APF");
  FaxStatusTexts t = rig.Report(prgSendingData, 505, 1000);
  EXPECT_EQ(t.FaxFileName, "ABCDEFGHIJKLMNOPQRST...");
  EXPECT_EQ(t.PhoneNumber, "5551234");
  EXPECT_EQ(t.DialAttempt, "1");
  EXPECT_EQ(t.MeterPosition, 50); // a half goes to the even neighbour
  EXPECT_TRUE(t.MeterShown);
  EXPECT_EQ(t.ProgressLabel, "Page progress:");
  EXPECT_EQ(t.CurrentPage, "<cover page>");
  EXPECT_EQ(t.PageLength, "1000");
  EXPECT_EQ(t.BytesTransferred, "505");
  EXPECT_EQ(t.Resolution, "standard");
  EXPECT_EQ(t.Width, "1728");
  EXPECT_EQ(t.ErrorControl, "off");
  EXPECT_EQ(t.StatusMsg, "Sending page data");
  EXPECT_EQ(rig.Report(prgSendingData, 506, 1000).MeterPosition, 51);
  // A page length of zero must give position 0, as there is nothing to divide by.
  EXPECT_EQ(rig.Report(prgSendingData, 0, 0).MeterPosition, 0);
  EXPECT_EQ(rig.Report(prgSendingData, 15, 1000).MeterPosition, 2); // 1.5
  EXPECT_EQ(rig.Report(prgSendingData, 25, 1000).MeterPosition, 2); // 2.5
  EXPECT_EQ(ShortFileName("C:\\FAXES\\A.APF"), "A.APF");
  // Exactly 20 characters still fit whole; the dots come only with a longer name.
  EXPECT_EQ(ShortFileName("EXACTLY20CHARACTERS!"), "EXACTLY20CHARACTERS!");
}

TEST(FaxStatusTexts, ReceiveValues) {
  StatusRig rig(true);
  TFaxSessionRec& s = *rig.fax.Rec().Session;
  s.Page = 2;
  s.RemoteID = "A REMOTE STATION ID!";
  rig.fax.Rec().Modem->Fine = true;
  rig.fax.Rec().Modem->Ecm = true;
  rig.fax.Rec().Modem->SessionBps = 14400;
  rig.fax.SetFaxFile("/var/fax/FAX0007.APF");
  // No page length is passed, since a receiver does not know it in advance. The meter is therefore
  // hidden and the label says N/A, while the byte count still runs.
  const FaxStatusTexts t = rig.Report(prgReceivingData, 3000);
  EXPECT_EQ(t.ProgressLabel, "Page progress: N/A");
  EXPECT_FALSE(t.MeterShown);
  EXPECT_EQ(t.PhoneNumber, "");
  EXPECT_EQ(t.CoverFileName, "");
  EXPECT_EQ(t.DialAttempt, "1");
  EXPECT_EQ(t.FaxFileName, "FAX0007.APF");
  EXPECT_EQ(t.CurrentPage, "2");
  EXPECT_EQ(t.TotalPages, "0");
  EXPECT_EQ(t.BytesTransferred, "3000");
  EXPECT_EQ(t.PageLength, "0");
  EXPECT_EQ(t.RemoteID, "A REMOTE STATION ID!");
  EXPECT_EQ(t.ConnectBPS, "14400");
  EXPECT_EQ(t.Resolution, "high");
  EXPECT_EQ(t.ErrorControl, "on");
  EXPECT_EQ(t.StatusMsg, "Getting page data");
}

} // namespace
