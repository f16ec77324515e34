/*
 * Builds the Send Fax dialog and drives one attempt at a time over its own serial port. The send
 * button opens the port, copies the controls into the send component and starts it; the component
 * later reports the end through FaxFinish, which keeps the result text for the caller. busy_ spans
 * that whole time and holds off a second send and closing. An attempt that fails to start and one
 * that finishes both go through EndAttempt; without it the dialog would stay busy and could not be
 * closed.
 */
#include "app/send/SendFaxForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <exception>

#include "app/controls/RadioGroup.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/Beep.h"
#include "app/modem/ModemChecks.h"
#include "app/modem/PortOpening.h"
#include "app/preferences/SettingsCopy.h"
#include "app/send/SendTexts.h"
#include "app/settings/AppPaths.h"
#include "app/settings/TransferRates.h"
#include "engine/components/SendFaxComponent.h"
#include "engine/faxstatus/FaxEventsOnQt.h"
#include "engine/faxstatus/FaxStatus.h"
#include "platform/ComPort.h"

namespace qv {

namespace {

constexpr int kBufferSize = 8192;
// About nine tenths of kBufferSize (8192 * 0.9 = 7372.8, cut to 7372), and kBufferResume about one
// tenth; change them together with the size.
constexpr int kBufferFull = 7372;
constexpr int kBufferResume = 819;
constexpr int kTraceSize = 32000;

std::string Text(const QLineEdit* e) {
  return e->text().toStdString();
}

QString WithoutMnemonic(QString caption) {
  // Drops each & that no other & follows: "&Phone #:" becomes "Phone #:", and "A && B" becomes "A
  // & B".
  return caption.remove(QRegularExpression("&(?!&)"));
}

// An edit with its label, the label naming it for screen readers.
QLineEdit* Edit(QWidget* parent, const char* name, const QString& label, const char* hint,
                QFormLayout* form, int limit = 0) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setToolTip(hint);
  e->setAccessibleName(WithoutMnemonic(label).trimmed());
  if (limit > 0)
    e->setMaxLength(limit);
  auto* l = new QLabel(label, parent);
  // Makes the label's & letter move the focus to the edit.
  l->setBuddy(e);
  form->addRow(l, e);
  return e;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, const char* hint) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  return b;
}

// The number of a field for a 16-bit property; false leaves the property as it was.
bool Word(const QLineEdit* e, uint16_t& value) {
  int32_t v = 0;
  // 65535 is taken, 65536 and -1 are refused: the cast would wrap them to 0 and 65535.
  if (!ParseSettingsNumber(Text(e), v) || v < 0 || v > 0xFFFF)
    return false;
  value = static_cast<uint16_t>(v);
  return true;
}

} // namespace

