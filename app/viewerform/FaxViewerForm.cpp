/*
 * Builds and runs the fax viewer window around a viewer control and a printer object. The
 * constructor makes the whole form without a file; the first showing takes FFileToView, loads it
 * and picks a starting zoom from the page width. Buttons, menu items and shortcuts then act on the
 * viewer, whose page-change callback keeps the status line up to date. zoom_ holds the current
 * step, and the menu's check marks are set again from it. An empty file name in the viewer means
 * that nothing is loaded, and printing and the status line both test for it.
 */
#include "app/viewerform/FaxViewerForm.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "app/controls/MarkupLabel.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/Beep.h"
#include "app/viewerform/ViewerButtonPictures.h"
#include "platform/QvException.h"
#include "viewer/FaxPrinter.h"
#include "viewer/FaxViewer.h"
#include "viewer/PrintStatusDisplay.h"
#include "viewer/PrinterDevice.h"

namespace qv {

namespace {

constexpr int kHelpTopic = 1021;
constexpr int kZoomSteps[4] = {25, 50, 75, 100};
// A zoom of 25 % is taken when the page at 150 % of the viewer's width would be narrower than
// this share of it, in percent.
constexpr int kSmallZoomBelow = 37;

// A zoom that is not one of the steps counts as the last, index 3, so the result can be used as an
// array index without a check.
int ZoomIndex(int zoom) {
  for (int i = 0; i < 4; ++i)
    if (kZoomSteps[i] == zoom)
      return i;
  return 3;
}

QFont ArialPixels(int pixels, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

QFrame* Panel(QWidget* parent, int height, const QColor& colour, QFrame::Shape shape) {
  auto* p = new QFrame(parent);
  p->setFixedHeight(height);
  p->setFrameShape(shape);
  // Without this the frame would not paint its background in the palette colour set below.
  p->setAutoFillBackground(true);
  QPalette pal = p->palette();
  pal.setColor(QPalette::Window, colour);
  p->setPalette(pal);
  return p;
}

void ShowError(const std::string& text) {
  ShowMessageBox(text, "Error", kMbOk | kMbIconError);
}

} // namespace

// "Invoice", 2 and 5 give "Invoice: Page 2 of 5". The description is joined on after the numbers
// are filled in, so a "%1" inside it stays as it is.
QString PageStatusText(const std::string& description, int current, int count) {
  const QString page = QStringLiteral("Page %1 of %2").arg(current).arg(count);
  if (description.empty())
    return page;
  return QString::fromStdString(description) + QStringLiteral(": ") + page;
}

// Doubles backslashes for the label's caption, which takes markup: C:\fax goes in as C:\\fax.
QString PlainMarkup(QString text) {
  text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return text;
}

// The caller sets FFileToView after construction and before the first showing; no file is touched
// here.
TFaxViewer::TFaxViewer(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FaxViewer"));
  setWindowTitle(QStringLiteral("Fax Viewer "));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  setSizeGripEnabled(true);
  QFont f = ArialPixels(13);
  setFont(f);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menu_ = new QMenuBar(this);
  layout->setMenuBar(menu_);

  viewer_ = new TQvFaxViewer(this);
  viewer_->setObjectName(QStringLiteral("FaxViewerView"));
  viewer_->setAccessibleName(QStringLiteral("Fax page"));
  viewer_->SetAutoScaleMode(asHalfWidth);
  viewer_->SetBusyCursor(Qt::WaitCursor);
  viewer_->setFont(ArialPixels(13, true));
  viewer_->setFocusPolicy(Qt::StrongFocus);
  // The page buttons only tell the viewer to move; the status line learns of the new page through
  // this callback.
  viewer_->OnPageChange = [this](TQvCustomFaxViewer*) { ShowPageStatus(); };
  viewer_->OnViewerError = [](TQvCustomFaxViewer*, int32_t code) {
    ShowError("Viewer error " + std::to_string(code));
  };
  layout->addWidget(viewer_, 1);

  QFrame* panel1 = Panel(this, 40, QColor(0xC0, 0xC0, 0xC0), QFrame::NoFrame);
  auto* statusLayout = new QVBoxLayout(panel1);
  statusLayout->setContentsMargins(2, 2, 2, 2);
  status_ = new TRWLabel(panel1);
  status_->setObjectName(QStringLiteral("StatusPanel"));
  status_->setFont(ArialPixels(11));
  status_->SetFontColor(Qt::blue);
  status_->SetHorzAlignment(haCenter);
  status_->SetVertAlignment(vaCenter);
  SetStatusLine(QStringLiteral("Loading..."));
  statusLayout->addWidget(status_);
  layout->addWidget(panel1);

  QFrame* panel2 = Panel(this, 50, QColor(0x80, 0x80, 0x80), QFrame::Box);
  BuildButtons(panel2);
  layout->addWidget(panel2);

  BuildMenu();

  printerStatus_ = std::make_unique<TQvFaxPrinterStatus>();
  printerStatus_->SetPosition(FormPosition::kScreenCenter);
  printerStatus_->SetCtl3D(true);
  printer_ = std::make_unique<TQvCustomFaxPrinter>();
  printer_->SetCaption(QStringLiteral("Quorvelle Fax Printer"));
  for (auto* margin : {&printer_->FaxHeader(), &printer_->FaxFooter()}) {
    margin->SetEnabled(true);
    margin->SetFont(ArialPixels(11));
  }
  printer_->FaxHeader().SetCaption(QStringLiteral("FILE: $F"));
  printer_->FaxFooter().SetCaption(QStringLiteral("Page: $P of $N"));
  printer_->SetMultiPage(false);
  // The printer gets a bare pointer to the display, which this form owns; the destructor takes it
  // back.
  printer_->SetStatusDisplay(printerStatus_.get());

  auto shortcut = [this](const QKeySequence& keys, void (TFaxViewer::*handler)()) {
    auto* s = new QShortcut(keys, this);
    connect(s, &QShortcut::activated, this, handler);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), &TFaxViewer::PrintButtonClick);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), &TFaxViewer::ZoomInButtonClick);
  // On many keyboards plus is the shifted equals key, so this lets Ctrl and that key zoom in
  // without Shift.
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &TFaxViewer::ZoomInButtonClick);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), &TFaxViewer::ZoomOutButtonClick);

  setTabOrder(viewer_, buttons_[kFirst]);
  viewer_->setFocus();
  // The area under the menu is 594 x 386 at first.
  resize(594, 386 + menu_->sizeHint().height());
  // Has to follow the resize, which would otherwise overwrite the restored size.
  RestoreFormPlacement(*this);
}

