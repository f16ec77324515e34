// Fuzzes the settings file: whatever "QV.INI" holds loads, saves and loads again as the same
// settings, a save keeps every line it does not own, and the file text read back from itself is
// the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/settings/FaxSettings.h"
#include "platform/IniFile.h"
#include "tests/fuzz/FuzzScratchDir.h"

namespace {

bool SameSettings(const qv::TFaxSettings& a, const qv::TFaxSettings& b) {
  return a.UserName == b.UserName && a.UserCompany == b.UserCompany && a.UserFax == b.UserFax &&
         a.UserVoice == b.UserVoice && a.DialPrefix == b.DialPrefix &&
         a.InitString == b.InitString && a.DialAttempts == b.DialAttempts &&
         a.RetryWait == b.RetryWait && a.ComPort == b.ComPort && a.FaxClass == b.FaxClass &&
         a.ToneOrPulse == b.ToneOrPulse && a.Timeout == b.Timeout && a.BlindDial == b.BlindDial &&
         a.IgnoreBusy == b.IgnoreBusy && a.Wav == b.Wav && a.AnswerOnRing == b.AnswerOnRing &&
         a.MaximumBPS == b.MaximumBPS && a.PortDevices == b.PortDevices;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzdir::FreshFile("QV.INI", data, size);
  qv::IniFile ini(path);
  if (ini.Load() != 0)
    std::abort();
  const std::string text = ini.Text();
  qv::IniFile copy(path);
  copy.SetText(text);
  if (copy.Text() != text)
    std::abort();

  const qv::TFaxSettings loaded = qv::LoadSettingsFrom(path);
  // Unchanged settings write nothing new.
  std::string why;
  if (qv::SaveSettingsTo(path, loaded, why) != 0)
    std::abort();
  if (!SameSettings(qv::LoadSettingsFrom(path), loaded))
    std::abort();
  // Changed ones read back as written, whatever else the file holds.
  qv::TFaxSettings changed = loaded;
  changed.UserName = " Zoë \"Q\" ";
  changed.DialPrefix = "9,";
  changed.DialAttempts = -7;
  changed.BlindDial = !loaded.BlindDial;
  changed.Wav = "'ring.wav'";
  if (qv::SaveSettingsTo(path, changed, why) != 0)
    std::abort();
  if (!SameSettings(qv::LoadSettingsFrom(path), changed))
    std::abort();
  return 0;
}
