// Shows the standard fax status window at a point of a send (or a receive) and writes what it
// shows, for the tests and for a look by eye (under the offscreen platform or a real X server):
//
//   statustool shot OUT.png [--receiver]
//
// The window shows a scripted fax component mid-page: remote ID, 14400 bps, fine, page 2 with
// 506 of 1000 bytes sent, 75 seconds after the remote's ID came.
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <string>

#include "engine/faxstatus/FaxStatus.h"
#include "engine/modem/ModemCommands.h"
#include "platform/Clock.h"
#include "tests/engine/rigs/ScriptedFax.h"

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  const bool receiver = argc == 4 && std::string(argv[3]) == "--receiver";
  if (verb != "shot" || argc < 3 || (argc == 4 && !receiver) || argc > 4) {
    std::fprintf(stderr, "usage: statustool shot OUT.png [--receiver]\n");
    return 2;
  }
  QApplication app(argc, argv);
  qv::ManualClock clock;
  qv::ScopedDefaultClock scope(clock);
  qvtest::ScriptedFax fax(receiver, clock);
  qv::TQvFaxStatus status;
  fax.SetStatusDisplay(&status);
  fax.SetFaxFile(receiver ? "FAX0007.APF" : "/home/me/faxes/QUARTERLY-REPORT-2026.APF");
  qv::TFaxSessionRec& s = *fax.Rec().Session;
  qv::TFaxModemRec& m = *fax.Rec().Modem;
  s.Progress = qv::prgGotStationID;
  s.RemoteID = "+1 555 0100 FAR END";
  m.SessionBps = 14400;
  m.Fine = true;
  qv::TakeProgressSnapshot(fax.Rec());
  status.UpdateDisplay(true, false);
  clock.Advance(75000);
  s.Progress = receiver ? qv::prgReceivingData : qv::prgSendingData;
  s.Page = 2;
  s.PageLength = 1000;
  s.BytesDone = 506;
  qv::TakeProgressSnapshot(fax.Rec());
  status.UpdateDisplay(false, false);
  QApplication::processEvents();
  if (!status.Display()->grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "statustool: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
