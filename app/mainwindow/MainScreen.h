#pragma once
// TMainScreen: the program's main window. A bar of buttons, the menus "File" and "Help", the two
// fax lists "Outgoing Faxes" (QVOUT.DBF) and "Incoming Faxes" (QVREC.DBF) on tabs, and the status
// line. Every user action begins here.
//
//   TMainScreen w;          // opens the tables (a failure shows why and closes the window)
//   w.Start();              // shows it; the first activation then finishes the start-up
//
// Where each area hooks in (each area fills in its own file; a command stays disabled until its
// area's Connected...() function returns true for it, see MainCommands.h):
//   MainScreenSend.cpp         Send button, "Send Fax" (Ctrl+S): SendButtonClick
//   MainScreenReceive.cpp      Receive button, "Receive Fax" (Ctrl+R), the receive component's
//                              events, WMFaxReceived (the message posted by PostFaxReceived)
//   MainScreenIntake.cpp       the printer-driver intake run at each activation
//                              (ProcessExtraPDFaxFiles) and WriteKPWPDINI
//   MainScreenRecords.cpp      Edit, Clone, Delete, Archive, Forward, View/Print, Phone Book,
//                              Rebuild Indexes and the Help menu
//   MainScreenCovers.cpp       New, Add Cover
//   MainScreenPreferences.cpp  Preferences and the first-run opening at the first activation
// A handler that changed records calls OutTableChanged() or RecTableChanged() (the grid reads the
// table again and follows its current record) and then SetButtons(). The status line is set
// through SetStatusText, which also tells a screen reader.
#include <QMainWindow>
#include <QString>
#include <memory>

#include "app/mainwindow/MainCommands.h"
#include "app/tables/FaxTables.h"
#include "engine/components/ReceiveFaxComponent.h"
#include "platform/ComPort.h"

class QAction;
class QMenu;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolButton;

namespace qv {

class FaxListModel;
class IntakeSchedule;
class ReceiveModeWindow;
class TGraphicPanel;

class TMainScreen : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainScreen(QWidget* parent = nullptr);
  ~TMainScreen() override;

  // Shows the window with its saved placement; the first activation follows.
  void Start();
  // Brings the window to the front, restoring it when minimised (a second start asks for it).
  void BringForward();

  // ---- Controls, named as the window's design names them.
  QWidget* ButtonBar = nullptr;
  QToolButton* Newbutton = nullptr;
  QToolButton* AddCoverButton = nullptr;
  QToolButton* EditButton = nullptr;
  QToolButton* CloneButton = nullptr;
  QToolButton* ForwardButton = nullptr;
  QToolButton* DeleteButton = nullptr;
  QToolButton* Archivebutton = nullptr;
  QToolButton* OrderButton = nullptr;
  QToolButton* SendButton = nullptr;
  QToolButton* ReceiveButton = nullptr;
  QToolButton* ButtonviewPrint = nullptr;
  QToolButton* Exitbutton = nullptr;

  QTabBar* TabSet1 = nullptr;
  QStackedWidget* NoteBook = nullptr;
  QTableView* FaxGrid = nullptr;
  QTableView* RecFaxGrid = nullptr;
  FaxListModel* FaxModel = nullptr;
  FaxListModel* RecModel = nullptr;
  TGraphicPanel* Status = nullptr;

  QMenu* FileMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  QAction* mnuNewCoverSheet = nullptr;
  QAction* mnuAddCoverSheet = nullptr;
  QAction* mnuEdit = nullptr;
  QAction* mnuClone = nullptr;
  QAction* mnuDelete = nullptr;
  QAction* mnuArchive = nullptr;
  QAction* mnuForward = nullptr;
  QAction* mnuShowArchives = nullptr;
  QAction* mnuSend = nullptr;
  QAction* mnuReceive = nullptr;
  QAction* mnuViewPrint = nullptr;
  QAction* mnuPhoneBook = nullptr;
  QAction* mnuRebuildIndexes = nullptr;
  QAction* mnuPreferences = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Contents1 = nullptr;
  QAction* About1 = nullptr;
  QAction* TroubleshootingTips1 = nullptr;
  QAction* VDLSoftwareProducts1 = nullptr;

  QMenu* FaxSortMenu = nullptr;
  QMenu* RecSortMenu = nullptr;
  QAction* mnuDateSent = nullptr;
  QAction* mnuSubject = nullptr;
  QAction* mnuRecipient = nullptr;
  QAction* mnuSortDateReceived = nullptr;
  QAction* mnuSortFrom = nullptr;

  // ---- Data: the two fax tables (open while the window lives), and the phone book, which the
  // window never opens itself (the index rebuild reaches it here).
  TableComponent FaxTable;
  TableComponent RecTable;
  TableComponent PhoneTable;

