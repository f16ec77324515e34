/*
 * Builds the main fax window and runs it from first start to close. The constructor creates the
 * button bar, lists and menus, then opens both tables and loads the settings; Start shows the
 * window, and the first activation does the remaining work that needs a running event loop. After
 * that, SetButtons reads the page, the current records and receive mode, and sets buttons, menu
 * items and grids from them. The flag tablesFailed_ links a failed open to a window that is never
 * shown, saves no placement and quits. Closing asks the user, ends receive mode, saves the layout
 * and then closes the tables.
 */
#include "app/mainwindow/MainScreen.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/controls/GraphicPanel.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/ButtonIcons.h"
#include "app/mainwindow/FaxListModel.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"

namespace qv {

// Null until a window's constructor sets it and null again after that window's destructor, so code
// that may run outside the window's life must test it.
TMainScreen* MainScreen = nullptr;

namespace {

// QEvent::User is 1000, so this is 1000 + 1067 = 2067, inside Qt's range for application events.
// Another event posted to this window with the same number would run WMFaxReceived.
const QEvent::Type kFaxReceivedEvent = static_cast<QEvent::Type>(QEvent::User + 0x42B);

// A caption as a screen reader says it: the "&" of a mnemonic left out ("&&" is one "&").
QString WithoutMnemonics(const QString& caption) {
  QString out;
  for (int i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      // The ++i steps over the second "&" so that it is not taken for a new mnemonic: "A&&B" gives
      // "A&B", while "Add C&over" gives "Add Cover". A single "&" at the very end is dropped, and
      // the size test keeps the look-ahead inside the string.
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
        out += caption[++i];
      continue;
    }
    out += caption[i];
  }
  return out;
}

// A hint's "\r" breaks are line breaks on the screen.
QString HintText(const char* hint) {
  return QString::fromUtf8(hint).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Sets the seen and the spoken texts together, because the archive button changes its caption at
// run time and a screen reader would otherwise keep announcing the old one.
void SetCaptionAndHint(QToolButton* b, const QString& caption, const char* hint) {
  b->setText(caption);
  b->setAccessibleName(WithoutMnemonics(caption));
  b->setToolTip(HintText(hint));
  b->setAccessibleDescription(HintText(hint));
}

void SetCaption(QAction* a, const QString& caption) {
  a->setText(caption);
}

const char* const kArchiveHint =
    "Archive this fax [CTRL+A]\r(This makes the fax invisible, but does not\rdelete it. You can "
    "view archived faxes by\rtoggling the File..Show Archived Faxes menu)";
const char* const kUnarchiveHint = "Unarchive this fax [CTRL+A]";

} // namespace

// The order of the steps matters. The bar comes before the menus, since some menu items click its
// buttons; the sort menus come before OrderButton takes one; the tab order needs the finished
// controls; and FormCreate is last because it works on the notebook and the lists.
TMainScreen::TMainScreen(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainScreen"));
  setWindowTitle(QStringLiteral("Quorvelle"));
  // Set before the controls are built and the tables opened, so that code called during
  // construction already finds the window.
  MainScreen = this;
  SetMainScreenWidget(this);

  auto* client = new QWidget(this);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  BuildButtonBar();
  column->addWidget(ButtonBar);
  BuildLists();
  column->addWidget(NoteBook, 1);
  column->addWidget(TabSet1);
  column->addWidget(Status);
  setCentralWidget(client);
  BuildMenus();
  BuildSortMenus();
  OrderButton->setMenu(FaxSortMenu);
  // The menu bar takes its height from the window's own, so it is added to keep 383 pixels for the
  // rest: a menu bar 22 high gives a window of 632 by 405. The menus must exist by now, or the
  // size hint would be too small.
  resize(632, 383 + menuBar()->sizeHint().height());

  // Keyboard: Tab goes bar, tabs, grid; Ctrl+Tab switches the tabs.
  QWidget* order[] = {Newbutton,       AddCoverButton, EditButton,  CloneButton, ForwardButton,
                      DeleteButton,    Archivebutton,  OrderButton, SendButton,  ReceiveButton,
                      ButtonviewPrint, Exitbutton,     TabSet1,     FaxGrid,     RecFaxGrid};
  // Each call links one neighbouring pair, so 15 controls take 14 calls; stopping at i + 1 keeps
  // order[i + 1] inside the array.
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    setTabOrder(order[i], order[i + 1]);
  auto* nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  connect(nextTab, &QShortcut::activated, this,
          [this] { TabSet1->setCurrentIndex((TabSet1->currentIndex() + 1) % TabSet1->count()); });
  // Qt reports Tab pressed with Shift as Key_Backtab, so the backward shortcut names that key and
  // not Key_Tab.
  auto* priorTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
  connect(priorTab, &QShortcut::activated, this, [this] {
    // The count is added before 1 is taken off because % keeps a negative sign in C++. With two
    // tabs, going back from tab 0 gives (0 + 2 - 1) % 2 = 1, where (0 - 1) % 2 would give -1.
    TabSet1->setCurrentIndex((TabSet1->currentIndex() + TabSet1->count() - 1) % TabSet1->count());
  });

  FormCreate();
}

// FormClose closes the tables on a normal close; closing them here as well covers a window
// destroyed without a close event.
TMainScreen::~TMainScreen() {
  FaxTable.Table.Close();
  RecTable.Table.Close();
  // Cleared only if it still points here, so that a window created later keeps its own
  // registration.
  if (MainScreen == this)
    MainScreen = nullptr;
  if (MainScreenWidget() == this)
    SetMainScreenWidget(nullptr);
}

void TMainScreen::BuildButtonBar() {
  ButtonBar = new QWidget(this);
  ButtonBar->setObjectName(QStringLiteral("ButtonBar"));
  ButtonBar->setAccessibleName(QStringLiteral("Button bar"));
  ButtonBar->setAutoFillBackground(true);
  ButtonBar->setBackgroundRole(QPalette::Button);
  auto* row = new QHBoxLayout(ButtonBar);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(2);
  // Takes the member pointer by reference, so one call creates the button, fills the field and
  // adds it to the row; the order of the calls is therefore the order on the bar. A null handler
  // leaves the click unconnected: Sort opens a menu instead, and Exit is connected to
  // QWidget::close separately.
  auto make = [this, row](QToolButton*& b, MainCommand c, const char* name, const char* caption,
                          const char* hint, void (TMainScreen::*handler)()) {
    b = new QToolButton(ButtonBar);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(BarIcon(c));
    b->setIconSize(QSize(kBarIconSize, kBarIconSize));
    // Tab can reach the buttons but a mouse click does not move the focus to them, so the grid
    // keeps the keyboard after a button is pressed.
    b->setFocusPolicy(Qt::TabFocus);
    SetCaptionAndHint(b, QString::fromUtf8(caption), hint);
    if (handler != nullptr)
      connect(b, &QToolButton::clicked, this, handler);
    row->addWidget(b);
  };
  make(Newbutton, MainCommand::kNew, "Newbutton", "&New",
       "Create a new stand-alone fax cover sheet for\ra quick one page fax message",
       &TMainScreen::NewbuttonClick);
  make(AddCoverButton, MainCommand::kAddCover, "AddCoverButton", "Add C&over",
       "Add a fax cover sheet to the existing fax", &TMainScreen::AddCoverButtonClick);
  make(EditButton, MainCommand::kEdit, "EditButton", "&Edit",
       "Edit the currently selected fax [CTRL+E]\r\rOutgoing faxes: If the fax has a cover sheet, "
       "the cover sheet \reditor will be used, otherwise the fax \rinformation editor will be "
       "used.)\r\rIncoming faxes: You be able to edit your notes about the fax.",
       &TMainScreen::EditButtonClick);
  // Clone and Forward share one place on the bar; only one of them is visible at a time.
  make(CloneButton, MainCommand::kClone, "CloneButton", "&Clone",
       "Clone the currently selected fax [CTRL+C]", &TMainScreen::CloneButtonClick);
  make(ForwardButton, MainCommand::kForward, "ForwardButton", "Forward",
       "Forward the current received fax to the Outgoing Faxes tab",
       &TMainScreen::ForwardButtonClick);
  ForwardButton->hide();
  make(DeleteButton, MainCommand::kDelete, "DeleteButton", "&Delete",
       "Delete  the currently selected fax [CTRL+D]\r(If the fax has both a cover sheet and a "
       "fax\rbody, you will be given the option to delete\ronly the cover sheet or only the body "
       "of the\rfax.)",
       &TMainScreen::DeleteButtonClick);
  make(Archivebutton, MainCommand::kArchive, "Archivebutton", "&Archive", kArchiveHint,
       &TMainScreen::ArchivebuttonClick);
  make(OrderButton, MainCommand::kSort, "OrderButton", "&S&ort",
       "Change the sort order of the faxes", nullptr);
  // A press opens the menu at once, without a click handler. The menu itself is attached by the
  // constructor after BuildSortMenus has made it.
  OrderButton->setPopupMode(QToolButton::InstantPopup);
  make(SendButton, MainCommand::kSend, "SendButton", "&Send",
       "Send the currently selected fax [CTRL+S]", &TMainScreen::SendButtonClick);
  make(ReceiveButton, MainCommand::kReceive, "ReceiveButton", "&Receive",
       "Go into Fax Receive mode [CTRL+R]", &TMainScreen::ReceiveButtonClick);
  make(ButtonviewPrint, MainCommand::kViewPrint, "ButtonviewPrint", "&View",
       "View or print the current fax [CTRL+V]", &TMainScreen::ButtonviewPrintClick);
  make(Exitbutton, MainCommand::kExit, "Exitbutton", "E&xit", "Exit the program [CTRL+X]", nullptr);
  connect(Exitbutton, &QToolButton::clicked, this, &QWidget::close);
  AddCoverButton->setEnabled(false);
  row->addStretch(1);
}

// Needs BuildButtonBar to have run, because the connections made here capture the button pointers
// by value and would keep a null.
void TMainScreen::BuildMenus() {
  FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  auto item = [this](QAction*& a, const char* name, const char* caption, QKeySequence key,
                     const char* hint) {
    a = FileMenu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty())
      a->setShortcut(key);
    if (hint != nullptr) {
      a->setStatusTip(QString::fromUtf8(hint));
      a->setToolTip(QString::fromUtf8(hint));
    }
  };
  // An item that clicks its button runs the button's handler exactly as a press would.
  auto clicks = [this](QAction* a, QToolButton* b) {
    // QAbstractButton::click does nothing on a disabled button, so the item can do no more than
    // the button allows. With b as the context object, the connection ends when the button is
    // destroyed.
    connect(a, &QAction::triggered, b, [b] { b->click(); });
  };
  item(mnuNewCoverSheet, "mnuNewCoverSheet", "&New Cover Sheet", QKeySequence(Qt::CTRL | Qt::Key_N),
       nullptr);
  connect(mnuNewCoverSheet, &QAction::triggered, this, &TMainScreen::NewbuttonClick);
  item(mnuAddCoverSheet, "mnuAddCoverSheet", "Add C&over Sheet", QKeySequence(Qt::CTRL | Qt::Key_O),
       nullptr);
  connect(mnuAddCoverSheet, &QAction::triggered, this, &TMainScreen::AddCoverButtonClick);
  item(mnuEdit, "mnuEdit", "&Edit", QKeySequence(Qt::CTRL | Qt::Key_E),
       "Edit the currently selected fax");
  clicks(mnuEdit, EditButton);
  item(mnuClone, "mnuClone", "&Clone", QKeySequence(Qt::CTRL | Qt::Key_C),
       "Clone the currently selected fax");
  clicks(mnuClone, CloneButton);
  item(mnuDelete, "mnuDelete", "&Delete", QKeySequence(Qt::CTRL | Qt::Key_D),
       "Delete the currently selected fax");
  clicks(mnuDelete, DeleteButton);
  item(mnuArchive, "mnuArchive", "&Archive", QKeySequence(Qt::CTRL | Qt::Key_A), nullptr);
  connect(mnuArchive, &QAction::triggered, this, &TMainScreen::ArchivebuttonClick);
  item(mnuForward, "mnuForward", "Forward Received Fax", QKeySequence(), nullptr);
  connect(mnuForward, &QAction::triggered, this, &TMainScreen::ForwardButtonClick);
  FileMenu->addSeparator();
  item(mnuShowArchives, "mnuShowArchives", "S&how Archived Faxes", QKeySequence(), nullptr);
  // Qt flips the check mark of a checkable action before it emits triggered, so the handler finds
  // the new state in isChecked().
  mnuShowArchives->setCheckable(true);
  connect(mnuShowArchives, &QAction::triggered, this, &TMainScreen::mnuShowArchivesClick);
  FileMenu->addSeparator();
  item(mnuSend, "mnuSend", "&Send Fax", QKeySequence(Qt::CTRL | Qt::Key_S),
       "Send the currently selected fax");
  clicks(mnuSend, SendButton);
  item(mnuReceive, "mnuReceive", "&Receive Fax", QKeySequence(Qt::CTRL | Qt::Key_R), nullptr);
  connect(mnuReceive, &QAction::triggered, this, &TMainScreen::ReceiveButtonClick);
  item(mnuViewPrint, "mnuViewPrint", "View/Print Fax", QKeySequence(Qt::CTRL | Qt::Key_V),
       "See a preview of and optionally  print the fax");
  connect(mnuViewPrint, &QAction::triggered, this, &TMainScreen::ButtonviewPrintClick);
  FileMenu->addSeparator();
  item(mnuPhoneBook, "mnuPhoneBook", "&Phone Book", QKeySequence(),
       "Create or modify phone book entries");
  connect(mnuPhoneBook, &QAction::triggered, this, &TMainScreen::mnuPhoneBookClick);
  FileMenu->addSeparator();
  item(mnuRebuildIndexes, "mnuRebuildIndexes", "Rebuild &Indexes", QKeySequence(),
       "Do this every 2 weeks ");
  connect(mnuRebuildIndexes, &QAction::triggered, this, &TMainScreen::mnuRebuildIndexesClick);
  item(mnuPreferences, "mnuPreferences", "P&references", QKeySequence(),
       "Set Quorvelle preferences");
  connect(mnuPreferences, &QAction::triggered, this, &TMainScreen::mnuPreferencesClick);
  FileMenu->addSeparator();
  item(Exit1, "Exit1", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_X), "Exit to Windows");
  // Goes through close() like the Exit button, so closeEvent still asks about a running receive
  // and saves the layout.
  connect(Exit1, &QAction::triggered, this, &QWidget::close);

  HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
  auto help = [this](QAction*& a, const char* name, const char* caption, const char* hint,
                     void (TMainScreen::*handler)()) {
    a = HelpMenu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    if (hint != nullptr)
      a->setStatusTip(QString::fromUtf8(hint));
    connect(a, &QAction::triggered, this, handler);
  };
  help(Contents1, "Contents1", "Contents", "Open the Quorvelle help file",
       &TMainScreen::Contents1Click);
  help(About1, "About1", "About", "Information about Quorvelle", &TMainScreen::About1Click);
  help(TroubleshootingTips1, "TroubleshootingTips1", "Troubleshooting Tips", nullptr,
       &TMainScreen::TroubleshootingTips1Click);
  HelpMenu->addSeparator();
  help(VDLSoftwareProducts1, "VDLSoftwareProducts1", "VDL Software Products", nullptr,
       &TMainScreen::VDLSoftwareProducts1Click);
}

