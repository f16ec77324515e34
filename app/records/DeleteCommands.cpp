// Delete: a received fax with its file; an outgoing fax's cover sheet, body or both.
#include <QDialog>

#include "app/covers/CoverDataFile.h"
#include "app/dialogs/FaxEditor.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/Beep.h"
#include "app/records/RecordFiles.h"
#include "app/records/RecordSteps.h"
#include "app/settings/AppPaths.h"

namespace qv {

namespace {

// ItemIndex() of the TDeleteWhat dialog is compared with these values, so they must keep matching
// the order of its choices.
enum DeleteChoice { kCoverOnly = 0, kBodyOnly = 1, kWholeFax = 2 };

void DeleteFromRec(RecordContext& ctx) {
  DbfTable& t = ctx.Rec.Table;
  if (!HasRecords(ctx.Rec) || ctx.Receiving) {
    Beep();
    return;
  }
  const uint32_t recno = RememberRecord(t);
  if (AskYesNoDefaultNo("Delete the current fax?\r\n(from: " + Quoted(t.FieldText("FROM")) + ")",
                        "Delete")) {
    BackToRecord(t, recno);
    // The path is read while the record is still current; after the delete its FAXFILE can no
    // longer be relied on.
    const std::string file = RecordFilePath(GetReceiveDir(), t.FieldText("FAXFILE"));
    // The record goes first and the file second. If the delete fails, the record still has its
    // file; the other order could leave a record that names a file already gone.
    if (t.Delete() != 0) {
      ShowCommandError(t.LastErrorText());
    } else {
      Tell(ctx.RecChanged);
      RemoveRecordFile(file);
    }
  }
  // Told after a refusal or a failed delete as well, whereas RecChanged is told only when the
  // record went.
  Tell(ctx.SetButtons);
}

// Empties one file field of the current record; false (and the error shown) when that could not
// be written, so that the file stays with the record that names it.
bool ClearField(DbfTable& t, const char* field) {
  // The steps stop at the first failure, and whichever one fails, the edit is cancelled below
  // before the error is shown.
  if (t.Edit() == 0 && t.SetFieldText(field, "") == 0 && t.Post() == 0)
    return true;
  t.Cancel();
  ShowCommandError(t.LastErrorText());
  return false;
}

void DeleteFromSend(RecordContext& ctx) {
  DbfTable& t = ctx.Out.Table;
  if (!HasRecords(ctx.Out)) {
    Beep();
    return;
  }
  const uint32_t recno = RememberRecord(t);
  int choice = kWholeFax;
  // The choice between parts is offered only when both fields are filled. A fax with just a body
  // or just a cover gets a yes/no question, and yes takes the whole record, since choice is still
  // kWholeFax.
  if (!t.FieldText("FAXDOC").empty() && !t.FieldText("FAXCOVER").empty()) {
    TDeleteWhat dialog(ctx.Window);
    CentreForm(dialog);
    if (RunRecordDialog(dialog) != QDialog::Accepted)
      return;
    choice = dialog.ItemIndex();
  } else if (!AskYesNoDefaultNo(
                 "Delete the current fax?\r\n(subject: " + Quoted(t.FieldText("SUBJECT")) + ")",
                 "Delete")) {
    return;
  }
  BackToRecord(t, recno);
  // All three paths are collected before the switch, because clearing a field or deleting the
  // record takes away the names they are built from.
  const std::string body = RecordFilePath(GetSendDir(), t.FieldText("FAXDOC"));
  const std::string cover = RecordFilePath(GetSendDir(), t.FieldText("FAXCOVER"));
  const std::string coverData = cover.empty() ? "" : FindCoverDataFile(cover);
  switch (choice) {
  case kCoverOnly:
    if (ClearField(t, "FAXCOVER")) {
      RemoveRecordFile(cover);
      // The data file describes this cover alone, so it goes with it; the record stays with its
      // body.
      RemoveRecordFile(coverData);
    }
    break;
  case kBodyOnly:
    if (ClearField(t, "FAXDOC"))
      RemoveRecordFile(body);
    break;
  // Takes kWholeFax and any index other than the two above. Files are removed only once the record
  // is gone, so a failed delete leaves all of them in place.
  default:
    if (t.Delete() != 0) {
      ShowCommandError(t.LastErrorText());
      break;
    }
    RemoveRecordFile(body);
    RemoveRecordFile(cover);
    RemoveRecordFile(coverData);
    break;
  }
  // Reached after a failure too, so the list and the buttons show what the table really holds;
  // only the early returns above skip it.
  Tell(ctx.OutChanged);
  Tell(ctx.SetButtons);
}

} // namespace

void DeleteRecord(RecordContext& ctx) {
  if (ctx.Incoming)
    DeleteFromRec(ctx);
  else
    DeleteFromSend(ctx);
}

} // namespace qv
