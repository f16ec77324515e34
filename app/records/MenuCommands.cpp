// The File and Help menu items that open the program's other dialogs, and the modal run of
// every dialog of the record commands.
#include <QDialog>
#include <QPushButton>
#include <filesystem>

#include "app/dialogs/AboutBox.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/records/RecordSteps.h"
#include "app/tables/PhoneBook.h"
#include "app/tables/RebuildIndexDialog.h"

namespace qv {

namespace {

constexpr int kHelpContents = 1009;
constexpr int kHelpTroubleshooting = 1032;
// The maker's product list has a topic of its own.
constexpr int kHelpProducts = 1100;

RecordDialogHook gDialogHook;

} // namespace

int RunRecordDialog(QDialog& Dialog) {
  return gDialogHook ? gDialogHook(Dialog) : Dialog.exec();
}

void SetRecordDialogHook(RecordDialogHook hook) {
  gDialogHook = std::move(hook);
}

void ShowCommandError(const std::string& text) {
  ShowMessageBox(text, "Error", kMbOk | kMbIconError);
}

void ShowPhoneBook(RecordContext& ctx) {
  TPhoneBook book(ctx.Window);
  if (!book.OpenTable())
    return;
  CentreForm(book);
  RunRecordDialog(book);
}

void RebuildIndexes(RecordContext& ctx, TableComponent& PhoneTable, const std::string& Filter) {
  {
    TRebuildInd dialog(ctx.Out, ctx.Rec, PhoneTable, ctx.Window);
    CentreForm(dialog);
    RunRecordDialog(dialog);
  }
  for (TableComponent* t : {&ctx.Out, &ctx.Rec})
    if (t->Table.IsOpen())
      t->Table.SetQuery(Filter);
  Tell(ctx.OutChanged);
  Tell(ctx.RecChanged);
  Tell(ctx.SetButtons);
}

void ShowHelpContents() {
  ShowHelp(kHelpContents);
}

void ShowTroubleshootingTips() {
  ShowHelp(kHelpTroubleshooting);
}

void ShowProductList() {
  if (HelpPagePath(kHelpProducts).empty())
    ShowInformation("The product list is not installed");
  else
    ShowHelp(kHelpProducts);
}

void ShowAboutBox(QWidget* Window) {
  TSplashform about(Window);
  CentreForm(about);
  about.Okbutton()->setVisible(true);
  RunRecordDialog(about);
}

} // namespace qv
