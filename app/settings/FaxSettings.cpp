/*
 * Moves the settings between the INI file and a TFaxSettings record, and turns raw values into
 * usable ones. LoadSettings and SaveSettings apply the file functions to the global Settings,
 * which dialogs and helpers share. Loading checks no ranges; the Settings... helpers do that at
 * the point of use, so an odd value in the file survives a save. The port devices are loaded but
 * never written back.
 */
#include "app/settings/FaxSettings.h"

#include <algorithm>
#include <cstdlib>

#include "app/dialogs/MessageBoxes.h"
#include "app/settings/AppPaths.h"
#include "app/settings/TransferRates.h"
#include "platform/ComPort.h"
#include "platform/ErrorTexts.h"
#include "platform/IniFile.h"

namespace qv {

TFaxSettings Settings;
std::string ArchiveFilter;

TFaxSettings LoadSettingsFrom(const std::string& iniFile) {
  IniFile ini(iniFile);
  ini.Load(); // an unreadable file reads as an empty one: the defaults
  // A freshly made record supplies the defaults, so they are defined in one place, the struct
  // itself.
  const TFaxSettings d;
  TFaxSettings s;
  s.BlindDial = ini.ReadBool("Dialing", "BlindDial", d.BlindDial);
  s.IgnoreBusy = ini.ReadBool("Dialing", "IgnoreBusy", d.IgnoreBusy);
  s.UserFax = ini.ReadString("User", "Fax", d.UserFax);
  s.UserName = ini.ReadString("User", "Name", d.UserName);
  s.UserVoice = ini.ReadString("User", "Voice", d.UserVoice);
  s.UserCompany = ini.ReadString("User", "Company", d.UserCompany);
  s.DialPrefix = ini.ReadString("Dialing", "DialPrefix", d.DialPrefix);
  s.InitString = ini.ReadString("Modem", "InitString", d.InitString);
  s.DialAttempts = ini.ReadInteger("Dialing", "DialAttempts", d.DialAttempts);
  s.RetryWait = ini.ReadInteger("Dialing", "RetryWait", d.RetryWait);
  s.ComPort = ini.ReadInteger("Modem", "ComPort", d.ComPort);
  s.FaxClass = ini.ReadInteger("Modem", "FaxClass", d.FaxClass);
  s.MaximumBPS = ini.ReadInteger("Modem", "MaximumBPS", d.MaximumBPS);
  s.ToneOrPulse = ini.ReadInteger("Dialing", "ToneOrPulse", d.ToneOrPulse);
  s.Timeout = ini.ReadInteger("Dialing", "Timeout", d.Timeout);
  s.Wav = ini.ReadString("Receive", "Wav", d.Wav);
  s.AnswerOnRing = ini.ReadInteger("Receive", "AnswerOnRing", d.AnswerOnRing);
  // Element 0 holds Com1. An empty entry means that the file names no device, and
  // SettingsPortDevice then moves on to its next source.
  for (size_t i = 0; i < s.PortDevices.size(); ++i)
    s.PortDevices[i] = ini.ReadString("Ports", "Com" + std::to_string(i + 1), "");
  return s;
}

int16_t SaveSettingsTo(const std::string& iniFile, const TFaxSettings& s, std::string& errorText) {
  errorText.clear();
  IniFile ini(iniFile);
  int16_t rc = ini.Load();
  // After a failed load nothing is saved, so that the file is not rewritten from an object that
  // may lack its other content.
  if (rc == 0) {
    // A key is written only where the file does not already read as the value, so that a save
    // changes nothing but what changed ("x" that reads as the default 3 stays "x").
    auto text = [&ini](const char* section, const char* key, const std::string& v) {
      // The existence test is needed because a missing key would read as the default passed in,
      // here v itself, and so would look unchanged and never be written.
      if (!ini.ValueExists(section, key) || ini.ReadString(section, key, v) != v)
        ini.WriteString(section, key, v);
    };
    // Read with the default loading uses: a value that is no number reads as that default, not
    // as whatever is being saved.
    auto number = [&ini](const char* section, const char* key, int32_t v, int32_t def) {
      // If the file holds "x" for DialAttempts, it reads as 3: saving 3 leaves "x" alone, while
      // saving 5 replaces it.
      if (!ini.ValueExists(section, key) || ini.ReadInteger(section, key, def) != v)
        ini.WriteInteger(section, key, v);
    };
    auto flag = [&ini](const char* section, const char* key, bool v, bool def) {
      if (!ini.ValueExists(section, key) || ini.ReadBool(section, key, def) != v)
        ini.WriteBool(section, key, v);
    };
    // These defaults must be the ones LoadSettingsFrom uses, or the comparison would judge an
    // unreadable value differently from loading.
    const TFaxSettings d;
    // This order gives a new file the sections and keys in the order of the settings' table.
    text("User", "Fax", s.UserFax);
    text("User", "Name", s.UserName);
    text("User", "Voice", s.UserVoice);
    text("User", "Company", s.UserCompany);
    text("Dialing", "DialPrefix", s.DialPrefix);
    text("Modem", "InitString", s.InitString);
    number("Dialing", "DialAttempts", s.DialAttempts, d.DialAttempts);
    number("Dialing", "RetryWait", s.RetryWait, d.RetryWait);
    flag("Dialing", "BlindDial", s.BlindDial, d.BlindDial);
    flag("Dialing", "IgnoreBusy", s.IgnoreBusy, d.IgnoreBusy);
    number("Modem", "ComPort", s.ComPort, d.ComPort);
    number("Modem", "FaxClass", s.FaxClass, d.FaxClass);
    number("Modem", "MaximumBPS", s.MaximumBPS, d.MaximumBPS);
    number("Dialing", "ToneOrPulse", s.ToneOrPulse, d.ToneOrPulse);
    number("Dialing", "Timeout", s.Timeout, d.Timeout);
    text("Receive", "Wav", s.Wav);
    number("Receive", "AnswerOnRing", s.AnswerOnRing, d.AnswerOnRing);
    rc = ini.Save();
  }
  // Reached by a failed load and a failed save alike, so both give the same sentence.
  if (rc != 0) {
    std::string reason = ErrorMsg(rc);
    // A code without a text is shown by its number, so the sentence does not end at the colon.
    if (reason.empty())
      reason = "error " + std::to_string(rc);
    errorText = "Settings could not be saved to " + iniFile + ": " + reason;
  }
  return rc;
}

void LoadSettings() {
  Settings = LoadSettingsFrom(GetIniFileName());
}

bool SaveSettings() {
  std::string errorText;
  if (SaveSettingsTo(GetIniFileName(), Settings, errorText) == 0)
    return true;
  ShowInformation(errorText);
  return false;
}

int SettingsComNumber(const TFaxSettings& s) {
  // The stored value is a list index from 0, the result a port number from 1: 5 gives 6, while -1
  // and 6 give 0.
  return s.ComPort >= 0 && s.ComPort <= 5 ? s.ComPort + 1 : 0;
}

TFaxClass SettingsFaxClass(const TFaxSettings& s) {
  // The sum relies on the class constants being consecutive in the order of the stored list,
  // starting at fcDetect.
  return s.FaxClass >= 0 && s.FaxClass <= 3 ? static_cast<TFaxClass>(fcDetect + s.FaxClass)
                                            : fcDetect;
}

int SettingsAnswerOnRing(const TFaxSettings& s) {
  // A stored 0 becomes 1 and a stored 9 becomes 3.
  return std::clamp(s.AnswerOnRing, 1, 3);
}

int32_t SettingsMaximumBps(const TFaxSettings& s) {
  // Going to an index and back leaves a listed rate as it is and turns others into the default:
  // 14400 gives index 5 and 14400 again, 9601 gives index 3 and 9600.
  return BpsFromIndex(IndexFromBps(s.MaximumBPS));
}

std::string SettingsPortDevice(const TFaxSettings& s, int comNumber) {
  // The variable is looked up before the number is checked, so it can also name a device for a
  // port beyond the six in the file.
  const std::string variable = "QUORVELLE_COM" + std::to_string(comNumber);
  const char* fromEnvironment = std::getenv(variable.c_str());
  if (fromEnvironment && *fromEnvironment)
    return fromEnvironment;
  // The range is tested before the element is read; COM3 is element 2.
  if (comNumber >= 1 && comNumber <= static_cast<int>(s.PortDevices.size()) &&
      !s.PortDevices[static_cast<size_t>(comNumber - 1)].empty()) {
    return s.PortDevices[static_cast<size_t>(comNumber - 1)];
  }
  return ComPortDevicePath(comNumber);
}

} // namespace qv
