#pragma once
// Opening the serial port for a dialog, with the texts shown when that fails, and the modem
// reset before the fax class check.
#include <string>

namespace qv {

class TQvComPort;

// Opens the port on the device the settings give its ComNumber (FaxSettings.h). True on success;
// otherwise ErrText holds the text to show, its last line naming the device, and the port stays
// closed. Never raises.
bool OpenComPort(TQvComPort& Port, std::string& ErrText);

// Sends "AT&F" and waits up to 36 ticks for "OK" (any case), running the thread's pump meanwhile
// (under InputFreeWaits: repaints, no user input). False on a time-out and on any failure of the
// port. Never raises.
bool ResetModem(TQvComPort& Port);

} // namespace qv