// Detaches the display first, so that the printer holds no pointer to it while the members are
// destroyed one after the other.
TFaxViewer::~TFaxViewer() {
  printer_->SetStatusDisplay(nullptr);
}

// Creates the buttons from a table of fixed positions. An entry without a caption gets a picture,
// and its hint doubles as the accessible name because the button has no text.
void TFaxViewer::BuildButtons(QWidget* bar) {
  struct Spec {
    Button id;
    int left;
    int width;
    const char* caption;
    const char* hint;
    const char* name;
  };
  static const Spec specs[] = {
      {kFirst, 6, 40, nullptr, "First page", "FirstButton"},
      {kPrev, 58, 40, nullptr, "Previous page", "PrevButton"},
      {kNext, 110, 40, nullptr, "Next page", "NextButton"},
      {kLast, 162, 40, nullptr, "Last page", "LastButton"},
      {kPrinterSetup, 214, 40, nullptr, "Printer setup", "PrinterSetupButton"},
      {kPrint, 266, 40, nullptr, "Print", "Printbutton"},
      {kZoomIn, 318, 40, nullptr, "Zoom in", "ZoomInButton"},
      {kZoomOut, 370, 40, nullptr, "Zoom out", "ZoomOutButton"},
      {kHelp, 462, 57, "&Help", "Get Windows help for Fax Viewer", "Helpbutton"},
      {kClose, 525, 57, "C&lose", "Close the Fax Viewer", "CloseButton"},
  };
  // Indexed by button id, so the order here must match the ids of the picture buttons. Help and
  // Close have captions and do not use it.
  static const ViewerPicture pictures[] = {ViewerPicture::kFirstPage,    ViewerPicture::kPrevPage,
                                           ViewerPicture::kNextPage,     ViewerPicture::kLastPage,
                                           ViewerPicture::kPrinterSetup, ViewerPicture::kPrint,
                                           ViewerPicture::kZoomIn,       ViewerPicture::kZoomOut};
  for (const Spec& s : specs) {
    auto* b = new QPushButton(bar);
    b->setObjectName(QString::fromLatin1(s.name));
    b->setGeometry(s.left, 4, s.width, 40);
    b->setToolTip(QString::fromLatin1(s.hint));
    b->setAutoDefault(false);
    // Tab reaches the buttons but a mouse click does not take the focus, so the page keeps the
    // keyboard after a click.
    b->setFocusPolicy(Qt::TabFocus);
    if (s.caption) {
      b->setText(QString::fromLatin1(s.caption));
    } else {
      b->setIcon(ViewerButtonIcon(pictures[s.id]));
      b->setIconSize(QSize(kViewerPictureSize, kViewerPictureSize));
      b->setAccessibleName(QString::fromLatin1(s.hint));
    }
    buttons_[s.id] = b;
  }
  // Hidden until SetFaxFile has loaded a file of more than one page.
  for (Button b : {kFirst, kPrev, kNext, kLast})
    buttons_[b]->hide();
  // Enter closes the viewer as Esc does.
  buttons_[kClose]->setDefault(true);

  connect(buttons_[kFirst], &QPushButton::clicked, this, [this] { viewer_->FirstPage(); });
  connect(buttons_[kPrev], &QPushButton::clicked, this, [this] { viewer_->PrevPage(); });
  connect(buttons_[kNext], &QPushButton::clicked, this, [this] { viewer_->NextPage(); });
  connect(buttons_[kLast], &QPushButton::clicked, this, [this] { viewer_->LastPage(); });
  connect(buttons_[kPrinterSetup], &QPushButton::clicked, this,
          &TFaxViewer::PrinterSetupButtonClick);
  connect(buttons_[kPrint], &QPushButton::clicked, this, &TFaxViewer::PrintButtonClick);
  connect(buttons_[kZoomIn], &QPushButton::clicked, this, &TFaxViewer::ZoomInButtonClick);
  connect(buttons_[kZoomOut], &QPushButton::clicked, this, &TFaxViewer::ZoomOutButtonClick);
  connect(buttons_[kHelp], &QPushButton::clicked, this, [] { ShowHelp(kHelpTopic); });
  connect(buttons_[kClose], &QPushButton::clicked, this, &QDialog::reject);
}

