/*
 * Builds the fax status dialog and refreshes it from the component. The constructor lays out six
 * panels at fixed pixel positions, with Panel and Row making the repeated parts and the value
 * labels kept as members. At each report UpdateValues gets all texts from the dialog's
 * FaxStatusClocks and only copies them to the labels. The Cancel button acts on the component
 * bound as fax_, which may be null.
 */
#include "engine/faxstatus/StandardFaxDisplay.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "engine/components/FaxComponent.h"

namespace qv {

namespace {

constexpr int kClientWidth = 529;
constexpr int kClientHeight = 295;
constexpr int kRowHeight = 16;
constexpr int kCaptionLeft = 8;
constexpr int kValueLeft = 112;

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

} // namespace

TStandardFaxDisplay::TStandardFaxDisplay(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Fax Status");
  // A dialog border without the title bar's buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(false);
  // The children are placed by setGeometry without a layout, so they would not follow a change of
  // size.
  setFixedSize(kClientWidth, kClientHeight);
  QFont font("Arial");
  // Set in pixels, not points, so that the text keeps its proportion to the 16-pixel rows.
  font.setPixelSize(12);
  setFont(font);

  QFrame* p1 = Panel(8, 8, 249, 95);
  phoneNumber_ = Row(p1, 8, "Phone number:", "fsPhoneNumber");
  QLabel* faxFileCaption = nullptr;
  QLabel* coverFileCaption = nullptr;
  // The caption's address is asked for here because Row otherwise returns only the value label,
  // and both must be hidden. The visible rows of this panel are then at 8, 38 and 68.
  faxFileName_ = Row(p1, 23, "Fax file name:", "fsFaxFileName", &faxFileCaption);
  coverFileName_ = Row(p1, 53, "Cover file name:", "fsCoverFileName", &coverFileCaption);
  totalPages_ = Row(p1, 38, "Total pages:", "fsTotalPages");
  dialAttempt_ = Row(p1, 68, "Dial attempt:", "fsDialAttempt");
  // The file names are kept but not shown.
  for (QLabel* hidden : {faxFileName_, coverFileName_, faxFileCaption, coverFileCaption})
    hidden->hide();

  QFrame* p2 = Panel(272, 8, 249, 95);
  remoteId_ = Row(p2, 4, "Remote ID:", "fsRemoteID");
  connectBps_ = Row(p2, 22, "Connect BPS:", "fsConnectBPS");
  resolution_ = Row(p2, 40, "Resolution:", "fsResolution");
  width_ = Row(p2, 58, "Width:", "fsWidth");
  errorControl_ = Row(p2, 76, "Error control:", "fsErrorControl");

  QFrame* p3 = Panel(8, 114, 249, 47);
  currentPage_ = Row(p3, 6, "Current page:", "fsCurrentPage");
  pageLength_ = Row(p3, 25, "Page length:", "fsPageLength");

  QFrame* p4 = Panel(272, 114, 249, 46);
  bytesTransferred_ = Row(p4, 6, "Bytes transferred:", "fsBytesTransferred");
  elapsedTime_ = Row(p4, 25, "Elapsed time:", "fsElapsedTime");

  QFrame* p5 = Panel(8, 171, 513, 34);
  QLabel* statusCaption = nullptr;
  statusMsg_ = Row(p5, 9, "Status:", "fsStatusMsg", &statusCaption);
  // This row departs from Row's columns to make room for long messages: the caption takes 8 to 64
  // and the value the next 440 pixels, left aligned.
  statusCaption->setGeometry(kCaptionLeft, 9, 56, kRowHeight);
  statusMsg_->setGeometry(64, 9, 440, kRowHeight);
  statusMsg_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  QFrame* p6 = Panel(8, 214, 513, 36);
  progressLabel_ = new QLabel("Page progress:", p6);
  progressLabel_->setObjectName("fsLabel19");
  progressLabel_->setGeometry(kCaptionLeft, 10, 200, kRowHeight);
  meter_ = new QProgressBar(p6);
  meter_->setObjectName("fsMeter");
  meter_->setGeometry(120, 7, 380, 20);
  meter_->setRange(0, 100);
  meter_->setValue(0);

  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("fsCancel");
  cancel_->setGeometry(221, 260, 89, 27);
  connect(cancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
  // Has to follow the last Panel call, as it styles only the panels already in panels_.
  SetCtl3D(true);
}

QFrame* TStandardFaxDisplay::Panel(int left, int top, int width, int height) {
  // The dialog is the Qt parent and deletes the panel; panels_ only points to it.
  auto* panel = new QFrame(this);
  panel->setGeometry(left, top, width, height);
  panels_.push_back(panel);
  return panel;
}

QLabel* TStandardFaxDisplay::Row(QFrame* panel, int top, const char* caption, const char* name,
                                 QLabel** captionLabel) {
  auto* label = new QLabel(caption, panel);
  label->setGeometry(kCaptionLeft, top, kValueLeft - kCaptionLeft, kRowHeight);
  auto* value = new QLabel(panel);
  value->setObjectName(name);
  // Leaves 8 pixels free on the right: in a 249-wide panel the value is 249 - 112 - 8 = 129 wide.
  value->setGeometry(kValueLeft, top, panel->width() - kValueLeft - 8, kRowHeight);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (captionLabel)
    *captionLabel = label;
  return value;
}

void TStandardFaxDisplay::SetCtl3D(bool on) {
  for (QFrame* p : panels_) {
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(on ? QFrame::Sunken : QFrame::Plain);
  }
}

// Centres on every show event, so a window the user has moved is centred again when next shown. On
// a free area of 1920 x 1080 at 0,0 the centre is (959, 539); less the dialog's own (264, 147),
// its corner goes to (695, 392). The free area leaves out taskbars and the like.
void TStandardFaxDisplay::showEvent(QShowEvent* event) {
  if (centred_) {
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  }
  QDialog::showEvent(event);
}

void TStandardFaxDisplay::UpdateValues(TQvCustomAbstractFax& fax) {
  // Called once per refresh, because Update also starts and stops the clocks. Skipping a report
  // could miss the progress code that starts the elapsed time.
  const FaxStatusTexts t = clocks_.Update(fax);
  phoneNumber_->setText(Text(t.PhoneNumber));
  faxFileName_->setText(Text(t.FaxFileName));
  coverFileName_->setText(Text(t.CoverFileName));
  dialAttempt_->setText(Text(t.DialAttempt));
  totalPages_->setText(Text(t.TotalPages));
  remoteId_->setText(Text(t.RemoteID));
  connectBps_->setText(Text(t.ConnectBPS));
  resolution_->setText(Text(t.Resolution));
  width_->setText(Text(t.Width));
  errorControl_->setText(Text(t.ErrorControl));
  currentPage_->setText(Text(t.CurrentPage));
  pageLength_->setText(Text(t.PageLength));
  bytesTransferred_->setText(Text(t.BytesTransferred));
  elapsedTime_->setText(Text(t.ElapsedTime));
  statusMsg_->setText(Text(t.StatusMsg));
  progressLabel_->setText(Text(t.ProgressLabel));
  // For a receiver the meter disappears and the label beside it reads "Page progress: N/A"; a
  // later report from a sender brings both back.
  meter_->setVisible(t.MeterShown);
  meter_->setValue(t.MeterPosition);
}

void TStandardFaxDisplay::CancelClick() {
  // Without a bound component the click does nothing. The window is not closed here: TQvFaxStatus
  // hides it when the last report of the session arrives.
  if (fax_)
    fax_->AbortSession();
}

} // namespace qv
