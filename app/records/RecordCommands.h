#pragma once
// The main window's commands on the current fax of the list shown (edit, clone, delete, archive
// and unarchive, forward, view and print) and the File and Help menu items that open the other
// dialogs (phone book, index rebuild, help, about). Each asks before it changes a record or its
// files, goes back to the record it started on before changing it (a modal dialog may have moved
// the table), and tells the window what changed through the context.
//
//   RecordContext ctx{FaxTable, RecTable};
//   ctx.Incoming = CurrentPage() == 1;
//   ctx.SetButtons = [this] { SetButtons(); };
//   ...
//   DeleteRecord(ctx);
//
// A command that cannot run now (no record, a fax being received) beeps and does nothing else.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "app/tables/FaxTables.h"

class QDialog;
class QWidget;

namespace qv {

struct RecordContext {
  RecordContext(TableComponent& out, TableComponent& rec) : Out(out), Rec(rec) {}

  TableComponent& Out;    // QVOUT.DBF
  TableComponent& Rec;    // QVREC.DBF
  bool Incoming = false;  // the incoming list is shown
  bool Receiving = false; // a call is being received: the received table is not to be changed
  QWidget* Window = nullptr;

  // What the window does in answer; an empty one is skipped.
  std::function<void()> SetButtons;
  std::function<void()> OutChanged; // the outgoing list reads its table again
  std::function<void()> RecChanged;
  std::function<void()> ReopenOutgoing;  // closes and opens the outgoing table on its record
  std::function<void()> ShowOutgoingTab; // switches to "Outgoing Faxes"
  std::function<void(const QString&)> SetStatusText;
  std::function<bool()> StatusVisible;
  std::function<void(bool)> SetStatusVisible;
  // Opens the cover sheet editor on the current outgoing fax (a fax with a cover).
  std::function<void()> EditCoverFax;
};

void EditRecord(RecordContext& ctx);
void CloneRecord(RecordContext& ctx);
void DeleteRecord(RecordContext& ctx);
void ArchiveRecord(RecordContext& ctx);
void ForwardRecord(RecordContext& ctx);
void ViewRecord(RecordContext& ctx);

// The working part of Clone: copies of the body and the cover (with its cover data file) under
// new names, then a new outgoing record naming them. Body and Cover are full paths, either may
// be "" or name a missing file (that part is not cloned, nor a cover without its data file).
// Nothing is added when a copy fails: the copies made are removed and false returned.
bool CloneAPFFax(RecordContext& ctx, const std::string& Body, const std::string& Cover,
                 const std::string& Subject, const std::string& Recipient,
                 const std::string& Phone);

// The description of an outgoing fax is the send dialog's (FaxDescription, SendTexts.h); that of
// a received fax: the sender, and " - " + the notes when there are some.
std::string IncomingDescription(const std::string& From, const std::string& Notes);

void ShowPhoneBook(RecordContext& ctx);
// Packs and re-indexes the three tables; the archive filter is applied again afterwards.
void RebuildIndexes(RecordContext& ctx, TableComponent& PhoneTable, const std::string& Filter);
void ShowHelpContents();
void ShowTroubleshootingTips();
// The maker's product list, when the program ships its page.
void ShowProductList();
void ShowAboutBox(QWidget* Window);

// Every modal dialog of the commands runs through here: exec() unless a test replaced it.
int RunRecordDialog(QDialog& Dialog);
using RecordDialogHook = std::function<int(QDialog&)>;
void SetRecordDialogHook(RecordDialogHook hook);

} // namespace qv
