/*
 * Builds the modal settings dialog and runs it from EditPreferences: the controls are filled from
 * Settings, the dialog runs, and after Accept the controls are copied back and saved. The
 * constructor records the controls in controls_, which is all that the copying functions see, so a
 * setting whose control is missing there is neither filled nor taken. The button handlers read
 * what the controls show at that moment, and nothing here writes to Settings before the dialog is
 * accepted. The finder and the class check share the dialog's one port, which is set up once at
 * construction.
 */
#include "app/preferences/PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/controls/RadioGroup.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/modem/ModemChecks.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "app/sound/SoundPlayer.h"
#include "engine/components/SendFaxComponent.h"
#include "platform/ComPort.h"

namespace qv {

namespace {

constexpr char kFirstRunNotice[] = "Please enter information about yourself and your\r"
                                   "faxmodem in the Preferences screen. These values\r"
                                   "will be saved for future use.\r"
                                   "\r"
                                   "Be sure to verify at least the Port setting before\r"
                                   "continuing";

// Drops the mnemonic marks, so that a screen reader or an error text gets "Your name" and not
// "Your &name".
QString Plain(const QString& caption) {
  QString s = caption;
  return s.remove('&');
}

// An edit with its label: the label's mnemonic reaches it and its text is the accessible name.
QLineEdit* Edit(QWidget* parent, QGridLayout* grid, int row, int col, const QString& caption,
                const char* hint, int maxLength = 0, int chars = 0) {
  auto* e = new QLineEdit(parent);
  auto* label = new QLabel(caption, parent);
  label->setBuddy(e);
  // FieldName in SettingsCopy.cpp reads this name back to say which number field is wrong, so it
  // must stay set on the number edits.
  e->setAccessibleName(Plain(caption));
  e->setToolTip(hint);
  // 0 leaves Qt's own limit. A positive limit also cuts text set by code, such as the stored
  // values put in by FillSettingsControls.
  if (maxLength > 0)
    e->setMaxLength(maxLength);
  if (chars > 0)
    e->setMinimumWidth(QFontMetrics(e->font()).averageCharWidth() * chars);
  grid->addWidget(label, row, col);
  grid->addWidget(e, row, col + 1);
  return e;
}

QPushButton* Button(QWidget* parent, const QString& caption, const char* hint) {
  auto* b = new QPushButton(caption, parent);
  b->setToolTip(hint);
  return b;
}

// The picker used unless SetWavPicker replaces it. Cancelling gives an empty string, which the
// caller takes as no choice.
QString DefaultWavPicker(QWidget* parent, const QString& dir, const QString& file) {
  QFileDialog dialog(parent, "Select WAV File", dir, "WAVE files (*.wav *.WAV)");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!file.isEmpty())
    dialog.selectFile(file);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().first();
}

} // namespace

