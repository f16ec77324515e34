// Archive and unarchive: the current fax's ARCHIVED flag turned over.
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/Beep.h"
#include "app/records/RecordSteps.h"

namespace qv {

void ArchiveRecord(RecordContext& ctx) {
  TableComponent& tc = ctx.Incoming ? ctx.Rec : ctx.Out;
  DbfTable& t = tc.Table;
  if (!HasRecords(tc) || (ctx.Incoming && ctx.Receiving)) {
    Beep();
    return;
  }
  const uint32_t recno = RememberRecord(t);
  const bool archived = t.FieldBool("ARCHIVED");
  std::string text = archived ? "UnArchive the current fax?" : "Archive the current fax?";
  if (!ctx.Incoming) {
    const std::string subject = t.FieldText("SUBJECT");
    text += subject.empty() ? "\r(no subject)" : "\r(subject: " + subject + ")";
  } else {
    const std::string from = t.FieldText("FROM");
    text += from.empty() ? "\r" : "\r(from: " + from + ")";
  }
  if (AskYesNoDefaultNo(text, "Archive")) {
    BackToRecord(t, recno);
    // A flag that cannot be written is left as it was.
    if (t.Edit() == 0 && t.SetFieldBool("ARCHIVED", !archived) == 0 && t.Post() == 0)
      Tell(ctx.Incoming ? ctx.RecChanged : ctx.OutChanged);
    else
      t.Cancel();
  }
  Tell(ctx.SetButtons);
}

} // namespace qv
