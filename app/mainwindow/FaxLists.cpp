// The two fax lists of the main window: their columns and drawing, switching tabs, sorting, the
// archive filter, following the current record, and the outgoing list's saved layout.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTextStream>
#include <QToolButton>

#include "app/controls/GraphicPanel.h"
#include "app/mainwindow/Beep.h"
#include "app/mainwindow/FaxListModel.h"
#include "app/mainwindow/MainScreen.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "platform/SafeWrite.h"

namespace qv {

namespace {

// Starting width of the row header in pixels; for the outgoing grid a saved layout can replace it.
constexpr int kIndicatorWidth = 12;

// Archived faxes are drawn in red, in white when selected; other rows in the grid's colours.
class ArchivedRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base call comes first because it fills the option from the index; colours set before it
    // could be overwritten.
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(FaxListModel::kArchivedRole).toBool()) {
      option->palette.setColor(QPalette::Text, Qt::red);
      option->palette.setColor(QPalette::HighlightedText, Qt::white);
    }
  }
};

struct ColumnDesign {
  const char* Field;
  const char* Title;
  int Width; // display width in characters; 0 for the field's own width
  bool Shown;
};

// An entry's position is its logical column number. Fields that are not shown are still columns of
// the model, so they keep a place in the saved column order and can be looked up by name.
const ColumnDesign kOutColumns[] = {
    {"DATESENT", "Date Sent", 0, true}, {"TIMESENT", "Time Sent", 0, true},
    {"PHONE", "Fax#", 15, true},        {"RECIPIENT", "Recipient", 20, true},
    {"SUBJECT", "Subject", 20, true},   {"LASTRESULT", "Last Attempt", 20, true},
    {"FAXDOC", "FAXDOC", 0, false},     {"FAXCOVER", "FAXCOVER", 0, false},
    {"NOTES", "Notes", 25, true},       {"CODES", "Codes", 15, true},
    {"ARCHIVED", "Archived", 0, false}};

const ColumnDesign kRecColumns[] = {
    {"DATEREC", "Date Rec'd", 0, true}, {"TIMEREC", "Time Rec'd", 0, true},
    {"FROM", "From", 0, true},          {"PAGES", "Pages", 0, true},
    {"FAXFILE", "FAXFILE", 0, false},   {"NOTES", "Notes", 60, true},
    {"ARCHIVED", "ARCHIVED", 0, false}};

// Gives the characters a field needs on screen. A date gets 10, the length of "yyyy-MM-dd", not
// its stored width; a name not found in design, compared with regard to case, also gets 10.
int FieldWidth(const std::vector<DbfFieldDef>& design, const char* field) {
  for (const auto& d : design)
    if (d.name == field)
      return d.type == 'D' ? 10 : d.width;
  return 10;
}

// Builds the model from a column design and prepares the grid for it. The owner object owns the
// model and the grid owns its delegate. The model has to be set before the column loop, since the
// header has no sections to size or hide until then, and setting it also creates the selection
// model that BuildLists connects to.
template <size_t N>
FaxListModel* MakeGrid(QTableView* grid, DbfTable& table, const ColumnDesign (&design)[N],
                       const std::vector<DbfFieldDef>& fields, QObject* owner) {
  std::vector<TableColumn> columns;
  for (const auto& c : design)
    columns.push_back({QString::fromLatin1(c.Field), QString::fromUtf8(c.Title),
                       c.Width != 0 ? c.Width : FieldWidth(fields, c.Field)});
  auto* model = new FaxListModel(table, columns, fields, owner);
  grid->setModel(model);
  grid->setItemDelegate(new ArchivedRowDelegate(grid));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setTabKeyNavigation(false);
  grid->setWordWrap(false);
  grid->setCornerButtonEnabled(false);
  // Rows have one fixed height and columns their designed widths: nothing is sized to contents.
  const QFontMetrics fm(grid->font());
  QHeaderView* rows = grid->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(fm.height() + 6);
  rows->setFixedWidth(kIndicatorWidth);
  QHeaderView* cols = grid->horizontalHeader();
  cols->setSectionsMovable(true);
  cols->setSectionResizeMode(QHeaderView::Interactive);
  cols->setStretchLastSection(false);
  cols->setHighlightSections(false);
  const int digit = fm.horizontalAdvance(QLatin1Char('0'));
  for (size_t i = 0; i < N; ++i) {
    // A column is as wide as the larger of its title plus 12 pixels and its characters in digit
    // widths plus 8. With digits 7 pixels wide, the 15 characters of PHONE need 15 * 7 + 8 = 113
    // pixels.
    const int title = fm.horizontalAdvance(QString::fromUtf8(design[i].Title)) + 12;
    grid->setColumnWidth(static_cast<int>(i), std::max(title, columns[i].DisplayWidth * digit + 8));
    grid->setColumnHidden(static_cast<int>(i), !design[i].Shown);
  }
  return model;
}

