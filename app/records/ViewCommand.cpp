// View and print: the current fax prepared into one working file and shown in the viewer form.
#include <QApplication>
#include <QCursor>

#include "app/dialogs/MessageBoxes.h"
#include "app/faxfiles/FileCommandBusy.h"
#include "app/faxfiles/PreparedFaxFile.h"
#include "app/mainwindow/Beep.h"
#include "app/records/RecordFiles.h"
#include "app/records/RecordSteps.h"
#include "app/send/SendTexts.h"
#include "app/settings/AppPaths.h"
#include "app/viewerform/FaxViewerForm.h"
#include "viewer/FaxPrinter.h"

namespace qv {

namespace {

// The hourglass and the status line for the preparation, both put back on every way out.
class PreparingView {
 public:
  explicit PreparingView(RecordContext& ctx) : ctx_(ctx) {
    wasVisible_ = ctx_.StatusVisible ? ctx_.StatusVisible() : true;
    Status("Preparing files for viewing...");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
  }
  ~PreparingView() { Restore(); }
  PreparingView(const PreparingView&) = delete;
  PreparingView& operator=(const PreparingView&) = delete;

  void Status(const char* text) {
    if (ctx_.SetStatusVisible)
      ctx_.SetStatusVisible(true);
    if (ctx_.SetStatusText)
      ctx_.SetStatusText(QString::fromLatin1(text));
  }
  void Restore() {
    if (restored_)
      return;
    restored_ = true;
    QApplication::restoreOverrideCursor();
    if (ctx_.SetStatusVisible)
      ctx_.SetStatusVisible(wasVisible_);
  }

 private:
  RecordContext& ctx_;
  bool wasVisible_ = true;
  bool restored_ = false;
};

} // namespace

std::string IncomingDescription(const std::string& From, const std::string& Notes) {
  return Notes.empty() ? From : From + " - " + Notes;
}

void ViewRecord(RecordContext& ctx) {
  TableComponent& tc = ctx.Incoming ? ctx.Rec : ctx.Out;
  DbfTable& t = tc.Table;
  if (!HasRecords(tc)) {
    Beep();
    return;
  }
  // The re-rendering lets events run: no second View or Send may start on top of this one.
  FileCommandBusy busy;
  if (!busy.Entered()) {
    Beep();
    return;
  }
  PreparingView preparing(ctx);
  PreparedFaxFile file;
  std::string description;
  if (ctx.Incoming) {
    file = PrepareFaxFile(RecordFilePath(GetReceiveDir(), t.FieldText("FAXFILE")), "");
    description = IncomingDescription(t.FieldText("FROM"), t.FieldText("NOTES"));
  } else {
    file = PrepareFaxFile(RecordFilePath(GetSendDir(), t.FieldText("FAXDOC")),
                          RecordFilePath(GetSendDir(), t.FieldText("FAXCOVER")));
    description = FaxDescription(t.FieldText("RECIPIENT"), t.FieldText("SUBJECT"));
  }
  if (file.Outcome() == PrepareOutcome::kNothing) {
    preparing.Restore();
    ShowInformation("Error - nothing to view");
    return;
  }
  if (!file.Ready()) {
    preparing.Restore();
    ShowInformation(file.ErrorText());
    return;
  }
  preparing.Status("Loading viewer...");
  QCoreApplication::processEvents();
  if (description.empty())
    description = "Fax printout";
  TFaxViewer viewer(ctx.Window);
  viewer.FFileToView = file.FileName();
  viewer.FDescription = description;
  viewer.FaxPrinter().FaxHeader().SetCaption(QString::fromStdString(description));
  preparing.Restore();
  RunRecordDialog(viewer);
} // the working files go with `file`

} // namespace qv