  // ---- The fax line of receive mode.
  TQvComPort QvComPort1;
  TQvReceiveFax QvReceiveFax1;
  // Receive mode shown in this window, and when the printer intake runs; made by their files
  // (MainScreenReceive.cpp, MainScreenIntake.cpp) when first needed, gone before the component.
  std::shared_ptr<ReceiveModeWindow> receiveWindow_;
  std::shared_ptr<IntakeSchedule> intakeSchedule_;

  int FPageCount = 0;
  int FLastFaxError = 0;
  bool FFirstActivation = true;
  bool FFirstRun = false;
  bool FReceiveMode = false;
  bool FReceiving = false;

  // ---- The window (this file's own).
  void FormActivate();
  void SetButtons();
  void SetArchiveCaptions();
  void SetStatusText(const QString& text);
  // Closes the window once the running handler is done.
  void PostDeferredClose();
  // Runs WMFaxReceived once the running handler is done.
  void PostFaxReceived();
  // The current page of the notebook: 0 outgoing, 1 incoming.
  int CurrentPage() const;

  // ---- The lists.
  void TabSet1Click(int index);
  void FaxGridDblClick();
  void mnuDateSentClick();
  void mnuSubjectClick();
  void mnuRecipientClick();
  void mnuSortDateReceivedClick();
  void mnuSortFromClick();
  void mnuShowArchivesClick();
  void FaxDataSourceDataChange();
  // "Out.gco" and "Out.gcs" in the program folder (the outgoing list's layout).
  void SaveGridOrders();
  void LoadGridOrders();
  void FaxTableCloseAndOpen();
  // The grid reads its table again and selects the table's current record.
  void OutTableChanged();
  void RecTableChanged();
  // Whether a table has a current record (its record number is not count + 1).
  static bool HasCurrentRecord(const TableComponent& t);

  // ---- Send (MainScreenSend.cpp).
  void SendButtonClick();

  // ---- Receive (MainScreenReceive.cpp).
  void ReceiveButtonClick();
  void QvReceiveFax1FaxAccept(bool& Accept);
  void QvReceiveFax1FaxStatus(bool First, bool Last);
  void QvReceiveFax1FaxError(int ErrorCode);
  void QvReceiveFax1FaxLog(int Code);
  void UpdateValues();
  void WMFaxReceived();

  // ---- Printer-driver intake (MainScreenIntake.cpp).
  bool ProcessExtraPDFaxFiles();
  void ProcessPDFaxFile(const std::string& ApfFile);
  void WriteKPWPDINI();

  // ---- Record commands and the Help menu (MainScreenRecords.cpp).
  void EditButtonClick();
  void CloneButtonClick();
  void ForwardButtonClick();
  void DeleteButtonClick();
  void ArchivebuttonClick();
  void ButtonviewPrintClick();
  void mnuPhoneBookClick();
  void mnuRebuildIndexesClick();
  void Contents1Click();
  void About1Click();
  void TroubleshootingTips1Click();
  void VDLSoftwareProducts1Click();

  // ---- Cover sheets (MainScreenCovers.cpp).
  void NewbuttonClick();
  void AddCoverButtonClick();
  // The cover sheet editor on a new fax, or on the current outgoing fax (adding a cover to one
  // without, editing the cover of one with); Edit calls it for a fax with a cover.
  void EditAddQuickFax(bool NewFax);

  // ---- Preferences (MainScreenPreferences.cpp).
  void mnuPreferencesClick();
  // At the first activation when the settings hold no port yet.
  void OpenFirstRunPreferences();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void FormCreate();
  void BuildButtonBar();
  void BuildMenus();
  void BuildLists();
  void BuildSortMenus();
  bool FormCloseQuery();
  // False when ending receive mode raised an error (the close then stops).
  bool EndReceiveModeForClose();
  void FormClose();
  void ApplyButtonStates(const ButtonStates& s);
  void AlignOrders();
  void SetSortChecks(QMenu* menu, QAction* checked);
  void SortOutgoing(const char* tag, QAction* item);
  void SortIncoming(const char* tag, QAction* item);
  void SelectCurrentRow(QTableView* grid, FaxListModel* model, const TableComponent& t);
  void GridRowChanged(int page, int row);
  QToolButton* ButtonOf(MainCommand c) const;
  QAction* MenuItemOf(MainCommand c) const;

  bool tablesFailed_ = false; // a table could not be opened: the window is closing
  bool appActivationHooked_ = false;
  bool activating_ = false;
  bool syncingGrid_ = false;
};

// The main window while it lives (dialogs reach the tables through it).
extern TMainScreen* MainScreen;

} // namespace qv
