/*
 * Takes the table's current record from its fax files to a stored result. SendCurrentFax reads the
 * fields, has the files joined, runs the modal form with the saved settings and passes the form's
 * result text to StoreSendResult. Events run during the preparation and the dialog, so the table
 * may stand elsewhere afterwards; the record is therefore found again by its number. A BusyLook
 * object carries the cursor and the status line through these steps.
 */
#include "app/send/SendCommand.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <cstdio>

#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/faxfiles/FileCommandBusy.h"
#include "app/faxfiles/PreparedFaxFile.h"
#include "app/mainwindow/Beep.h"
#include "app/send/SendFaxForm.h"
#include "app/send/SendFormSettings.h"
#include "app/send/SendTexts.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "xbase/DbfTable.h"

namespace qv {

const char kRecordGoneText[] = "The fax's record is gone; the result was not stored";

namespace {

// The hourglass and the status line while the command works; the normal cursor and the line's
// earlier visibility come back on every way out.
class BusyLook {
 public:
  // The visibility is noted before Show can change it. The status line is copied, but its widget
  // is not owned and must outlive this object.
  explicit BusyLook(const StatusLine& status)
      : status_(status), wasVisible_(status.widget != nullptr && status.widget->isVisible()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cursor_ = true;
  }
  ~BusyLook() {
    NormalCursor();
    RestoreStatus();
  }
  BusyLook(const BusyLook&) = delete;
  BusyLook& operator=(const BusyLook&) = delete;

  void Show(const char* text) {
    if (status_.setText)
      status_.setText(text);
    if (status_.widget != nullptr)
      status_.widget->setVisible(true);
    // Lets the new text be painted before the next step keeps the thread busy.
    QCoreApplication::processEvents();
  }
  void RestoreStatus() {
    if (status_.widget != nullptr)
      status_.widget->setVisible(wasVisible_);
  }
  // Qt stacks override cursors, so each one set needs exactly one restore. cursor_ keeps the
  // count: a second call, such as the destructor's, pops nothing.
  void NormalCursor() {
    if (cursor_)
      QApplication::restoreOverrideCursor();
    cursor_ = false;
  }
  void WaitCursor() {
    if (!cursor_)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    cursor_ = true;
  }

 private:
  StatusLine status_;
  bool wasVisible_;
  bool cursor_ = false;
};

// A record's file in the SEND folder; "" for none, and for a name that would lead out of it.
std::string SendFolderFile(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos)
    return {};
  return GetSendDir() + name;
}

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  return now;
}

} // namespace

bool StoreSendResult(DbfTable& table, uint32_t recno, const std::string& result, const std::tm& now,
                     std::string& why) {
  // recno 0 means no record and is refused before the table is moved; GotoRecord gives 0 on
  // success.
  if (recno == 0 || table.GotoRecord(recno) != 0 || table.IsDeleted()) {
    why = kRecordGoneText;
    return false;
  }
  // rc carries the first failure down the chain: later steps are skipped, and Post runs only when
  // all the fields were set.
  int16_t rc = table.Edit();
  if (rc == 0)
    rc = table.SetFieldText("LASTRESULT", result);
  if (rc == 0 && ResultMeansSent(result)) {
    char date[40];
    char time[40];
    // tm_year counts from 1900 and tm_mon from 0, so month 0 is written as "01"; hour 9 and minute
    // 5 give "09:05".
    std::snprintf(date, sizeof date, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d", now.tm_hour, now.tm_min);
    rc = table.SetFieldText("DATESENT", date);
    if (rc == 0)
      rc = table.SetFieldText("TIMESENT", time);
  }
  if (rc == 0)
    rc = table.Post();
  if (rc != 0) {
    // Gives up the edit, so that a result without its date or time is not left half stored.
    table.Cancel();
    why = table.LastErrorText();
    return false;
  }
  return true;
}

void SendCurrentFax(DbfTable& table, const StatusLine& status, const SendDialogRunner& run) {
  FileCommandBusy busy;
  if (!busy.Entered() || table.QueryRecordCount() == 0) {
    Beep();
    return;
  }
  const uint32_t recno = table.CurrentRecordNumber();
  BusyLook look(status);
  look.Show("Preparing fax files...");
  // Read before the files are prepared: the preparation lets events run.
  const std::string body = SendFolderFile(table.FieldText("FAXDOC"));
  const std::string cover = SendFolderFile(table.FieldText("FAXCOVER"));
  const std::string description =
      FaxDescription(table.FieldText("RECIPIENT"), table.FieldText("SUBJECT"));
  const std::string phone = table.FieldText("PHONE");

  // Held to the end of the function, because the form sends from this working file.
  const PreparedFaxFile file = PrepareFaxFile(body, cover);
  if (!file.Ready()) {
    look.NormalCursor();
    ShowInformation(file.Outcome() == PrepareOutcome::kNothing ? "Error - No fax file to send"
                                                               : file.ErrorText());
    return;
  }

  look.Show("Preparing Send Fax form...");
  // Declared outside the block so that it outlives the form, which is destroyed with its port
  // before the record is written.
  std::string result;
  {
    TSendFaxForm form(MainScreenWidget());
    CentreForm(form);
    form.setWindowTitle(QString::fromStdString("Send Fax: [" + description + "]"));
    form.SetFaxFile(file.FileName());
    form.SetCoverFile("");
    form.SetPresetPhone(phone);
    FillSendForm(form, Settings);
    CentreForm(form);
    look.RestoreStatus();
    look.NormalCursor();
    if (run)
      run(form);
    else
      form.exec();
    look.WaitCursor();
    result = form.ResultText();
    // Done whatever the result, so settings changed in a cancelled dialog are kept too.
    TakeBackSendForm(form, Settings);
    SaveSettings();
  }
  std::string why;
  // The clock is read after the dialog has closed, so the stored time is that of the closing.
  if (!StoreSendResult(table, recno, result, LocalNow(), why)) {
    look.NormalCursor();
    ShowInformation(why);
  }
}

} // namespace qv