// The customized window flags ask for a title but no close button. The base, the components and
// the default starter come first, then the controls, and last the links between port, send
// component and status display.
TSendFaxForm::TSendFaxForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      port_(std::make_unique<TQvComPort>()), faxStatus_(std::make_unique<TQvFaxStatus>()),
      sendFax_(std::make_unique<TQvCustomSendFax>()),
      starter_([](TQvCustomSendFax& fax) { fax.BeginSending(); }) {
  setObjectName("SendFaxForm");
  setWindowTitle("Send Fax");

  comPort_ = new RadioGroup("Port", {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"}, 2, this);
  comPort_->setObjectName("ComPort");
  comPort_->setToolTip("The serial port your fax modem is on");
  faxClass_ =
      new RadioGroup("Fax &class", {"auto detect", "class 1", "class 2", "class 2.0"}, 1, this);
  faxClass_->setObjectName("sfFaxClass");
  faxClass_->setToolTip("The fax class to use; auto detect asks the modem");
  toneOrPulse_ = new RadioGroup("Tone or Pulse", {"Tone", "Pulse"}, 1, this);
  toneOrPulse_->setObjectName("sfToneOrPulse");
  toneOrPulse_->setToolTip("How your telephone line dials");
  for (RadioGroup* g : {comPort_, faxClass_, toneOrPulse_})
    g->SetItemIndex(0);

  auto* form = new QFormLayout;
  userName_ = Edit(this, "sfusername", "Your Name (optional)",
                   "Your name, printed at the top of every page", form, 20);
  stationId_ = Edit(this, "sfStationID", "Your fax number or Station ID# ",
                    "Your own fax number (required): the receiving machine shows it", form, 20);
  dialPrefix_ = Edit(this, "sfDialPrefix", "&Dial prefix:",
                     "Dialled before the number, such as 9, to reach an outside line; no dial "
                     "command and no tone or pulse letter",
                     form);
  phoneNumber_ = Edit(this, "sfPhoneNumber", "&Phone #:", "The fax number to dial", form);
  modemInit_ = Edit(this, "sfModemInit", "&Modem initialization string:",
                    "Sent to the modem just before the default initialization; no AT prefix "
                    "is needed",
                    form);
  dialAttempts_ = Edit(this, "sfDialAttempts", "Number of dial attempts",
                       "How many times to dial before giving up", form);
  retryWait_ = Edit(this, "sfRetryWait", "Seconds to wait before retry",
                    "Seconds between two dial attempts", form);
  timeOut_ = Edit(this, "sfTimeOut", "Seconds to wait before timeout",
                  "Seconds to wait for the other fax machine to answer", form);
  dialAttempts_->setText("3");
  retryWait_->setText("60");
  timeOut_->setText("60");
  transferRate_ = new QComboBox(this);
  transferRate_->setObjectName("TransferRate");
  transferRate_->addItems({"2400", "4800", "7200", "9600", "12000", "14400"});
  // Adding items to an empty box selects the first, 2400; -1 undoes that, so no rate shows until
  // one is set.
  transferRate_->setCurrentIndex(-1);
  transferRate_->setToolTip("The highest speed to try; 9600 is recommended");
  transferRate_->setAccessibleName("Transfer Rate (BPS)");
  auto* rateLabel = new QLabel("Transfer Rate (BPS)", this);
  rateLabel->setBuddy(transferRate_);
  form->addRow(rateLabel, transferRate_);
  blindDial_ = new QCheckBox("Blind Dial (ignore dialtone)", this);
  blindDial_->setObjectName("CheckBlindDial");
  blindDial_->setToolTip("Dial without waiting for a dial tone; the same as the modem command "
                         "ATX3");
  ignoreBusy_ = new QCheckBox("Ignore Busy Signal", this);
  ignoreBusy_->setObjectName("CheckIgnoreBusy");
  ignoreBusy_->setToolTip("Do not hang up on a busy signal; the same as the modem command ATX2");

  sendFaxButton_ = Button(this, "SendFaxButton", "&Send Fax Now", "Dial and send the fax now");
  helpButton_ = Button(this, "Helpbutton", "&Help", "Help on sending a fax");
  problemsButton_ =
      Button(this, "ExplorerButton1", "Problems??", "Troubleshooting tips for sending");
  findModemButton_ =
      Button(this, "FindModemButton", "Find Modem", "Look for the port your modem is on");
  checkFaxClassButton_ = Button(this, "CheckFaxClassButton", "Check Fax Class",
                                "Ask the modem which fax classes it supports");
  closeButton_ = Button(this, "CloseButton", "C&lose", "Close this window");
  sendFaxButton_->setDefault(true);
  sendFaxButton_->setAutoDefault(true);
  // In a dialog a push button with autoDefault becomes the default when it gets the focus. Turning
  // that off keeps Enter from pressing these buttons.
  for (QPushButton* b :
       {helpButton_, problemsButton_, findModemButton_, checkFaxClassButton_, closeButton_})
    b->setAutoDefault(false);

  auto* left = new QVBoxLayout;
  left->addWidget(comPort_);
  left->addWidget(faxClass_);
  left->addWidget(toneOrPulse_);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addLayout(form);
  right->addWidget(blindDial_);
  right->addWidget(ignoreBusy_);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addLayout(right, 1);
  auto* bar = new QHBoxLayout;
  for (QPushButton* b : {sendFaxButton_, helpButton_, problemsButton_, findModemButton_,
                         checkFaxClassButton_, closeButton_})
    bar->addWidget(b);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addLayout(bar);

  connect(sendFaxButton_, &QPushButton::clicked, this, &TSendFaxForm::SendFaxButtonClick);
  connect(closeButton_, &QPushButton::clicked, this, &TSendFaxForm::CloseButtonClick);
  connect(helpButton_, &QPushButton::clicked, [] { ShowHelp(1016); });
  connect(problemsButton_, &QPushButton::clicked, [] { ShowHelp(1032); });
  connect(findModemButton_, &QPushButton::clicked, this, &TSendFaxForm::FindModemButtonClick);
  connect(checkFaxClassButton_, &QPushButton::clicked, this,
          &TSendFaxForm::CheckFaxClassButtonClick);

  port_->SetComNumber(1);
  port_->SetInSize(kBufferSize);
  port_->SetOutSize(kBufferSize);
  port_->SetAutoOpen(false);
  // Hardware flow control works both ways: RTS tells the modem when to pause, CTS tells this side
  // when it may send.
  port_->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  port_->SetBufferFull(kBufferFull);
  port_->SetBufferResume(kBufferResume);
  port_->SetTraceSize(kTraceSize);
  sendFax_->SetComPort(port_.get());
  sendFax_->SetStatusDisplay(faxStatus_.get());
  sendFax_->SetFaxFileExt("APF");
  // The handler captures this form, which owns the component, so the component must not be handed
  // to anything that outlives the form.
  sendFax_->SetOnFaxFinish([this](TQvCustomAbstractFax&, int code) { FaxFinish(code); });
  faxStatus_->SetPosition(poScreenCenter);
  events_ = std::make_unique<FaxEventsOnQt>(*sendFax_);
  InstallQtFaxPumpHook();
}

// Defined here because the unique_ptr members need complete types to delete, and the header only
// declares them.
TSendFaxForm::~TSendFaxForm() = default;

// The preset number goes in on the first show only, so showing the form again keeps what the user
// typed. SetPresetPhone must therefore be called before the form is shown.
void TSendFaxForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!firstActivate_)
    return;
  firstActivate_ = false;
  phoneNumber_->setText(QString::fromStdString(presetPhone_));
}

