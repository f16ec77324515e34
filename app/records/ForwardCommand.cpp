// Forward: a received fax becomes a new outgoing fax with a copy of its file.
#include <QCoreApplication>
#include <QDialog>
#include <filesystem>

#include "app/controls/EnterEdit.h"
#include "app/dialogs/FaxEditor.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/records/RecordFiles.h"
#include "app/records/RecordSteps.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FileCopy.h"
#include "app/settings/UniqueNames.h"

namespace qv {

void ForwardRecord(RecordContext& ctx) {
  DbfTable& rec = ctx.Rec.Table;
  if (!HasRecords(ctx.Rec))
    return;
  // The path and the sender are copied out before any dialog opens. The received record is not
  // read again afterwards, so unlike the edit and delete commands this one need not return to it.
  const std::string file = RecordFilePath(GetReceiveDir(), rec.FieldText("FAXFILE"));
  std::error_code ec;
  // A record whose file is missing cannot be forwarded. The error_code overload turns a failed
  // lookup into false instead of an exception.
  if (file.empty() || !std::filesystem::is_regular_file(file, ec))
    return;
  const std::string from = rec.FieldText("FROM");
  if (!AskYesNoDefaultNo("Forward the current fax to be sent?\r\n(from: " + from + ")", "Delete"))
    return;
  TFaxEditor editor(ctx.Window);
  editor.setWindowTitle(QString::fromStdString("Forward fax from: " + from));
  // The new fax starts with blank fields; nothing of the received record is carried over except
  // its file, and the sender in the window title.
  for (TEnterEdit* e :
       {editor.Recipient(), editor.Subject(), editor.FaxNumber(), editor.Notes(), editor.Codes()})
    e->clear();
  CentreForm(editor);
  if (RunRecordDialog(editor) != QDialog::Accepted)
    return;
  // The file is copied only after the editor was accepted, so cancelling either dialog leaves
  // nothing behind in the send folder.
  const std::string copy = MakeUniqueSendFaxName("FWD");
  if (copy.empty() || !CopyFileTo(file, copy)) {
    RemoveRecordFile(copy);
    // An empty name means that no unused one was found; otherwise the copy itself failed, and what
    // was written of it has just been removed.
    ShowCommandError(copy.empty()
                         ? NoFreeFaxNameText(GetSendDir())
                         : "Unable to copy the fax file " + file + " - the fax was not forwarded");
    return;
  }
  DbfTable& out = ctx.Out.Table;
  // The chain stops at the first step that fails, and Post comes last, so the record is posted
  // only when every field was accepted. FAXDOC gets the bare file name, as readers put the send
  // folder in front of it.
  const bool added = out.Append() == 0 &&
                     out.SetFieldText("RECIPIENT", editor.Recipient()->text().toStdString()) == 0 &&
                     out.SetFieldText("SUBJECT", editor.Subject()->text().toStdString()) == 0 &&
                     out.SetFieldText("PHONE", editor.FaxNumber()->text().toStdString()) == 0 &&
                     out.SetFieldText("NOTES", editor.Notes()->text().toStdString()) == 0 &&
                     out.SetFieldText("CODES", editor.Codes()->text().toStdString()) == 0 &&
                     out.SetFieldText("FAXDOC", BaseName(copy)) == 0 && out.Post() == 0;
  if (!added) {
    // Both halves are undone, the unposted record and the copied file, so that neither is left
    // without the other.
    out.Cancel();
    RemoveRecordFile(copy);
    ShowCommandError(out.LastErrorText());
    return;
  }
  Tell(ctx.ShowOutgoingTab);
  // Lets the events raised by the tab switch be handled before the outgoing table is closed and
  // opened again.
  QCoreApplication::processEvents();
  Tell(ctx.ReopenOutgoing);
}

} // namespace qv
