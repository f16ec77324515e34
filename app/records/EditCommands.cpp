// Edit: the notes of a received fax, the descriptive fields of an outgoing fax without a cover,
// or the cover sheet editor for one with a cover.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "app/controls/EnterEdit.h"
#include "app/dialogs/FaxEditor.h"
#include "app/dialogs/FormPlacement.h"
#include "app/mainwindow/Beep.h"
#include "app/records/RecordSteps.h"

namespace qv {

namespace {

void EditReceivedFax(RecordContext& ctx) {
  DbfTable& t = ctx.Rec.Table;
  if (ctx.Receiving || !HasRecords(ctx.Rec)) {
    Beep();
    return;
  }
  // The record number is kept because events run while the dialog is open and may move the table;
  // the edit must land on the record whose notes were shown.
  const uint32_t recno = RememberRecord(t);
  TEditReceiveNotes dialog(ctx.Window);
  CentreForm(dialog);
  dialog.Notes()->setText(QString::fromStdString(t.FieldText("NOTES")));
  // Descript only shows who sent the fax; its text is not read back, so just NOTES is written.
  dialog.Descript()->setText(QString::fromStdString("From: " + t.FieldText("FROM")));
  if (RunRecordDialog(dialog) != QDialog::Accepted)
    return;
  BackToRecord(t, recno);
  // Nothing has been changed at this point, so there is no edit to cancel and no list to refresh.
  if (t.Edit() != 0)
    return ShowCommandError(t.LastErrorText());
  t.SetFieldText("NOTES", dialog.Notes()->text().toStdString());
  if (t.Post() != 0) {
    t.Cancel();
    ShowCommandError(t.LastErrorText());
  }
  // Told even after a failed post, so that the list reads the table again and does not show notes
  // that were not stored.
  Tell(ctx.RecChanged);
}

void EditAPFFax(RecordContext& ctx) {
  DbfTable& t = ctx.Out.Table;
  // Relies on EditRecord having checked that the outgoing table has a current record.
  const uint32_t recno = RememberRecord(t);
  TFaxEditor editor(ctx.Window);
  CentreForm(editor);
  struct Binding {
    TEnterEdit* edit;
    const char* field;
  };
  // One table drives both directions: the loop below fills the controls from it, and the later
  // loop stores them. A field added here is therefore loaded and saved together. The pointers
  // refer to controls of the editor, which must outlive both loops.
  const Binding bindings[] = {{editor.Recipient(), "RECIPIENT"},
                              {editor.Subject(), "SUBJECT"},
                              {editor.FaxNumber(), "PHONE"},
                              {editor.Notes(), "NOTES"},
                              {editor.Codes(), "CODES"}};
  for (const Binding& b : bindings)
    b.edit->setText(QString::fromStdString(t.FieldText(b.field)));
  if (RunRecordDialog(editor) != QDialog::Accepted)
    return;
  BackToRecord(t, recno);
  if (t.Edit() != 0)
    return ShowCommandError(t.LastErrorText());
  // All five fields are written, whether or not the user touched them.
  for (const Binding& b : bindings)
    t.SetFieldText(b.field, b.edit->text().toStdString());
  if (t.Post() != 0) {
    t.Cancel();
    ShowCommandError(t.LastErrorText());
  }
  Tell(ctx.OutChanged);
  Tell(ctx.SetButtons);
}

} // namespace

void EditRecord(RecordContext& ctx) {
  // The received branch makes its own checks, since it must also refuse while a call is coming in;
  // the outgoing check follows here.
  if (ctx.Incoming)
    return EditReceivedFax(ctx);
  if (!HasRecords(ctx.Out)) {
    Beep();
    return;
  }
  // The FAXCOVER field decides, not the file on disk: a record that names a cover goes to the
  // cover editor, opened by the window.
  if (ctx.Out.Table.FieldText("FAXCOVER").empty())
    EditAPFFax(ctx);
  else
    Tell(ctx.EditCoverFax);
}

} // namespace qv