// The controls are children of the dialog and go with it, while the port and the fax component are
// held by unique_ptr. Layouts made without a parent are adopted when they are added to the outer
// one.
TPreferences::TPreferences(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      port_(std::make_unique<TQvComPort>()), sendFax_(std::make_unique<TQvCustomSendFax>()),
      wavPicker_(DefaultWavPicker) {
  setWindowTitle("Preferences");
  SettingsControls& c = controls_;

  // Who the user is and how to dial.
  auto* user = new QGridLayout;
  c.Name = Edit(this, user, 0, 0, "Your &name", "Your name, shown as the sender on cover sheets",
                35, 30);
  c.Company = Edit(this, user, 1, 0, "Your &company",
                   "Your company, shown as the sender on cover sheets", 35, 30);
  c.FaxNumber = Edit(this, user, 2, 0, "Your &fax number (Station ID#)",
                     "Your own fax number, sent to the other fax machine as your Station ID. "
                     "Required",
                     20);
  c.Voicenumber =
      Edit(this, user, 3, 0, "Your &voice number", "Your voice number, shown on cover sheets", 20);
  c.DialPrefix = Edit(this, user, 4, 0, "&Dial prefix:",
                      "Dialled before every number, e.g. 9, for an outside line. Do not put a "
                      "dial command or a tone or pulse letter (T, P) in it");
  c.ModemInit = Edit(this, user, 5, 0, "&Modem initialization string:",
                     "Sent to the modem just before the default initialization. No AT prefix "
                     "is needed");

  QGridLayout* dialling = user; // one grid, so that every edit starts at the same place
  // The three number edits accept any text while typing; AcceptbuttonClick has it checked. The 0
  // sets no length limit and the 6 is only a minimum width in characters.
  c.DialAttempts = Edit(this, dialling, 6, 0, "Dial attempts",
                        "How many times the number is dialled before the fax is given up", 0, 6);
  c.RetryWait = Edit(this, dialling, 7, 0, "Seconds before retry",
                     "Seconds to wait before the number is dialled again", 0, 6);
  c.TimeOut = Edit(this, dialling, 8, 0, "Seconds before timeout",
                   "Seconds to wait for the other fax machine to answer after dialling", 0, 6);
  c.TransferRate = new QComboBox(this);
  // Settings hold the rate itself, and IndexFromBps and BpsFromIndex convert between it and the
  // position in this list. The order here must match theirs.
  c.TransferRate->addItems({"2400", "4800", "7200", "9600", "12000", "14400"});
  c.TransferRate->setAccessibleName("Transfer Rate (BPS)");
  c.TransferRate->setToolTip("The highest transfer rate to use; 9600 is recommended");
  auto* rateLabel = new QLabel("Transfer Rate (BPS)", this);
  rateLabel->setBuddy(c.TransferRate);
  dialling->addWidget(rateLabel, 9, 0);
  dialling->addWidget(c.TransferRate, 9, 1);
  c.CheckBlindDial = new QCheckBox("Blind Dial", this);
  c.CheckBlindDial->setToolTip(
      "Dial without waiting for the dial tone; the same as the modem command ATX3");
  c.CheckIgnoreBusy = new QCheckBox("Ignore Busy Signal", this);
  c.CheckIgnoreBusy->setToolTip("Do not detect a busy signal; the same as the modem command ATX2");
  dialling->addWidget(c.CheckBlindDial, 10, 0, 1, 2);
  dialling->addWidget(c.CheckIgnoreBusy, 11, 0, 1, 2);
  // The empty row below the last control takes up spare height, so the rows above stay together at
  // the top.
  dialling->setRowStretch(12, 1);

  // The modem and receiving.
  c.ComPort = new RadioGroup("Port", {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"}, 2, this);
  c.ComPort->setToolTip("The communications port of your fax modem");
  c.FaxClass =
      new RadioGroup("Fax &class", {"auto detect", "class 1", "class 2", "class 2.0"}, 1, this);
  c.FaxClass->setToolTip("The fax class of your modem; auto detect asks the modem each time");
  c.ToneOrPulse = new RadioGroup("Tone or Pulse", {"Tone", "Pulse"}, 1, this);
  c.ToneOrPulse->setToolTip("Tone or pulse dialling");
  // Unlike the other groups this one is stored as the ring number, one more than the item's
  // position: item "2" has index 1 and is saved as 2.
  c.AnswerOnRing = new RadioGroup("Answer on ring", {"1", "2", "3"}, 3, this);
  c.AnswerOnRing->setToolTip(
      "Select which ring the program should answer on, when in receive mode");
  auto* modem = new QGridLayout;
  modem->addWidget(c.ComPort, 0, 0);
  modem->addWidget(c.FaxClass, 0, 1);
  modem->addWidget(c.ToneOrPulse, 1, 0);
  modem->addWidget(c.AnswerOnRing, 1, 1);
  modem->setRowStretch(2, 1);

  // The sound of a received fax.
  c.WaveFileEdit = new QLineEdit(this);
  c.WaveFileEdit->setToolTip("Type in the path and name of the .WAV file");
  auto* wavLabel = new QLabel("Select &WAV File to play when receiving a fax:", this);
  wavLabel->setBuddy(c.WaveFileEdit);
  c.WaveFileEdit->setAccessibleName(Plain(wavLabel->text()));
  selectWav_ = Button(this, "&Choose", "Select the .WAV file from a Windows\nFile Open dialog");
  playNow_ = Button(this, "Play &Now", "Play the .WAV file you have selected");
  none_ = Button(this, "None", "Select NO WAV File");
  auto* sound = new QHBoxLayout;
  sound->addWidget(c.WaveFileEdit, 1);
  sound->addWidget(selectWav_);
  sound->addWidget(playNow_);
  sound->addWidget(none_);

  help_ = Button(this, "&Help", "Help on the preferences");
  ok_ = Button(this, "&Accept", "Keep these settings");
  cancel_ = Button(this, "Cance&l", "Leave the settings as they were");
  findModem_ = Button(this, "Find Modem", "Look for your fax modem on Com 1 to Com 6");
  checkClass_ = Button(this, "Check Fax Class",
                       "Ask the modem on the selected port which fax classes "
                       "it supports");
  // Enter in an edit presses this button, so it passes through the same number check as a click.
  ok_->setDefault(true);
  auto* bar = new QHBoxLayout;
  bar->addWidget(help_);
  bar->addWidget(findModem_);
  bar->addWidget(checkClass_);
  bar->addStretch();
  bar->addWidget(ok_);
  bar->addWidget(cancel_);

  auto* top = new QHBoxLayout;
  top->addLayout(user, 1);
  top->addSpacing(8);
  top->addLayout(modem);
  auto* all = new QVBoxLayout(this);
  // Keeps the user from shrinking the dialog below the size its controls need.
  all->setSizeConstraint(QLayout::SetMinimumSize);
  all->addLayout(top);
  all->addSpacing(6);
  all->addWidget(wavLabel);
  all->addLayout(sound);
  all->addSpacing(6);
  all->addLayout(bar);

  // Connected to the checking handler and not straight to accept(), since a bad number must keep
  // the dialog open. Cancel goes straight to reject(), so bad input never blocks leaving.
  connect(ok_, &QPushButton::clicked, this, &TPreferences::AcceptbuttonClick);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help_, &QPushButton::clicked, [] { ShowHelp(1022); });
  connect(selectWav_, &QPushButton::clicked, this, &TPreferences::SelectWavButtonClick);
  connect(playNow_, &QPushButton::clicked, this, &TPreferences::BitBtn2Click);
  connect(none_, &QPushButton::clicked, this, &TPreferences::BitBtn1Click);
  connect(findModem_, &QPushButton::clicked, this, &TPreferences::FindModemButtonClick);
  connect(checkClass_, &QPushButton::clicked, this, &TPreferences::CheckFaxClassButtonClick);

  // The port as on the send dialog. Its trace and dispatch log are on from the start and are
  // written when the finder or the class check first closes it.
  port_->SetComNumber(1);
  port_->SetInSize(8192);
  port_->SetOutSize(8192);
  port_->SetAutoOpen(false);
  port_->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  // The two marks lie at about nine tenths and one tenth of the 8192 byte input buffer: 7372 and
  // 819. Change them together with the buffer size.
  port_->SetBufferFull(7372);
  port_->SetBufferResume(819);
  port_->SetTraceSize(32000);
  port_->SetTraceName(GetAppDir() + "KPW2.TRC");
  port_->SetLogName(GetAppDir() + "KPW2.LOG");
  port_->SetTracing(tlOn);
  port_->SetLogging(tlOn);
  // The component gets a plain pointer while the dialog keeps ownership, so the port has to
  // outlive it; the destructor sees to that.
  sendFax_->SetComPort(port_.get());
}

TPreferences::~TPreferences() {
  // The component goes before the port it is linked to.
  sendFax_.reset();
}

void TPreferences::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (FShowFirstRunNotice) {
    // Cleared before the notice is queued, so a dialog that is hidden and shown again does not
    // repeat it.
    FShowFirstRunNotice = false;
    // Right after the dialog appears, before it takes any input.
    QTimer::singleShot(0, this, &TPreferences::ShowFirstRunNotice);
  }
}

void TPreferences::ShowFirstRunNotice() {
  ShowInformation(kFirstRunNotice);
}

// Closes the dialog as accepted only when all three number fields parse. EditPreferences relies on
// this: it copies the controls back without looking at the result of TakeSettingsControls.
void TPreferences::AcceptbuttonClick() {
  SettingsNumberError bad;
  if (!CheckSettingsNumbers(controls_, bad)) {
    ShowSettingsNumberError(bad);
    return;
  }
  accept();
}

// Com ports count from 1 and the group's items from 0, so the third item gives 3. With no item
// selected the negative index is raised to 0 and the answer is 1.
int TPreferences::SelectedComNumber() const {
  return std::max(controls_.ComPort->ItemIndex(), 0) + 1;
}

void TPreferences::SelectWavButtonClick() {
  const QString dir = QString::fromStdString(GetAppDir());
  const QFileInfo current(controls_.WaveFileEdit->text());
  // The file named in the edit is preselected only if it exists; otherwise the picker just starts
  // in the program folder.
  const QString file =
      !current.filePath().isEmpty() && current.isFile() ? current.absoluteFilePath() : QString();
  const QString chosen = wavPicker_ ? wavPicker_(this, dir, file) : QString();
  // Upper-casing makes the test ignore case, so "ring.wav" passes. An empty result from a
  // cancelled picker fails it, and the edit keeps its text.
  if (chosen.toUpper().contains(".WAV"))
    controls_.WaveFileEdit->setText(chosen);
}

void TPreferences::BitBtn2Click() {
  // Plays the path as it stands in the edit, so a sound can be tried before the settings are
  // accepted.
  PlaySoundFile(controls_.WaveFileEdit->text().toStdString());
}

void TPreferences::BitBtn1Click() {
  controls_.WaveFileEdit->clear();
}

void TPreferences::FindModemButtonClick() {
  FindModemFor(this, *port_, *controls_.ComPort);
}

void TPreferences::CheckFaxClassButtonClick() {
  // The port number comes from the selection on screen, which may differ from the saved one while
  // the dialog is open.
  CheckFaxClassFor(this, *port_, *sendFax_, SelectedComNumber(), *controls_.FaxClass);
}

bool EditPreferences(bool showFirstRunNotice, QWidget* parent) {
  // Without a parent from the caller the dialog belongs to the main screen's widget.
  TPreferences dialog(parent ? parent : MainScreenWidget());
  // Must be set before exec(), because showEvent reads it when the dialog first appears.
  dialog.FShowFirstRunNotice = showFirstRunNotice;
  FillSettingsControls(dialog.Controls(), Settings);
  CentreForm(dialog);
  // Leaving here skips both the copying and the saving, so Settings and the stored file stay as
  // they were. The dialog object lives until the function returns, so its controls can still be
  // read after exec() ends.
  if (dialog.exec() != QDialog::Accepted)
    return false;
  TakeSettingsControls(dialog.Controls(), Settings, BadNumber::kRefuse);
  SaveSettings();
  return true;
}

} // namespace qv