// Used before a send and before a class check, which therefore share the same two files. The names
// are set before the switches, and passing through tlDump to tlOn makes the recording start again.
void TSendFaxForm::ResetTracing() {
  port_->SetTraceName(GetAppDir() + "QVSEND.TRC");
  port_->SetLogName(GetAppDir() + "QVSEND.LOG");
  port_->SetTracing(tlDump);
  port_->SetTracing(tlOn);
  port_->SetLogging(tlDump);
  port_->SetLogging(tlOn);
}

// Reads the clock anew for each attempt, so a retry carries its own time in the header line.
void TSendFaxForm::BuildHeader() {
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  headerText_ = SendHeaderText(Text(userName_), Text(stationId_), now);
}

// Copies the controls into the send component once the port is open and before the start. It runs
// for each attempt, so what the user corrects after a failure counts in the next one.
void TSendFaxForm::SetUpSendFax() {
  TQvCustomSendFax& fax = *sendFax_;
  fax.SetDesiredBPS(static_cast<uint16_t>(BpsFromIndex(transferRate_->currentIndex())));
  fax.SetBlindDial(blindDial_->isChecked());
  // The box says ignore while the property says detect, hence the negation.
  fax.SetDetectBusy(!ignoreBusy_->isChecked());
  fax.SetFaxFile(faxFile_);
  fax.SetCoverFile(coverFile_);
  fax.SetPhoneNumber(Text(phoneNumber_));
  fax.SetToneDial(toneOrPulse_->ItemIndex() == 0);
  const int cls = faxClass_->ItemIndex();
  // The enum values of the four choices lie one above their index: index 0 gives 1 and index 3
  // gives 4. With nothing chosen (-1) the class is detected.
  fax.SetFaxClass(cls >= 0 && cls <= 3 ? static_cast<TFaxClass>(cls + 1) : fcDetect);
  // The first field that holds no number leaves it and the ones after it as they were.
  uint16_t n = 0;
  // With "5", "x" and "90" in the three fields, only the 5 dial attempts are set; the 90 is not
  // even read.
  if (Word(dialAttempts_, n)) {
    fax.SetDialAttempts(n);
    if (Word(retryWait_, n)) {
      fax.SetDialRetryWait(n);
      if (Word(timeOut_, n))
        fax.SetDialWait(n);
    }
  }
  fax.SetStationID(Text(stationId_));
  fax.SetDialPrefix(Text(dialPrefix_));
  const QString init = modemInit_->text();
  // The modem needs the AT prefix, which the user may leave out: "X3" becomes "ATX3", while "at&f"
  // is passed as typed because the search ignores case.
  if (!init.isEmpty())
    fax.SetModemInit((init.toUpper().contains("AT") ? init : "AT" + init).toStdString());
  BuildHeader();
  fax.SetHeaderLine(headerText_);
}

