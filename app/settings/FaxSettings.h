#pragma once
// The user's settings and their file "QV.INI" in the program folder.
//
//   LoadSettings();                 // at start-up; a missing file or key gives the defaults
//   Settings.UserName = "Ann";
//   SaveSettings();                 // when a dialog that edits them is accepted
//
// Values are kept as read; the list indexes (ComPort, FaxClass, AnswerOnRing) and the rate are
// clamped by the helpers below where they are used, so that a hand-edited file cannot index past
// a list. The file keeps its own order, comments and every other section and key (IniFile.h).
//
// Section [Ports] (read only, written by hand): Com1=/dev/ttyACM0 and so on name the device of a
// port instead of /dev/ttyS<n-1>; $QUORVELLE_COM<n> still comes first.
#include <array>
#include <cstdint>
#include <string>

#include "engine/modem/FaxClass.h"

namespace qv {

struct TFaxSettings {
  std::string UserName;
  std::string UserCompany;
  std::string UserFax;
  std::string UserVoice;
  std::string DialPrefix;
  std::string InitString;
  int32_t DialAttempts = 3;
  int32_t RetryWait = 60;
  int32_t ComPort = -1; // 0 to 5 for COM1 to COM6; -1 never chosen
  int32_t FaxClass = 0; // 0 detect, 1 class 1, 2 class 2, 3 class 2.0
  int32_t ToneOrPulse = 0;
  int32_t Timeout = 60;
  bool BlindDial = false;
  bool IgnoreBusy = false;
  std::string Wav;
  int32_t AnswerOnRing = 1;
  int32_t MaximumBPS = 9600;
  // [Ports] Com1 .. Com6, empty where the file names none.
  std::array<std::string, 6> PortDevices;
};

extern TFaxSettings Settings;
// The query that hides archived faxes in both fax tables; empty until the main window sets it.
extern std::string ArchiveFilter;

// Reads every field from the settings file (GetIniFileName()).
void LoadSettings();
// Writes every field; true when the file was written. On failure an information box says
// "Settings could not be saved to <path>: <reason>" and Settings keeps the values.
bool SaveSettings();

// The same on a named file and a record of one's own, for tools and tests.
TFaxSettings LoadSettingsFrom(const std::string& iniFile);
// 0 or a negated file error; errorText is the sentence above.
int16_t SaveSettingsTo(const std::string& iniFile, const TFaxSettings& settings,
                       std::string& errorText);

// Clamped values for where the settings are used.
// The port's ComNumber (1 to 6), or 0 when no valid port is chosen.
int SettingsComNumber(const TFaxSettings& s);
// The fax components' class (fcDetect .. fcClass2_0); fcDetect for a value outside the list.
TFaxClass SettingsFaxClass(const TFaxSettings& s);
// Rings before answering, 1 to 3.
int SettingsAnswerOnRing(const TFaxSettings& s);
// One of the rates of the transfer-rate list (9600 for any other).
int32_t SettingsMaximumBps(const TFaxSettings& s);
// The device for COM n: $QUORVELLE_COM<n>, else [Ports] Com<n>, else /dev/ttyS<n-1>.
std::string SettingsPortDevice(const TFaxSettings& s, int comNumber);

} // namespace qv
