#pragma once
// TPreferences: the modal "Preferences" dialog in which the user keeps the settings: name and
// numbers, dialling, port, fax class, transfer rate, the ring to answer on and the sound of a
// received fax. It offers the modem finder and the fax class check, and on a first run a notice
// asking the user to fill it in.
//
// The main window's Preferences command and the cover editor's "Change Sender Info" both run it
// through one call, which fills it from Settings, runs it and, after Accept, takes everything
// back and saves QV.INI:
//
//   if (EditPreferences(/*showFirstRunNotice=*/firstRun)) ...   // true when accepted and saved
//
// Accept refuses a number field that holds no integer: a box names the field, the focus goes
// there and the dialog stays open, so nothing is taken or saved. Cancel and Esc take nothing.
// The dialog's own port (for the finder and the class check) keeps its serial trace and
// dispatch log in the program folder as "KPW2.TRC" and "KPW2.LOG".
#include <QDialog>
#include <functional>
#include <memory>

#include "app/preferences/SettingsCopy.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace qv {

class RadioGroup;
class TQvComPort;
class TQvCustomSendFax;

class TPreferences : public QDialog {
  Q_OBJECT
 public:
  explicit TPreferences(QWidget* parent = nullptr);
  ~TPreferences() override;

  // Shown as an information box when the dialog first shows, once; set by the caller.
  bool FShowFirstRunNotice = false;

  const SettingsControls& Controls() const { return controls_; }
  QLineEdit* WaveFileEdit() const { return controls_.WaveFileEdit; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* Cancelbutton() const { return cancel_; }
  QPushButton* SelectWavButton() const { return selectWav_; }
  QPushButton* PlayNowButton() const { return playNow_; }
  QPushButton* NoneButton() const { return none_; }
  QPushButton* FindModemButton() const { return findModem_; }
  QPushButton* CheckFaxClassButton() const { return checkClass_; }
  TQvComPort& QvComPort1() { return *port_; }

  void AcceptbuttonClick();
  void SelectWavButtonClick();
  void BitBtn2Click(); // Play Now
  void BitBtn1Click(); // None
  void FindModemButtonClick();
  void CheckFaxClassButtonClick();

  // Tests replace the open dialog: given the folder and the preselected file, the chosen file
  // or an empty string.
  using WavPicker = std::function<QString(QWidget*, const QString& dir, const QString& file)>;
  void SetWavPicker(WavPicker p) { wavPicker_ = std::move(p); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ShowFirstRunNotice();
  int SelectedComNumber() const;

  SettingsControls controls_;
  QPushButton *selectWav_, *playNow_, *none_;
  QPushButton *help_, *ok_, *cancel_, *findModem_, *checkClass_;
  std::unique_ptr<TQvComPort> port_;
  std::unique_ptr<TQvCustomSendFax> sendFax_;
  WavPicker wavPicker_;
};

// The Preferences command: the dialog filled from Settings, centred and run; after Accept the
// settings taken back and saved (SaveSettings). True when the user accepted.
bool EditPreferences(bool showFirstRunNotice, QWidget* parent = nullptr);

} // namespace qv
