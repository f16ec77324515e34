/*
 * Turns stored settings into properties of the port and the receive component, and composes the
 * status text shown during a call. The init string and the abort test share one upper-casing
 * helper, so letter case does not matter to either. The helper changes only a to z and leaves
 * other bytes alone.
 */
#include "app/receive/ReceiveSetup.h"

#include "engine/components/ReceiveFaxComponent.h"
#include "platform/ComPort.h"

namespace qv {

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

} // namespace

std::optional<std::string> ReceiveInitString(const std::string& setting) {
  if (setting.empty())
    return std::nullopt;
  if (Upper(setting).find("AT") != std::string::npos)
    return setting;
  // "&F1" becomes "AT&F1", while "atz" goes out as typed, because only the copy used for the
  // search is upper-cased.
  return "AT" + setting;
}

void ApplyReceiveSettings(const TFaxSettings& s, TQvComPort& port, TQvCustomReceiveFax& fax) {
  port.SetComNumber(SettingsComNumber(s));
  fax.SetFaxClass(SettingsFaxClass(s));
  fax.SetStationID(s.UserFax);
  fax.SetAnswerOnRing(static_cast<uint16_t>(SettingsAnswerOnRing(s)));
  fax.SetDesiredBPS(static_cast<uint16_t>(SettingsMaximumBps(s)));
  if (const auto init = ReceiveInitString(s.InitString))
    fax.SetModemInit(*init);
}

std::string ReceiveStatusText(const std::string& progressText, const std::string& remoteId,
                              int page) {
  std::string text = progressText;
  if (!remoteId.empty())
    text += " [ from " + remoteId + " page " + std::to_string(page) + "]";
  if (Upper(text).find("ABORT") != std::string::npos)
    text.clear();
  return text;
}

} // namespace qv