void TFaxViewer::BuildMenu() {
  QMenu* view = menu_->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("ViewItem"));
  // The captions show twice the internal step: "50%" sets 25 and "200%" sets 100. The three lists
  // run in parallel, so a change of order in kZoomSteps has to be made here too.
  static const char* zoomCaptions[4] = {"50%", "100%", "150%", "200%"};
  static const char* zoomNames[4] = {"N25PercentItem", "N50PercentItem", "N75PercentItem",
                                     "N100PercentItem"};
  for (int i = 0; i < 4; ++i) {
    QAction* a = view->addAction(QString::fromLatin1(zoomCaptions[i]));
    a->setObjectName(QString::fromLatin1(zoomNames[i]));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, i] {
      // Choosing the zoom already in use makes SetZoom return at once, before it restores the
      // check mark; the separate call below covers that case.
      SetZoom(kZoomSteps[i]);
      CheckZoomItem(); // the item's own click toggled its check
    });
    zoomItems_[i] = a;
  }
  view->addSeparator();
  static const char* turnCaptions[4] = {"No rotation", "Rotate 90 degrees", "Rotate 180 degrees",
                                        "Rotate 270 degrees"};
  static const char* turnNames[4] = {"NoRotateItem", "Rotate90Item", "Rotate180Item",
                                     "Rotate270Item"};
  for (int i = 0; i < 4; ++i) {
    QAction* a = view->addAction(QString::fromLatin1(turnCaptions[i]));
    a->setObjectName(QString::fromLatin1(turnNames[i]));
    a->setCheckable(true);
    // SetRotation has no such early return and sets the check marks itself.
    connect(a, &QAction::triggered, this, [this, i] { SetRotation(i); });
    rotationItems_[i] = a;
  }
}

