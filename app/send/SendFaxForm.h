#pragma once
// TSendFaxForm: the modal "Send Fax" dialog through which one prepared APF file is sent. It shows
// the dialling and modem settings for this send, sends with a port, send component and fax
// status window of its own, reports the outcome in a message box and leaves a result text.
//
//   TSendFaxForm form(MainScreenWidget());
//   form.setWindowTitle("Send Fax: [To: Ann ]");
//   form.SetFaxFile(file);  form.SetPresetPhone(phone);
//   FillSendForm(form, Settings);                  // SendFormSettings.h
//   form.exec();
//   TakeBackSendForm(form, Settings);  SaveSettings();
//   record.LASTRESULT = form.ResultText();         // "Cancelled" when no send finished
//
// While a send runs (Busy) "Send Fax Now", "Close", Esc and closing the window only beep; the
// fax status window's Cancel ends the send. Each attempt restarts the trace and dispatch log
// "QVSEND.TRC" and "QVSEND.LOG" in the program folder, written when the port closes.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace qv {

class FaxEventsOnQt;
class RadioGroup;
class TQvComPort;
class TQvCustomSendFax;
class TQvFaxStatus;

class TSendFaxForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSendFaxForm(QWidget* parent = nullptr);
  ~TSendFaxForm() override;

  // ---- the caller's fields ----------------------------------------------------------------------
  const std::string& FaxFile() const { return faxFile_; }
  void SetFaxFile(const std::string& name) { faxFile_ = name; }
  // Handed to the send component as its cover; the main window leaves it empty, since its file
  // holds the cover already.
  const std::string& CoverFile() const { return coverFile_; }
  void SetCoverFile(const std::string& name) { coverFile_ = name; }
  // Shown in the phone number field when the dialog first comes up.
  const std::string& PresetPhone() const { return presetPhone_; }
  void SetPresetPhone(const std::string& number) { presetPhone_ = number; }
  // "Cancelled" until a send finishes, then "Sent" or the reason it failed.
  const std::string& ResultText() const { return resultText_; }
  bool Busy() const { return busy_; }
  // The header line of the last send.
  const std::string& HeaderText() const { return headerText_; }

  // ---- controls (object names as the accessors, for tests and screen readers) ----------------
  RadioGroup* ComPort() const { return comPort_; }
  RadioGroup* FaxClass() const { return faxClass_; }
  RadioGroup* ToneOrPulse() const { return toneOrPulse_; }
  QLineEdit* UserName() const { return userName_; }
  QLineEdit* StationID() const { return stationId_; }
  QLineEdit* DialPrefix() const { return dialPrefix_; }
  QLineEdit* PhoneNumber() const { return phoneNumber_; }
  QLineEdit* ModemInit() const { return modemInit_; }
  QLineEdit* DialAttempts() const { return dialAttempts_; }
  QLineEdit* RetryWait() const { return retryWait_; }
  QLineEdit* TimeOut() const { return timeOut_; }
  QComboBox* TransferRate() const { return transferRate_; }
  QCheckBox* BlindDial() const { return blindDial_; }
  QCheckBox* IgnoreBusy() const { return ignoreBusy_; }
  QPushButton* SendFaxButton() const { return sendFaxButton_; }
  QPushButton* CloseButton() const { return closeButton_; }
  QPushButton* FindModemButton() const { return findModemButton_; }
  QPushButton* CheckFaxClassButton() const { return checkFaxClassButton_; }

  // ---- components ---------------------------------------------------------------------------
  TQvComPort& Port() const { return *port_; }
  TQvCustomSendFax& SendFax() const { return *sendFax_; }
  TQvFaxStatus& FaxStatus() const { return *faxStatus_; }

  // ---- commands -----------------------------------------------------------------------------
  void SendFaxButtonClick();
  void CloseButtonClick();
  void FindModemButtonClick();
  void CheckFaxClassButtonClick();
  // The send component's finish, with its code (0 sent).
  void FaxFinish(int code);

  // How a send starts once the component is set up; BeginSending unless a test sets another.
  using Starter = std::function<void(TQvCustomSendFax&)>;
  void SetStarter(Starter s) { starter_ = std::move(s); }

  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void ResetTracing();
  void BuildHeader();
  void SetUpSendFax();
  // Ends an attempt: port closed (which writes the trace and log), not busy.
  void EndAttempt();

  std::string faxFile_, coverFile_, presetPhone_;
  std::string resultText_ = "Cancelled";
  std::string headerText_;
  bool busy_ = false;
  bool firstActivate_ = true;

  RadioGroup *comPort_, *faxClass_, *toneOrPulse_;
  QLineEdit *userName_, *stationId_, *dialPrefix_, *phoneNumber_, *modemInit_;
  QLineEdit *dialAttempts_, *retryWait_, *timeOut_;
  QComboBox* transferRate_;
  QCheckBox *blindDial_, *ignoreBusy_;
  QPushButton *sendFaxButton_, *helpButton_, *problemsButton_, *findModemButton_,
      *checkFaxClassButton_, *closeButton_;

  // Linked explicitly; the events object goes before the component, the component before its
  // port and status display.
  std::unique_ptr<TQvComPort> port_;
  std::unique_ptr<TQvFaxStatus> faxStatus_;
  std::unique_ptr<TQvCustomSendFax> sendFax_;
  std::unique_ptr<FaxEventsOnQt> events_;
  Starter starter_;
};

} // namespace qv
