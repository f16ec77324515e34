#pragma once
// TFaxViewer ("Fax Viewer "): the window in which the user looks at one fax and prints it. The
// viewer fills the window above a status line and a button bar; the View menu zooms and turns.
//
//   TFaxViewer viewer(MainScreenWidget());
//   viewer.FFileToView = prepared;            // an APF file; the form never changes or deletes it
//   viewer.FDescription = "To: Anna ...";     // shown before the page numbers; may be empty
//   viewer.FaxPrinter().FaxHeader().SetCaption("To: Anna ...");
//   viewer.exec();
//
// The file is loaded when the form is first shown, at 50 % when the page's width fits the
// viewer or nearly does, else at 25 %. A file that cannot be loaded says "Error opening fax file"
// and leaves "No file loaded". Print sends the file, fitted to the page and unturned, to the
// program's printer with the description as its header line.
//
// Keys beyond the buttons: Ctrl+P prints, Ctrl++ and Ctrl+- zoom, Esc closes; the viewer keeps
// its own paging and scrolling keys.
#include <QDialog>
#include <array>
#include <memory>
#include <string>

class QAction;
class QMenuBar;
class QPushButton;

namespace qv {

class TQvFaxViewer;
class TQvCustomFaxPrinter;
class TQvFaxPrinterStatus;
class TRWLabel;

class TFaxViewer : public QDialog {
  Q_OBJECT
 public:
  explicit TFaxViewer(QWidget* parent = nullptr);
  ~TFaxViewer() override;

  std::string FFileToView;
  std::string FDescription;

  // The zoom step: 25, 50, 75 or 100 (1:1).
  int Zoom() const { return zoom_; }
  const std::string& CurrentFile() const { return currentFile_; }

  TQvFaxViewer* FaxViewer() const { return viewer_; }
  TRWLabel* StatusPanel() const { return status_; }
  TQvCustomFaxPrinter& FaxPrinter() const { return *printer_; }
  TQvFaxPrinterStatus& PrinterStatus() const { return *printerStatus_; }
  QMenuBar* MainMenu() const { return menu_; }

  enum Button {
    kFirst,
    kPrev,
    kNext,
    kLast,
    kPrinterSetup,
    kPrint,
    kZoomIn,
    kZoomOut,
    kHelp,
    kClose,
    kButtonCount
  };
  QPushButton* ButtonOf(Button b) const { return buttons_[b]; }
  // The zoom items for 25, 50, 75 and 100 (captions "50%" to "200%"), and the rotation items for
  // 0 to 3 quarter turns.
  QAction* ZoomItem(int index) const { return zoomItems_[index]; }
  QAction* RotationItem(int index) const { return rotationItems_[index]; }

  // The handlers, public so that the record commands and the tests reach them as a user would.
  void ZoomInButtonClick();
  void ZoomOutButtonClick();
  void SetZoom(int value);
  void SetRotation(int quarterTurns);
  void PrintButtonClick();
  void PrinterSetupButtonClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void BuildMenu();
  void BuildButtons(QWidget* bar);
  void FormActivate();
  void SetFaxFile();
  void ShowPageStatus();
  void SetStatusLine(const QString& text);
  void UncheckZoomChoices();
  void UncheckRotationChoices();
  void CheckZoomItem();

  bool firstActivation_ = true;
  int zoom_ = 100;
  std::string currentFile_;
  TQvFaxViewer* viewer_;
  TRWLabel* status_;
  QMenuBar* menu_;
  std::array<QPushButton*, kButtonCount> buttons_{};
  std::array<QAction*, 4> zoomItems_{};
  std::array<QAction*, 4> rotationItems_{};
  std::unique_ptr<TQvFaxPrinterStatus> printerStatus_;
  std::unique_ptr<TQvCustomFaxPrinter> printer_;
};

// The status line's text: "Page c of n", after the description and ": " when there is one.
QString PageStatusText(const std::string& description, int current, int count);
// Text for the markup label shown as it is: backslashes doubled, so that a remote ID or a note
// holding "\B" cannot restyle the status line.
QString PlainMarkup(QString text);

} // namespace qv
