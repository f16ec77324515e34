#pragma once
// The one copy between the settings record and a dialog's controls: the Preferences dialog, the
// cover editor's "Change Sender Info" (which runs that dialog) and, for its own fields, the send
// dialog.
//
//   SettingsControls c;                      // the controls the dialog has; null for the rest
//   c.Name = nameEdit;  c.DialAttempts = attemptsEdit;  c.ComPort = portGroup;  ...
//   FillSettingsControls(c, Settings);       // before showing it
//   ...
//   SettingsNumberError bad;
//   if (!CheckSettingsNumbers(c, bad)) { ShowSettingsNumberError(bad); return; }  // on Accept
//   TakeSettingsControls(c, Settings, BadNumber::kRefuse);   // after OK
//   SaveSettings();
//
// Filling goes in the order of the Preferences command: rate, sound, ring, the texts, the three
// numbers, port, class, the two check boxes, tone or pulse. Taking back: sound, ring, texts, the
// three numbers, port, class, check boxes, tone or pulse, and the rate last.
//
// Lists: a stored ComPort, FaxClass, ToneOrPulse or AnswerOnRing outside its list selects the
// default item (Com1, auto detect, Tone, ring 1); a rate outside the list selects "9600". So a
// hand-edited QV.INI never leaves a group without a choice, and taking back always writes a
// valid index.
//
// Numbers (DialAttempts, RetryWait, Timeout): decimal text with optional blanks and sign that
// fits 32 bits. BadNumber::kRefuse (Preferences) takes nothing at all when any of the three is
// not such a number: CheckSettingsNumbers names the first bad field, so that the dialog can say
// so, put the focus there and stay open. BadNumber::kKeepOld (send dialog) keeps the old value
// of each bad field and takes the others.
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qv {

class RadioGroup;
struct TFaxSettings;

struct SettingsControls {
  QComboBox* TransferRate = nullptr; // "2400" .. "14400"
  QLineEdit* WaveFileEdit = nullptr;
  RadioGroup* AnswerOnRing = nullptr; // "1", "2", "3"
  QLineEdit* FaxNumber = nullptr;     // UserFax
  QLineEdit* Voicenumber = nullptr;   // UserVoice
  QLineEdit* Name = nullptr;          // UserName
  QLineEdit* Company = nullptr;       // UserCompany
  QLineEdit* DialPrefix = nullptr;
  QLineEdit* ModemInit = nullptr; // InitString
  QLineEdit* DialAttempts = nullptr;
  QLineEdit* RetryWait = nullptr;
  QLineEdit* TimeOut = nullptr;
  RadioGroup* ComPort = nullptr;  // Com1 .. Com6
  RadioGroup* FaxClass = nullptr; // auto detect, class 1, class 2, class 2.0
  QCheckBox* CheckBlindDial = nullptr;
  QCheckBox* CheckIgnoreBusy = nullptr;
  RadioGroup* ToneOrPulse = nullptr; // Tone, Pulse
};

enum class BadNumber { kRefuse, kKeepOld };

struct SettingsNumberError {
  QLineEdit* field = nullptr;
  std::string text; // e.g. "Dial attempts: 'x' is not a valid integer value"
};

void FillSettingsControls(const SettingsControls& c, const TFaxSettings& s);

// False, with the first bad field, when a number field holds no integer.
bool CheckSettingsNumbers(const SettingsControls& c, SettingsNumberError& bad);

// Takes every control there is back into s. With kRefuse: false and s untouched when a number
// field holds no integer; with kKeepOld always true.
bool TakeSettingsControls(const SettingsControls& c, TFaxSettings& s, BadNumber mode);

// The application's error box for it ("Error"), then the focus on the field, its text selected.
void ShowSettingsNumberError(const SettingsNumberError& bad);

// The integer of a number field's text; false when it is none (empty, letters, past 32 bits).
bool ParseSettingsNumber(const std::string& text, int32_t& value);

} // namespace qv