// Last step of the constructor: opens the tables, applies the archive filter, prepares the
// receiver and loads the settings. The event loop may not be running yet, so a failure here posts
// the close and sets tablesFailed_ instead of closing directly.
void TMainScreen::FormCreate() {
  FFirstActivation = true;
  // Hides archived faxes at the start, in step with the unchecked "Show Archived Faxes" item. It
  // must be set before the two SetQuery calls below use it.
  ArchiveFilter = ".not. archived";
  SystemProperty(1009, 0);
  NoteBook->setCurrentIndex(0);
  // The program folder is not the program's own folder here, so a first start finds none: it is
  // made before the tables are created in it.
  CreateDataDirs();

  if (OpenOutTable(FaxTable)) {
    // The order is chosen before First(), because the first record depends on the order in force.
    FaxTable.Table.SetOrderNumber(1);
    FaxTable.Table.First();
    OutTableChanged();
  } else {
    tablesFailed_ = true;
    std::string text = "Unable to open/create the FAX datafile - closing program";
    if (!FaxTable.LastErrorText.empty())
      text += "\r\r" + FaxTable.LastErrorText;
    ShowInformation(text);
    PostDeferredClose();
  }
  if (!OpenRecFaxDBF(RecTable)) {
    tablesFailed_ = true;
    std::string text = "Unable to open/create the FAX RECEIVE datafile - closing program";
    if (!RecTable.LastErrorText.empty())
      text += "\r\r" + RecTable.LastErrorText;
    ShowInformation(text);
    PostDeferredClose();
    return;
  }
  // The received table opens without an order, whatever tag building its index left active;
  // SetButtons then sorts it by date received.
  RecTable.Table.SetOrderNumber(0);
  FaxTable.Table.SetQuery(ArchiveFilter);
  RecTable.Table.SetQuery(ArchiveFilter);
  // The outgoing list was already read once after opening, but the filter has since changed which
  // records belong in it, so the grids read their tables again.
  OutTableChanged();
  RecTableChanged();

  QvReceiveFax1.SetComPort(&QvComPort1);
  QvReceiveFax1.SetStationID("Quorvelle RcvFax");
  QvReceiveFax1.SetFaxFileExt("APF");
  QvReceiveFax1.SetDestinationDir(GetAppDir() + "receive");

  FFirstRun = false;
  LoadSettings();
  // A port of -1 stands for "none chosen yet". It becomes 0 here, and FFirstRun remembers the fact
  // so that the first activation opens the preferences.
  if (Settings.ComPort == -1) {
    FFirstRun = true;
    Settings.ComPort = 0;
  }
  FReceiving = false;
  FReceiveMode = false;
  // The help pages are found by topic (app/dialogs/HelpBrowser.h); there is no help file to set.
  CreateDataDirs();
  QvComPort1.SetTraceName((GetAppDir() + "QVRECV.TRC").substr(0, 255));
  QvComPort1.SetLogName((GetAppDir() + "QVRECV.LOG").substr(0, 255));
}

