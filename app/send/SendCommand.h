#pragma once
// The Send command of the main window: the current outgoing fax joined into one working file
// (cover first, then the body re-rendered), sent through the send dialog with the user's
// settings, the settings taken back and saved, and the dialog's result stored in the record.
//
//   void TMainScreen::SendButtonClick() {
//     SendCurrentFax(FaxTable.Table, {Status, [this](const QString& t) { SetStatusText(t); }});
//   }
//
// The command goes back to the record it started on before it writes the result, so records
// added meanwhile (by the printer-driver intake) do not get it; when that record is gone it
// writes nothing and says so. Only one file-preparing command runs at a time (a second beeps),
// and the working file, the cursor and the status line's visibility are restored on every way
// out.
#include <QString>
#include <ctime>
#include <functional>
#include <string>

class QWidget;

namespace qv {

class DbfTable;
class TSendFaxForm;

// The main window's status line: shown with the command's progress, its visibility restored.
struct StatusLine {
  QWidget* widget = nullptr;
  std::function<void(const QString&)> setText;
};

// The modal run of the dialog; tests replace it.
using SendDialogRunner = std::function<void(TSendFaxForm&)>;

void SendCurrentFax(DbfTable& table, const StatusLine& status, const SendDialogRunner& run = {});

// Writes the result into record recno: LASTRESULT, and for a result that means sent also
// DATESENT (today) and TIMESENT ("hh:mm", 24-hour) from now. False, nothing written, when the
// record is not there any more (deleted meanwhile) or cannot be written; why then says so.
bool StoreSendResult(DbfTable& table, uint32_t recno, const std::string& result, const std::tm& now,
                     std::string& why);

// "The fax's record is gone; the result was not stored".
extern const char kRecordGoneText[];

} // namespace qv
