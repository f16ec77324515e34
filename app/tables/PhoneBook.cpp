/*
 * Runs the phone book's two windows over one table. OpenTable has to succeed before the grid has a
 * model; from then on the table's current record follows the grid's current row, and editing,
 * deleting and accepting act on that record rather than on the grid. An addition or edit passes
 * through the small editor dialog, is posted to the table and ends in Reload, which reads the rows
 * again and brings selection and record back in step. PickFromPhoneBook wraps the order a caller
 * needs: open, pick mode, run, copy the result.
 */
#include "app/tables/PhoneBook.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/tables/TableModel.h"

namespace qv {

// The editor gathers text and writes nothing: its caller fills the two fields beforehand and reads
// them back after an accepted run.
TPhoneBookEditor::TPhoneBookEditor(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      name_(new QLineEdit(this)), number_(new QLineEdit(this)),
      ok_(new QPushButton("&Accept", this)), cancel_(new QPushButton("Cance&l", this)) {
  setWindowTitle("Phone Book Editor");
  name_->setMaxLength(35);
  number_->setMaxLength(25);
  auto* help = new QPushButton("&Help", this);
  auto* form = new QFormLayout;
  form->addRow("Name", name_);
  form->addRow("Fax Number", number_);
  // Room for 36 average characters, one more than the 35 a name may have.
  name_->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 36);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addLayout(buttons);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, [] { ShowHelp(1020); });
}

// Builds the buttons of both modes at once. Browsing, with Close showing, is the starting state;
// SetPickMode swaps the sets.
TPhoneBook::TPhoneBook(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      grid_(new QTableView(this)), add_(new QPushButton("&New", this)),
      modify_(new QPushButton("&Edit", this)), delete_(new QPushButton("&Delete", this)),
      help_(new QPushButton("&Help", this)), close_(new QPushButton("C&lose", this)),
      ok_(new QPushButton("&Accept", this)), cancel_(new QPushButton("Cance&l", this)) {
  setWindowTitle("Phone Book Browser");
  setMinimumSize(498, 289);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setVisible(true);
  grid_->horizontalHeader()->setStretchLastSection(true);
  auto* bar = new QHBoxLayout;
  for (auto* b : {add_, modify_, delete_, help_})
    bar->addWidget(b);
  bar->addStretch();
  for (auto* b : {close_, ok_, cancel_})
    bar->addWidget(b);
  // With auto-default off, a button that gets the focus does not take the default role away from
  // Accept.
  for (auto* b : {add_, modify_, delete_, help_, close_, ok_, cancel_})
    b->setAutoDefault(false);
  ok_->setDefault(true);
  ok_->setVisible(false);
  cancel_->setVisible(false);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(20, 20, 20, 10);
  all->addWidget(grid_, 1);
  all->addLayout(bar);
  connect(add_, &QPushButton::clicked, this, &TPhoneBook::AddbuttonClick);
  connect(modify_, &QPushButton::clicked, this, &TPhoneBook::ModifyButtonClick);
  connect(delete_, &QPushButton::clicked, this, &TPhoneBook::DeleteButtonClick);
  connect(ok_, &QPushButton::clicked, this, &TPhoneBook::AcceptbuttonClick);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help_, &QPushButton::clicked, [] { ShowHelp(1019); });
  // The visibility of Accept serves as the mode flag here and in keyPressEvent; no separate pick
  // flag is kept.
  connect(grid_, &QTableView::doubleClicked, [this] {
    if (ok_->isVisible())
      AcceptbuttonClick();
    else
      ModifyButtonClick();
  });
}

// The table is closed here and not in accept(), so it is still open between the end of exec() and
// the destruction of the dialog.
TPhoneBook::~TPhoneBook() {
  table_.Table.Close();
}

// The table must be open before the model is made, since the model's constructor already reads the
// rows. The false asks for shared use, where the index rebuild passes true.
bool TPhoneBook::OpenTable() {
  if (!OpenPhoneBookTable(table_, false))
    return false;
  model_ = new TableModel(table_.Table, {{"NAME", "Name", 50}, {"PHONE", "Fax #", 25}}, this);
  grid_->setModel(model_);
  // The name takes what the number leaves; numbers stay on one line.
  grid_->setWordWrap(false);
  // Leaves 26 average characters for the number but gives the name at least 160 pixels. With
  // 6-pixel characters, a 450-pixel viewport gives 450 - 156 = 294, while 300 would give 144 and
  // so becomes 160.
  grid_->setColumnWidth(
      0, std::max(160, grid_->viewport()->width() - QFontMetrics(font()).averageCharWidth() * 26));
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { FollowGrid(); });
  // 0 asks for no particular record, so the table's current one is selected if it is listed.
  Reload(0);
  return true;
}

void TPhoneBook::SetPickMode(bool pick) {
  close_->setVisible(!pick);
  ok_->setVisible(pick);
  cancel_->setVisible(pick);
}

void TPhoneBook::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  QCoreApplication::processEvents(); // FormActivate
  SetButtons();
}

// A closed table counts as empty; the test for it comes first, so the record count is not asked of
// a closed table.
void TPhoneBook::SetButtons() {
  const bool any = table_.Table.IsOpen() && table_.Table.QueryRecordCount() > 0;
  modify_->setEnabled(any);
  delete_->setEnabled(any);
  ok_->setEnabled(any);
}