// Starts an attempt and returns while it is still running. After a good start busy_ stays set, and
// FaxFinish clears it through EndAttempt.
void TSendFaxForm::SendFaxButtonClick() {
  if (busy_) {
    Beep();
    return;
  }
  // Set before events are let through, so that a second click handled by processEvents only beeps.
  busy_ = true;
  ResetTracing();
  QCoreApplication::processEvents();
  port_->SetComNumber(comPort_->ItemIndex() + 1);
  std::string error;
  if (!OpenComPort(*port_, error)) {
    EndAttempt();
    ShowInformation(error);
    return;
  }
  // An exception must not escape into Qt's event loop. The port is open by now and busy_ is set,
  // so both handlers end the attempt before they show the message.
  try {
    SetUpSendFax();
    starter_(*sendFax_);
  } catch (const std::exception& e) {
    EndAttempt();
    ShowInformation(std::string("The fax could not be started: ") + e.what());
  } catch (...) {
    EndAttempt();
    ShowInformation("The fax could not be started: Unknown error");
  }
}

// Also called when the port could not be opened, so it may not count on an open one. The send
// component lets go first, then the port itself is closed.
void TSendFaxForm::EndAttempt() {
  sendFax_->ClosePort();
  port_->SetOpen(false);
  busy_ = false;
  if (port_->Tracing() == tlOn)
    port_->SetTracing(tlDump);
  if (port_->Logging() == tlOn)
    port_->SetLogging(tlDump);
}

// The text is kept for failures as well, because the caller stores it after the dialog closes. The
// dialog stays open, so the user can try again; a failed attempt followed by a good one leaves
// "Sent".
void TSendFaxForm::FaxFinish(int code) {
  resultText_ = FinishResultText(code);
  // The modem is let go before the message waits for the user.
  EndAttempt();
  if (resultText_ == "Sent")
    ShowInformation("Fax sent successfully");
  else
    ShowInformation("Fax was not sent. " + resultText_);
}

void TSendFaxForm::CloseButtonClick() {
  if (busy_) {
    Beep();
    return;
  }
  // Named with its class because a plain reject() would call the override, which comes back here
  // without end.
  QDialog::reject();
}

// Esc arrives here and not at the Close button, so it is led through the same busy check.
void TSendFaxForm::reject() {
  CloseButtonClick();
}

// Covers a close request from the window system. Ignoring the event keeps the window up during a
// send; otherwise QDialog's handler goes on to reject().
void TSendFaxForm::closeEvent(QCloseEvent* e) {
  if (busy_) {
    Beep();
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TSendFaxForm::FindModemButtonClick() {
  FindModemFor(this, *port_, *comPort_);
}

void TSendFaxForm::CheckFaxClassButtonClick() {
  ResetTracing();
  // With no port chosen the index is -1, which max raises to 0, so Com1 is checked; index 2 gives
  // Com3.
  CheckFaxClassFor(this, *port_, *sendFax_, std::max(comPort_->ItemIndex(), 0) + 1, *faxClass_);
  // The check leaves the port closed, with what it said in the send trace and log.
  if (port_->Open())
    port_->SetOpen(false);
  QApplication::processEvents();
  port_->SetTracing(tlDump);
  port_->SetLogging(tlDump);
}

} // namespace qv
