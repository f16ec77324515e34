// The fax printer driver's files: each activation takes the pairs waiting in SEND in as outgoing
// faxes (app/intake/PrinterIntake.h), and the first one tells the driver where they go. The
// intake waits while a file-preparing command or a long operation runs (IntakeSchedule.h).
#include <cstdio>

#include "app/controls/GraphicPanel.h"
#include "app/intake/IntakeSchedule.h"
#include "app/intake/PrinterDriverIni.h"
#include "app/intake/PrinterIntake.h"
#include "app/mainwindow/MainScreen.h"
#include "app/settings/AppPaths.h"

namespace qv {

namespace {

// One pass; the list shows the new records, standing on the one added last.
bool TakeInPrinterFiles(TMainScreen& w) {
  if (!w.FaxTable.Table.IsOpen())
    return false;
  const IntakeResult r = ProcessExtraPDFaxFiles(w.FaxTable.Table, GetSendDir());
  if (r.Added > 0) {
    w.FaxTable.Table.GotoRecord(r.LastRecord);
    w.OutTableChanged();
  }
  return r.Found;
}

} // namespace

bool TMainScreen::ProcessExtraPDFaxFiles() {
  if (IntakeMayRun())
    return TakeInPrinterFiles(*this);
  if (!intakeSchedule_) {
    intakeSchedule_ = std::make_shared<IntakeSchedule>([this] {
      TakeInPrinterFiles(*this);
      SetButtons();
    });
  }
  intakeSchedule_->Request();
  return false;
}

void TMainScreen::ProcessPDFaxFile(const std::string& ApfFile) {
  if (!FaxTable.Table.IsOpen())
    return;
  if (const uint32_t recno = qv::ProcessPDFaxFile(FaxTable.Table, ApfFile); recno != 0) {
    FaxTable.Table.GotoRecord(recno);
    OutTableChanged();
  }
}

void TMainScreen::WriteKPWPDINI() {
  std::string why;
  if (qv::WriteKPWPDINI(why) == 0)
    return;
  // The start goes on; the driver then does not learn where its files go.
  std::fprintf(stderr, "quorvelle: %s\n", why.c_str());
  SetStatusText(QString::fromStdString(why));
  Status->setVisible(true);
}

} // namespace qv