void TFaxViewer::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Hiding and showing the form again does not load the file a second time.
  if (firstActivation_)
    FormActivate();
}

// Accepting and rejecting both end here, and QDialog turns closing the window into a reject. The
// placement is saved before the base class hides the form.
void TFaxViewer::done(int r) {
  SaveFormPlacement(*this);
  QDialog::done(r);
}

void TFaxViewer::FormActivate() {
  firstActivation_ = false;
  currentFile_ = FFileToView;
  UncheckZoomChoices();
  UncheckRotationChoices();
  SetFaxFile();
  // With no printer installed both buttons are disabled; PrintButtonClick tests the button's state
  // as well, because Ctrl+P does not go through it.
  if (Printer().Printers().isEmpty()) {
    buttons_[kPrint]->setEnabled(false);
    buttons_[kPrinterSetup]->setEnabled(false);
  }
}

// Loads currentFile_, chooses the first zoom and shows the page buttons if there is more than one
// page. The scale is put back to 1:1 before the file is set and its width read.
void TFaxViewer::SetFaxFile() {
  viewer_->BeginUpdate();
  viewer_->SetScaling(false);
  viewer_->SetHorizMult(1);
  viewer_->SetHorizDiv(1);
  viewer_->SetVertMult(1);
  viewer_->SetVertDiv(1);
  viewer_->EndUpdate();
  try {
    viewer_->SetFileName(currentFile_);
    // An empty name is turned into an exception so that it takes the same path as a file that
    // fails to load.
    if (viewer_->FileName().empty())
      throw std::runtime_error("no file to show");
    const int pageWidth = viewer_->PageWidth();
    const int controlWidth = viewer_->width();
    int zoom = 50;
    if (pageWidth > controlWidth) {
      // For a control 594 wide, a page of 1728 gives 594 / 1728 * 150 = 51, which keeps zoom 50; a
      // page of 2592 gives 34, below 37, so zoom 25 is used. A page no wider than the control
      // stays at 50 without this test.
      const int share = static_cast<int>(static_cast<double>(controlWidth) / pageWidth * 150.0);
      zoom = share >= kSmallZoomBelow ? 50 : 25;
    }
    SetZoom(zoom);
    CheckZoomItem();
    ShowPageStatus();
  } catch (const std::exception&) {
    // Clearing the name marks the viewer as empty for the other methods. This may throw too, and
    // that second exception is dropped so that the user still gets the message below.
    try {
      viewer_->SetFileName("");
    } catch (const std::exception&) {
    }
    ShowError("Error opening fax file");
    SetStatusLine(QStringLiteral("No file loaded"));
  }
  // Worked out after the catch, so a failed load hides the page buttons as well.
  const bool pages = !viewer_->FileName().empty() && viewer_->PageCount() > 1;
  for (Button b : {kFirst, kPrev, kNext, kLast})
    buttons_[b]->setVisible(pages);
}

void TFaxViewer::ShowPageStatus() {
  if (viewer_->FileName().empty())
    SetStatusLine(QStringLiteral("No file loaded"));
  else
    SetStatusLine(PageStatusText(FDescription, viewer_->CurrentPage(), viewer_->PageCount()));
}