// The lines of a text file, without their line ends (CR LF or LF).
QStringList ReadLines(const QString& path) {
  QStringList lines;
  QFile f(path);
  // A file that cannot be opened, such as a layout not saved yet, gives an empty list, and
  // LoadGridOrders then changes nothing.
  if (!f.open(QIODevice::ReadOnly))
    return lines;
  QTextStream in(&f);
  while (!in.atEnd())
    lines << in.readLine();
  return lines;
}

// Writes UTF-8 with a line feed after each line, the last one included; an empty list gives an
// empty text.
void WriteLines(const std::string& path, const QStringList& lines) {
  QByteArray text;
  for (const QString& l : lines)
    text += l.toUtf8() + '\n';
  WriteFileSafely(path, text.constData(), static_cast<size_t>(text.size()));
}

// The shown columns of a grid in their on-screen order (logical indexes).
std::vector<int> ShownColumns(QTableView* grid) {
  std::vector<int> out;
  QHeaderView* h = grid->horizontalHeader();
  for (int v = 0; v < h->count(); ++v) {
    // Walking by visual position and translating to the logical index is what puts the result in
    // screen order after the user has dragged columns.
    const int logical = h->logicalIndex(v);
    if (!grid->isColumnHidden(logical))
      out.push_back(logical);
  }
  return out;
}

} // namespace

// Creates the grids, the tabs and the status panel. The outgoing list comes first in both the
// stack and the tab bar, so page 0 and tab 0 mean outgoing and 1 means incoming; the handlers rely
// on these numbers.
void TMainScreen::BuildLists() {
  NoteBook = new QStackedWidget(this);
  NoteBook->setObjectName(QStringLiteral("NoteBook"));
  FaxGrid = new QTableView(NoteBook);
  FaxGrid->setObjectName(QStringLiteral("FaxGrid"));
  FaxGrid->setAccessibleName(QStringLiteral("Outgoing Faxes"));
  RecFaxGrid = new QTableView(NoteBook);
  RecFaxGrid->setObjectName(QStringLiteral("RecFaxGrid"));
  RecFaxGrid->setAccessibleName(QStringLiteral("Incoming Faxes"));
  NoteBook->addWidget(FaxGrid);
  NoteBook->addWidget(RecFaxGrid);
  FaxModel = MakeGrid(FaxGrid, FaxTable.Table, kOutColumns, OutTableFields(), this);
  RecModel = MakeGrid(RecFaxGrid, RecTable.Table, kRecColumns, RecTableFields(), this);
  connect(FaxGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { GridRowChanged(0, current.row()); });
  connect(RecFaxGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { GridRowChanged(1, current.row()); });
  connect(FaxGrid, &QTableView::doubleClicked, this, &TMainScreen::FaxGridDblClick);

  TabSet1 = new QTabBar(this);
  TabSet1->setObjectName(QStringLiteral("TabSet1"));
  TabSet1->setShape(QTabBar::RoundedSouth);
  TabSet1->setDrawBase(false);
  TabSet1->addTab(QStringLiteral("Outgoing Faxes"));
  TabSet1->addTab(QStringLiteral("Incoming Faxes"));
  TabSet1->setFocusPolicy(Qt::TabFocus);
  // Connected after the tabs are added: adding the first tab to an empty bar already emits
  // currentChanged, which would run TabSet1Click during construction.
  connect(TabSet1, &QTabBar::currentChanged, this, &TMainScreen::TabSet1Click);

  Status = new TGraphicPanel(this);
  Status->setObjectName(QStringLiteral("Status"));
  Status->setAccessibleName(QStringLiteral("Status"));
  Status->setFixedHeight(30);
  Status->SetBevelOuter(bvLowered);
  Status->hide();
}