void TMainScreen::Start() {
  if (tablesFailed_)
    return; // the window closes without being shown
  // Placed before show(), so the window appears at its saved position and does not jump there
  // afterwards.
  RestoreFormPlacement(*this);
  show();
  // The first activation finishes the start-up, also where the window manager activates nothing.
  QTimer::singleShot(0, this, [this] {
    // A WindowActivate event may have come first. If it has finished, FFirstActivation is already
    // false; if it is still running and this timer fires inside its processEvents, activating_
    // turns the second call away.
    if (FFirstActivation)
      FormActivate();
  });
}

void TMainScreen::BringForward() {
  // Clears the minimised bit alone, so a window that was maximised before comes back maximised.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// Runs on window activation, on application activation and from the timer in Start. Every complete
// run takes in waiting printer faxes and refreshes the buttons; the first one also finishes the
// start-up.
void TMainScreen::FormActivate() {
  // A message processed below may activate the window again.
  if (activating_ || tablesFailed_)
    return;
  activating_ = true;
  if (FFirstActivation) {
    const bool found = ProcessExtraPDFaxFiles();
    // Remembers the record the intake left current, since the events and the preferences dialog
    // that follow may move the table. Zero means that nothing was taken in.
    const uint32_t added = found ? FaxTable.Table.CurrentRecordNumber() : 0;
    // Linux starts a program with no show command: the window starts normal.
    QCoreApplication::processEvents();
    if (FFirstRun)
      OpenFirstRunPreferences();
    // The table is tested again because the events processed above may include a close, which
    // closes both tables.
    if (added > 0 && FaxTable.Table.IsOpen()) {
      FaxTable.Table.GotoRecord(added);
      OutTableChanged();
    }
    SetButtons();
    LoadGridOrders();
    // The flag keeps this to a single connection; a second one would run the activation work twice
    // for each change of state.
    if (!appActivationHooked_) {
      appActivationHooked_ = true;
      connect(qApp, &QGuiApplication::applicationStateChanged, this,
              [this](Qt::ApplicationState s) {
                if (s == Qt::ApplicationActive)
                  FormActivate();
              });
    }
    WriteKPWPDINI();
    FFirstActivation = false;
  } else {
    ProcessExtraPDFaxFiles();
    SetButtons();
  }
  activating_ = false;
}

int TMainScreen::CurrentPage() const {
  return NoteBook->currentIndex();
}

// A position one past the last record means "no record". An empty table stands at 1 with a count
// of 0, and 1 = 0 + 1, so the answer is false; with 5 records, position 6 is false and 5 is true.
// The open test comes first so that a closed table is not asked for its numbers.
bool TMainScreen::HasCurrentRecord(const TableComponent& t) {
  return t.Table.IsOpen() && t.Table.CurrentRecordNumber() != t.Table.RecordCount() + 1;
}

// Brings the controls in line with the present state and has to be called after anything that
// changes the page, the current record, its cover or receive mode. The decision is left to
// ComputeButtonStates, which sees just the values gathered here.
void TMainScreen::SetButtons() {
  ButtonInputs in;
  in.Page = CurrentPage();
  in.OutRecord = HasCurrentRecord(FaxTable);
  // The field is read only when there is a record to read. Without one the value is false, so
  // OutCoverEmpty means "a fax without a cover" and not "no fax".
  in.OutCoverEmpty = in.OutRecord && FaxTable.Table.FieldText("FAXCOVER").empty();
  in.RecRecord = HasCurrentRecord(RecTable);
  in.ReceiveMode = FReceiveMode;
  const ButtonStates s = ComputeButtonStates(in);
  ApplyButtonStates(s);
  SetArchiveCaptions();
  AlignOrders();
  FaxGrid->setEnabled(s.FaxGridEnabled);
  RecFaxGrid->setEnabled(s.RecFaxGridEnabled);
}

// Gives null for commands that exist only in the menus, such as kPhoneBook; callers must test the
// result.
QToolButton* TMainScreen::ButtonOf(MainCommand c) const {
  switch (c) {
  case MainCommand::kNew:
    return Newbutton;
  case MainCommand::kAddCover:
    return AddCoverButton;
  case MainCommand::kEdit:
    return EditButton;
  case MainCommand::kClone:
    return CloneButton;
  case MainCommand::kForward:
    return ForwardButton;
  case MainCommand::kDelete:
    return DeleteButton;
  case MainCommand::kArchive:
    return Archivebutton;
  case MainCommand::kSort:
    return OrderButton;
  case MainCommand::kSend:
    return SendButton;
  case MainCommand::kReceive:
    return ReceiveButton;
  case MainCommand::kViewPrint:
    return ButtonviewPrint;
  case MainCommand::kExit:
    return Exitbutton;
  default:
    return nullptr;
  }
}

// The counterpart of ButtonOf for the menus. A new command needs its case here, or its item is
// skipped by ApplyButtonStates and keeps the enabled state it was created with.
QAction* TMainScreen::MenuItemOf(MainCommand c) const {
  switch (c) {
  case MainCommand::kNew:
    return mnuNewCoverSheet;
  case MainCommand::kAddCover:
    return mnuAddCoverSheet;
  case MainCommand::kEdit:
    return mnuEdit;
  case MainCommand::kClone:
    return mnuClone;
  case MainCommand::kForward:
    return mnuForward;
  case MainCommand::kDelete:
    return mnuDelete;
  case MainCommand::kArchive:
    return mnuArchive;
  case MainCommand::kSend:
    return mnuSend;
  case MainCommand::kReceive:
    return mnuReceive;
  case MainCommand::kViewPrint:
    return mnuViewPrint;
  case MainCommand::kExit:
    return Exit1;
  case MainCommand::kShowArchives:
    return mnuShowArchives;
  case MainCommand::kPhoneBook:
    return mnuPhoneBook;
  case MainCommand::kRebuildIndexes:
    return mnuRebuildIndexes;
  case MainCommand::kPreferences:
    return mnuPreferences;
  case MainCommand::kHelpContents:
    return Contents1;
  case MainCommand::kAbout:
    return About1;
  case MainCommand::kTroubleshooting:
    return TroubleshootingTips1;
  case MainCommand::kProducts:
    return VDLSoftwareProducts1;
  default:
    return nullptr;
  }
}

// Walks the commands by number, which relies on MainCommand running from 0 to kMainCommandCount -
// 1 without gaps. A command is enabled only if the state allows it and its area reports it as
// connected.
void TMainScreen::ApplyButtonStates(const ButtonStates& s) {
  for (int i = 0; i < kMainCommandCount; ++i) {
    const auto c = static_cast<MainCommand>(i);
    const bool on = s.On(c) && CommandConnected(c);
    // Either control may be missing: kSort has a button but no item in these menus, kPhoneBook an
    // item but no button. A disabled action ignores its shortcut too.
    if (QToolButton* b = ButtonOf(c))
      b->setEnabled(on);
    if (QAction* a = MenuItemOf(c))
      a->setEnabled(on);
  }
  // Visibility follows the computed state alone, so a command that is not connected can still show
  // its button, greyed out.
  CloneButton->setVisible(s.CloneVisible);
  ForwardButton->setVisible(s.ForwardVisible);
}

void TMainScreen::SetArchiveCaptions() {
  const TableComponent& t = CurrentPage() == 0 ? FaxTable : RecTable;
  // With no current record the field is not read and the caption falls back to "Archive".
  const bool archived = HasCurrentRecord(t) && t.Table.FieldBool("ARCHIVED");
  if (archived)
    SetCaptionAndHint(Archivebutton, QStringLiteral("Un&Archive"), kUnarchiveHint);
  else
    SetCaptionAndHint(Archivebutton, QStringLiteral("&Archive"), kArchiveHint);
  // Copied from the button, so the menu item and the button cannot show different words.
  SetCaption(mnuArchive, Archivebutton->text());
}

void TMainScreen::SetStatusText(const QString& text) {
  Status->SetCaption(text);
  // A screen reader hears the status line's changes as changes of its name.
  Status->setAccessibleName(text.isEmpty() ? QStringLiteral("Status") : text);
}

void TMainScreen::PostDeferredClose() {
  // The queued call waits for the event loop, so the handler or constructor that asked for the
  // close returns before the tables are closed under it.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainScreen::PostFaxReceived() {
  // postEvent takes ownership of the event and Qt deletes it after delivery, so it must be
  // allocated with new and not touched again.
  QCoreApplication::postEvent(this, new QEvent(kFaxReceivedEvent));
}

bool TMainScreen::event(QEvent* e) {
  if (e->type() == kFaxReceivedEvent) {
    WMFaxReceived();
    return true;
  }
  if (e->type() == QEvent::WindowActivate) {
    // The base class handles the activation first, because FormActivate may open a dialog or
    // process further events before it returns.
    const bool handled = QMainWindow::event(e);
    FormActivate();
    return handled;
  }
  return QMainWindow::event(e);
}

void TMainScreen::keyPressEvent(QKeyEvent* e) {
  // The archive button is the window's default: Enter clicks it where the focus does not take it.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == 0 &&
      Archivebutton->isEnabled()) {
    Archivebutton->click();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

// Asks only while a fax is coming in; receive mode that is merely waiting for a call closes
// without a question.
bool TMainScreen::FormCloseQuery() {
  if (!FReceiving)
    return true;
  return AskYesNo("You are recieving a fax. Close the program?", "ALERT!");
}

void TMainScreen::closeEvent(QCloseEvent* e) {
  // The question comes first, so answering No leaves receive mode untouched. Both tests must pass
  // before FormClose, since a refused close needs its tables still open.
  if (!FormCloseQuery() || !EndReceiveModeForClose()) {
    e->ignore();
    return;
  }
  FormClose();
  e->accept();
  // A window that was never shown ends no event loop by closing; end it here.
  if (tablesFailed_)
    QCoreApplication::quit();
}

void TMainScreen::FormClose() {
  // Only an open table's layout is saved: a table that failed to open keeps the user's files.
  if (FaxTable.Table.IsOpen())
    SaveGridOrders();
  // Lets pending events run while the tables are still open, as their handlers may read them.
  QCoreApplication::processEvents();
  FaxTable.Table.Close();
  RecTable.Table.Close();
  QCoreApplication::processEvents();
  // After a failed open, Start returned before restoring the placement, so saving now would
  // replace the user's stored position with the constructor's default size.
  if (!tablesFailed_)
    SaveFormPlacement(*this);
}

} // namespace qv