void TFaxViewer::SetStatusLine(const QString& text) {
  status_->SetCaption(PlainMarkup(text));
  // Screen readers get the text without the doubled backslashes.
  status_->setAccessibleName(text);
}

// Takes a value of kZoomSteps and hands it to the viewer as a fraction, 75 becoming 75/100 in both
// directions. At 100 scaling is simply switched off.
void TFaxViewer::SetZoom(int value) {
  if (value == zoom_)
    return;
  zoom_ = value;
  try {
    if (value == 100) {
      viewer_->SetScaling(false);
    } else {
      // Groups the five scaling calls into one update, so the viewer is not left to act on a
      // half-set fraction.
      viewer_->BeginUpdate();
      viewer_->SetScaling(true);
      viewer_->SetHorizMult(static_cast<uint32_t>(value));
      viewer_->SetHorizDiv(100);
      viewer_->SetVertMult(static_cast<uint32_t>(value));
      viewer_->SetVertDiv(100);
      viewer_->EndUpdate();
    }
  } catch (const EQvException& e) {
    ShowError("Viewer error " + std::to_string(e.ErrorCode()));
  }
  CheckZoomItem();
}

// Moves one step up: 50 has index 1 and goes to 75. At the last step, or at a zoom outside the
// list, it beeps.
void TFaxViewer::ZoomInButtonClick() {
  const int i = ZoomIndex(zoom_);
  if (i == 3)
    Beep();
  else
    SetZoom(kZoomSteps[i + 1]);
}

void TFaxViewer::ZoomOutButtonClick() {
  const int i = ZoomIndex(zoom_);
  if (i == 0)
    Beep();
  else
    SetZoom(kZoomSteps[i - 1]);
}

// quarterTurns must be 0 to 3, since it also indexes the menu items. The marks are cleared and one
// is set again, which also undoes the toggle of a click on the item already checked.
void TFaxViewer::SetRotation(int quarterTurns) {
  try {
    viewer_->SetRotation(static_cast<uint8_t>(quarterTurns));
  } catch (const EQvException& e) {
    ShowError("Viewer error " + std::to_string(e.ErrorCode()));
  }
  UncheckRotationChoices();
  rotationItems_[quarterTurns]->setChecked(true);
}

void TFaxViewer::PrintButtonClick() {
  if (viewer_->FileName().empty() || !buttons_[kPrint]->isEnabled())
    return;
  try {
    printer_->SetPrintScale(psFitToPage);
    // Set for each job, so that the printer follows whatever file the viewer shows now.
    printer_->SetFileName(viewer_->FileName());
    printer_->PrintJob();
  } catch (const EQvException& e) {
    ShowError(e.what());
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

// Runs the system's print dialog on a temporary QPrinter filled from the shared device. Nothing is
// printed here: printer name and orientation are copied back, and other choices made in the dialog
// are lost. Cancelling leaves the device as it was.
void TFaxViewer::PrinterSetupButtonClick() {
  PrinterDevice& device = Printer();
  QPrinter printer;
  printer.setPrinterName(device.PrinterName());
  printer.setPageOrientation(device.Orientation());
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle(QStringLiteral("Printer setup"));
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // A name the device does not list is ignored and the old printer stays, while the orientation is
  // still taken over.
  if (device.Printers().contains(printer.printerName()))
    device.SetPrinterName(printer.printerName());
  device.SetOrientation(printer.pageLayout().orientation());
}

void TFaxViewer::UncheckZoomChoices() {
  for (QAction* a : zoomItems_)
    a->setChecked(false);
}

void TFaxViewer::UncheckRotationChoices() {
  for (QAction* a : rotationItems_)
    a->setChecked(false);
}

// The menu items are independent check marks and not an exclusive group, so the old mark must be
// cleared before the new one is set.
void TFaxViewer::CheckZoomItem() {
  UncheckZoomChoices();
  zoomItems_[ZoomIndex(zoom_)]->setChecked(true);
}

} // namespace qv