void TMainScreen::BuildSortMenus() {
  FaxSortMenu = new QMenu(this);
  FaxSortMenu->setObjectName(QStringLiteral("FaxSortMenu"));
  RecSortMenu = new QMenu(this);
  RecSortMenu->setObjectName(QStringLiteral("RecSortMenu"));
  // Creates one sort item and stores it in the member passed by reference, so the member must be
  // filled before SetSortChecks is called with it below.
  auto item = [this](QMenu* menu, QAction*& a, const char* name, const char* caption,
                     void (TMainScreen::*handler)(), bool checked) {
    a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(true);
    a->setChecked(checked);
    connect(a, &QAction::triggered, this, handler);
  };
  item(FaxSortMenu, mnuDateSent, "mnuDateSent", "Date Sent", &TMainScreen::mnuDateSentClick, true);
  item(FaxSortMenu, mnuSubject, "mnuSubject", "Subject", &TMainScreen::mnuSubjectClick, false);
  item(FaxSortMenu, mnuRecipient, "mnuRecipient", "Recipient", &TMainScreen::mnuRecipientClick,
       false);
  item(RecSortMenu, mnuSortDateReceived, "mnuSortDateReceived", "Date Received",
       &TMainScreen::mnuSortDateReceivedClick, true);
  item(RecSortMenu, mnuSortFrom, "mnuSortFrom", "From", &TMainScreen::mnuSortFromClick, false);
  // Besides marking the item, this records it in the menu's property, which SortIncoming reads
  // when it refuses a click.
  SetSortChecks(FaxSortMenu, mnuDateSent);
  SetSortChecks(RecSortMenu, mnuSortDateReceived);
}

void TMainScreen::TabSet1Click(int index) {
  NoteBook->setCurrentIndex(index);
  SetButtons();
  OrderButton->setMenu(index == 0 ? FaxSortMenu : RecSortMenu);
}

// The Edit button's state decides for the double click too, so the enabling rule is kept in one
// place.
void TMainScreen::FaxGridDblClick() {
  if (EditButton->isEnabled())
    EditButtonClick();
}

// The item of a sort menu that carries the check mark (kept on the menu, since a click on a
// checkable item toggles its mark before the handler runs).
void TMainScreen::SetSortChecks(QMenu* menu, QAction* checked) {
  menu->setProperty("checkedItem", QVariant::fromValue(checked));
  // setChecked emits toggled but not triggered, so moving the mark does not start another sort.
  for (QAction* a : menu->actions())
    a->setChecked(a == checked);
}

void TMainScreen::SortOutgoing(const char* tag, QAction* item) {
  // Rows are numbered in the table's order, so a new order changes which record a row shows; the
  // OutTableChanged below reloads the model and selects the current record at its new row.
  FaxTable.Table.SetOrderNumber(FaxTable.Table.OrderOfTag(tag));
  SetSortChecks(FaxSortMenu, item);
  OutTableChanged();
}

void TMainScreen::SortIncoming(const char* tag, QAction* item) {
  if (FReceiving) {
    // A call is being written into the received table: its order stays, and so do the marks.
    Beep();
    // The click has already changed the item's mark, but the property still holds the former
    // choice. If From is clicked while Date Received is in force, this unchecks From and checks
    // Date Received again.
    SetSortChecks(RecSortMenu, RecSortMenu->property("checkedItem").value<QAction*>());
    return;
  }
  RecTable.Table.SetOrderNumber(RecTable.Table.OrderOfTag(tag));
  SetSortChecks(RecSortMenu, item);
  RecTableChanged();
}

void TMainScreen::mnuDateSentClick() {
  SortOutgoing("DATESENT", mnuDateSent);
}
void TMainScreen::mnuSubjectClick() {
  SortOutgoing("SUBJECT", mnuSubject);
}
void TMainScreen::mnuRecipientClick() {
  SortOutgoing("RECIPIENT", mnuRecipient);
}
void TMainScreen::mnuSortDateReceivedClick() {
  SortIncoming("DATETIME", mnuSortDateReceived);
}
void TMainScreen::mnuSortFromClick() {
  SortIncoming("FROM", mnuSortFrom);
}