// Moves the table to the record of the selected row. Without a current row the index is -1,
// RecordOfRow answers 0 and the table stays where it is.
void TPhoneBook::FollowGrid() {
  const uint32_t r = model_ ? model_->RecordOfRow(grid_->currentIndex().row()) : 0;
  if (r != 0)
    table_.Table.GotoRecord(r);
}

// Selects the wanted record, else the table's current record, else the first row. If record 12 is
// wanted but no longer listed, and the table stands on record 7 in row 3, row 3 is chosen. An
// empty grid selects nothing.
void TPhoneBook::Reload(uint32_t select) {
  if (!model_)
    return;
  model_->Refresh();
  int row = select != 0 ? model_->RowOfRecord(select) : -1;
  if (row < 0)
    row = model_->RowOfRecord(table_.Table.CurrentRecordNumber());
  if (row < 0 && model_->rowCount() > 0)
    row = 0;
  if (row >= 0)
    grid_->setCurrentIndex(model_->index(row, 0));
  // The selection signal fires only when the current row changes; this direct call moves the table
  // without depending on it.
  FollowGrid();
}

// A hook replaces exec() altogether. It has to call accept() on the editor to count as accepted,
// because a new QDialog's result is Rejected.
bool TPhoneBook::RunEditor(TPhoneBookEditor& editor) {
  CentreForm(editor);
  if (editorHook_) {
    editorHook_(editor);
    return editor.result() == QDialog::Accepted;
  }
  return editor.exec() == QDialog::Accepted;
}

void TPhoneBook::AddbuttonClick() {
  TPhoneBookEditor editor(this);
  if (RunEditor(editor)) {
    DbfTable& t = table_.Table;
    // The chain stops at the first call that returns non-zero, and Cancel then abandons the
    // half-made record. Reload follows in both cases.
    if (t.Append() != 0 || t.SetFieldText("NAME", editor.Name()->text().toStdString()) != 0 ||
        t.SetFieldText("PHONE", editor.Number()->text().toStdString()) != 0 || t.Post() != 0) {
      t.Cancel();
      ShowMessageBox(t.LastErrorText(), "Error", kMbOk | kMbIconError);
    }
    Reload(t.CurrentRecordNumber());
  }
  QCoreApplication::processEvents();
  SetButtons();
}

void TPhoneBook::ModifyButtonClick() {
  DbfTable& t = table_.Table;
  // A double click or Enter gets here even when the Edit button is disabled, so the empty table is
  // checked again.
  if (t.QueryRecordCount() == 0 || !t.HasRecord()) {
    QApplication::beep();
    return;
  }
  TPhoneBookEditor editor(this);
  editor.Name()->setText(QString::fromStdString(t.FieldText("NAME")));
  editor.Number()->setText(QString::fromStdString(t.FieldText("PHONE")));
  if (RunEditor(editor)) {
    // Edit applies to the table's current record. While exec() runs the editor it is modal, so the
    // user cannot move the grid to another row in between.
    if (t.Edit() != 0 || t.SetFieldText("NAME", editor.Name()->text().toStdString()) != 0 ||
        t.SetFieldText("PHONE", editor.Number()->text().toStdString()) != 0 || t.Post() != 0) {
      t.Cancel();
      ShowMessageBox(t.LastErrorText(), "Error", kMbOk | kMbIconError);
    }
    Reload(t.CurrentRecordNumber());
  }
}

void TPhoneBook::DeleteButtonClick() {
  DbfTable& t = table_.Table;
  // The Delete key calls this without regard to the button's enabled state, hence the same check
  // as for editing.
  if (t.QueryRecordCount() == 0 || !t.HasRecord()) {
    QApplication::beep();
    return;
  }
  if (AskYesNoDefaultNo("Delete the current phone book entry?:\r" + t.FieldText("NAME"),
                        "Delete")) {
    if (t.Delete() != 0)
      ShowMessageBox(t.LastErrorText(), "Error", kMbOk | kMbIconError);
  }
  // Whatever the answer: read the shared table again, with what other programs wrote to it.
  const uint32_t keep = t.CurrentRecordNumber();
  t.Refresh();
  Reload(keep);
  QCoreApplication::processEvents();
  SetButtons();
}

// Copies the entry out before closing, because the caller reads the two strings after exec()
// returns. Without a record nothing happens and the dialog stays open.
void TPhoneBook::AcceptbuttonClick() {
  DbfTable& t = table_.Table;
  if (!t.HasRecord() || t.QueryRecordCount() == 0)
    return;
  FSelectedName = t.FieldText("NAME");
  FSelectedPhone = t.FieldText("PHONE");
  accept();
}

void TPhoneBook::keyPressEvent(QKeyEvent* e) {
  // Handled ahead of QDialog, which would give Enter to the default button. With the focus
  // elsewhere, Enter still goes that way.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && grid_->hasFocus()) {
    if (ok_->isVisible())
      AcceptbuttonClick();
    else
      ModifyButtonClick();
    return;
  }
  if (e->key() == Qt::Key_Delete) {
    DeleteButtonClick();
    return;
  }
  QDialog::keyPressEvent(e);
}

// On false, name and phone keep their old values; the caller cannot tell a cancelled pick from a
// table that did not open.
bool PickFromPhoneBook(QWidget* parent, std::string& name, std::string& phone) {
  TPhoneBook book(parent);
  if (!book.OpenTable())
    return false;
  CentreForm(book);
  book.SetPickMode(true);
  if (book.exec() != QDialog::Accepted)
    return false;
  name = book.FSelectedName;
  phone = book.FSelectedPhone;
  return true;
}

} // namespace qv
