/*
 * Turns the outcome of talking to a serial port into a plain yes or no, with a text to show when
 * opening fails. OpenComPort looks up the device for the port's ComNumber and opens it; an error
 * that carries a code gets its wording from TextForCode. Neither function lets an exception out,
 * so callers must test the result.
 */
#include "app/modem/PortOpening.h"

#include <exception>

#include "app/settings/FaxSettings.h"
#include "platform/ComPort.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"
#include "platform/QvException.h"

namespace qv {

namespace {

constexpr char kCr = '\r';

std::string TextForCode(int code, const std::string& n) {
  if (code == errAlreadyOpen || code == errHardware) {
    return "The communications port is in use ( Com " + n + " )" + kCr + kCr +
           "Please make sure that all communication programs (internet, AOL, etc) are closed, "
           "and then try again.";
  }
  // For code errBadId on port 3 the text stops at "( Com3 )"; other codes reaching this point add
  // a second line with the reason.
  const std::string unable = "Unable to open the specified communications port ( Com" + n + " )";
  if (code == errBadId)
    return unable;
  std::string text = PortErrorText(code);
  if (text.empty())
    text = "Unknown error";
  return unable + kCr + "Error message: " + text;
}

} // namespace

bool OpenComPort(TQvComPort& Port, std::string& ErrText) {
  ErrText.clear();
  const std::string n = std::to_string(Port.ComNumber());
  const std::string device = SettingsPortDevice(Settings, Port.ComNumber());
  try {
    Port.SetDevicePath(device);
    Port.SetOpen(true);
    return true;
  } catch (const EQvException& e) {
    ErrText = TextForCode(e.ErrorCode(), n);
  } catch (const std::exception& e) {
    ErrText = "Unable to open the specified communications port( Com" + n + " )" + kCr +
              "Error message: " + e.what();
  } catch (...) {
    ErrText = "Unable to open the specified communications port( Com" + n + " )" + kCr +
              "Error message: Unknown error";
  }
  // Reached after a failure only, since success has already returned.
  ErrText += kCr + std::string("Device: ") + device;
  return false;
}

bool ResetModem(TQvComPort& Port) {
  try {
    Port.SendText("AT&F\r");
    return Port.WaitForText("OK", 36, /*pump=*/true, /*ignoreCase=*/true);
  } catch (...) {
    return false;
  }
}

} // namespace qv