// Puts one filter on both tables, whichever tab is in front. ArchiveFilter keeps the text because
// FaxTableCloseAndOpen has to apply it again to the reopened table. An empty text shows the
// archived records as well.
void TMainScreen::mnuShowArchivesClick() {
  // The menu has toggled its own check mark.
  ArchiveFilter = mnuShowArchives->isChecked() ? "" : ".not. ARCHIVED";
  FaxTable.Table.SetQuery(ArchiveFilter);
  RecTable.Table.SetQuery(ArchiveFilter);
  OutTableChanged();
  RecTableChanged();
  SetButtons();
}

void TMainScreen::FaxDataSourceDataChange() {
  SetArchiveCaptions();
  // Before the first activation only the captions are updated; the Add Cover controls keep their
  // state.
  if (FFirstActivation)
    return;
  // Add Cover follows the same rule as everywhere else: outgoing tab, no receive mode, a current
  // record without a cover.
  ButtonInputs in;
  // RecRecord stays at its default because the Add Cover rule does not look at it. The cover field
  // is read only when there is a current record.
  in.Page = CurrentPage();
  in.OutRecord = HasCurrentRecord(FaxTable);
  in.OutCoverEmpty = in.OutRecord && FaxTable.Table.FieldText("FAXCOVER").empty();
  in.ReceiveMode = FReceiveMode;
  const bool on = ComputeButtonStates(in).On(MainCommand::kAddCover) &&
                  CommandConnected(MainCommand::kAddCover);
  AddCoverButton->setEnabled(on);
  mnuAddCoverSheet->setEnabled(on);
}

// Keeps each open table's order in step with whether it has a current record: none means order 0,
// and a record under order 0 brings back the date order. A table whose order already fits is left
// alone, so a sort the user chose survives.
void TMainScreen::AlignOrders() {
  DbfTable& out = FaxTable.Table;
  if (out.IsOpen()) {
    const bool record = HasCurrentRecord(FaxTable);
    if (!record && out.CurrentOrder() != 0) {
      out.SetOrderNumber(0);
      OutTableChanged();
    } else if (record && out.CurrentOrder() == 0) {
      // Sets the date order and its check mark and refreshes the list. First() then moves the
      // table, so the list is refreshed a second time to select that record.
      mnuDateSentClick();
      out.First();
      OutTableChanged();
    }
  }
  DbfTable& rec = RecTable.Table;
  if (rec.IsOpen()) {
    const bool record = HasCurrentRecord(RecTable);
    if (record && rec.CurrentOrder() == 0) {
      // Set directly, not through SortIncoming, which would only beep while FReceiving is set.
      rec.SetOrderNumber(rec.OrderOfTag("DATETIME"));
      rec.First();
      RecTableChanged();
    } else if (!record && rec.CurrentOrder() != 0) {
      rec.SetOrderNumber(0);
      RecTableChanged();
    }
  }
}

// Moves the grid's selection to the table's current record. With no such record, or one the model
// has no row for, the selection stays as it is.
void TMainScreen::SelectCurrentRow(QTableView* grid, FaxListModel* model, const TableComponent& t) {
  const int row = HasCurrentRecord(t) ? model->RowOfRecord(t.Table.CurrentRecordNumber()) : -1;
  if (row < 0)
    return;
  const std::vector<int> shown = ShownColumns(grid);
  // The leftmost shown column is used because scrollTo does nothing for a hidden cell; column 0
  // serves when no column is shown.
  const QModelIndex at = model->index(row, shown.empty() ? 0 : shown.front());
  grid->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
  grid->scrollTo(at);
}

// To be called after the outgoing table's record, order or filter has changed. Refreshing and
// selecting can make the grid report a new current row, and syncingGrid_ makes GridRowChanged
// ignore that; otherwise the list could move the table while it is being brought in line with it.
void TMainScreen::OutTableChanged() {
  syncingGrid_ = true;
  FaxModel->Refresh();
  SelectCurrentRow(FaxGrid, FaxModel, FaxTable);
  syncingGrid_ = false;
  FaxDataSourceDataChange();
}

void TMainScreen::RecTableChanged() {
  syncingGrid_ = true;
  RecModel->Refresh();
  SelectCurrentRow(RecFaxGrid, RecModel, RecTable);
  syncingGrid_ = false;
  // With the outgoing tab in front, a change in the received table leaves the captions alone.
  if (CurrentPage() == 1)
    SetArchiveCaptions();
}

