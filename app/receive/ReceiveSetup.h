#pragma once
// Setting the port and the receive component up from the user's settings when receive mode
// starts, and the status line's text during a call.
#include <optional>
#include <string>

#include "app/settings/FaxSettings.h"

namespace qv {

class TQvComPort;
class TQvCustomReceiveFax;

// The init string handed to the component: unchanged when its upper-case form holds "AT"
// anywhere, else "AT" in front; none (the component keeps what it has) when the setting is empty.
std::optional<std::string> ReceiveInitString(const std::string& setting);

// ComNumber, FaxClass, StationID, AnswerOnRing, DesiredBPS and ModemInit, in that order.
void ApplyReceiveSettings(const TFaxSettings& s, TQvComPort& port, TQvCustomReceiveFax& fax);

// The progress text, with " [ from <ID> page <n>]" when the far station sent an ID; empty once
// the text speaks of an abort.
std::string ReceiveStatusText(const std::string& progressText, const std::string& remoteId,
                              int page);

} // namespace qv