// The opposite direction to OutTableChanged and RecTableChanged: a row picked in the grid moves
// the table. A negative row means that the grid has no current row, and then the table keeps its
// record.
void TMainScreen::GridRowChanged(int page, int row) {
  if (syncingGrid_ || row < 0)
    return;
  TableComponent& t = page == 0 ? FaxTable : RecTable;
  FaxListModel* model = page == 0 ? FaxModel : RecModel;
  const uint32_t recno = model->RecordOfRow(row);
  // Record number 0 stands for a row without a record, and a closed table cannot be moved; the
  // captions and buttons are still updated below.
  if (recno != 0 && t.Table.IsOpen())
    t.Table.GotoRecord(recno);
  if (page == 0)
    FaxDataSourceDataChange();
  else if (CurrentPage() == 1)
    SetArchiveCaptions();
}

// Writes two files: Out.gco has the field names of all columns in screen order, hidden ones
// included, and Out.gcs has the row header's width followed by the widths of the shown columns.
// With the designed columns that makes 11 lines in the first and 1 + 8 in the second.
void TMainScreen::SaveGridOrders() {
  QStringList lines;
  QHeaderView* h = FaxGrid->horizontalHeader();
  for (int v = 0; v < h->count(); ++v)
    lines << FaxModel->ColumnField(h->logicalIndex(v));
  WriteLines(GetAppDir() + "Out.gco", lines);
  lines.clear();
  lines << QString::number(FaxGrid->verticalHeader()->width());
  for (int logical : ShownColumns(FaxGrid))
    lines << QString::number(FaxGrid->columnWidth(logical));
  WriteLines(GetAppDir() + "Out.gcs", lines);
}

// Restores what SaveGridOrders wrote. The order has to be applied before the widths, because the
// widths are matched to the shown columns by screen position.
void TMainScreen::LoadGridOrders() {
  QHeaderView* h = FaxGrid->horizontalHeader();
  const QString folder = QString::fromStdString(GetAppDir());
  const QStringList order = ReadLines(folder + "Out.gco");
  for (int i = 0; i < order.size() && i < h->count(); ++i) {
    const int logical = FaxModel->ColumnOfField(order[i].trimmed());
    if (logical < 0)
      continue; // no such field: the line is skipped
    // Places the columns from left to right. If the first line is PHONE in the designed layout, it
    // moves from position 2 to 0, and DATESENT and TIMESENT shift to 1 and 2.
    h->moveSection(h->visualIndex(logical), i);
  }
  const QStringList widths = ReadLines(folder + "Out.gcs");
  // Read after the moves above, so that it has the restored order.
  const std::vector<int> shown = ShownColumns(FaxGrid);
  for (int i = 0; i < widths.size(); ++i) {
    bool ok = false;
    const int w = widths[i].trimmed().toInt(&ok);
    // An unusable width is skipped but its line still counts, so the following widths meet their
    // own columns. Widths beyond the last shown column are ignored.
    if (!ok || w < 1 || w > 32767)
      continue;
    if (i == 0)
      FaxGrid->verticalHeader()->setFixedWidth(w);
    else if (static_cast<size_t>(i - 1) < shown.size())
      FaxGrid->setColumnWidth(shown[static_cast<size_t>(i - 1)], w);
  }
}

// Closes and reopens the outgoing table while keeping its order, filter and, if possible, its
// record. Number and order are read first, while the table is still open.
void TMainScreen::FaxTableCloseAndOpen() {
  DbfTable& t = FaxTable.Table;
  const uint32_t recno = t.CurrentRecordNumber();
  const uint32_t order = t.CurrentOrder();
  FaxGrid->setUpdatesEnabled(false);
  t.Close();
  // Pending events run here with the table closed, so their handlers must cope with that, as
  // GridRowChanged does by checking IsOpen.
  QCoreApplication::processEvents();
  if (OpenOutTable(FaxTable)) {
    t.SetQuery(ArchiveFilter);
    t.SetOrderNumber(order);
    t.GotoRecord(recno); // a record the filter hides: the table stays where opening left it
  }
  // Runs after a failed opening too, so the list and the buttons match the table's state, and
  // updates are switched on again either way.
  OutTableChanged();
  FaxGrid->setUpdatesEnabled(true);
}

} // namespace qv
