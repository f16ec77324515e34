#include "app/receive/ReceiveMode.h"

#include <exception>

#include "app/modem/PortOpening.h"
#include "app/receive/ReceiveSetup.h"
#include "app/receive/ReceivedFaxRecord.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "engine/components/ReceiveFaxComponent.h"
#include "engine/session/FaxSessionRec.h"
#include "platform/ComPort.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"

namespace qv {

namespace {

// The text of the exception being handled; call it only inside a catch block.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

} // namespace

ReceiveMode::ReceiveMode(TQvComPort& port, TQvCustomReceiveFax& fax, DbfTable& recTable,
                         ReceiveModeView& view, ReceiveFlags flags)
    : port_(port), fax_(fax), recTable_(recTable), view_(view), receiveMode_(flags.FReceiveMode),
      receiving_(flags.FReceiving), pageCount_(flags.FPageCount),
      lastFaxError_(flags.FLastFaxError), endSession_([this] {
        fax_.AbortSession();
        fax_.ClosePort();
      }),
      now_([] { return std::time(nullptr); }) {}

void ReceiveMode::ConnectEvents() {
  fax_.SetOnFaxAccept([this](TQvCustomAbstractFax&, bool& accept) { FaxAccept(accept); });
  fax_.SetOnFaxStatus(
      [this](TQvCustomAbstractFax&, bool first, bool last) { FaxStatus(first, last); });
  fax_.SetOnFaxError([this](TQvCustomAbstractFax&, int code) { FaxError(code); });
  fax_.SetOnFaxLog([this](TQvCustomAbstractFax&, TFaxLogCode code) { FaxLog(code); });
  fax_.SetOnFaxFinish([this](TQvCustomAbstractFax&, int code) { FaxFinish(code); });
}

void ReceiveMode::ReceiveButtonClick() {
  view_.SetBusyCursor(true);
  lastFaxError_ = 0;
  if (!receiveMode_)
    SwitchOn();
  else
    SwitchOff();
}

void ReceiveMode::SwitchOn() {
  port_.SetTracing(tlOn);
  port_.SetLogging(tlOn);
  view_.ProcessMessages();
  try {
    receiveMode_ = true;
    view_.SetButtons();
    view_.ProcessMessages();
    view_.SetStatusText("Starting receive mode...");
    ApplyReceiveSettings(Settings, port_, fax_);
    // The received files go where the program keeps them, whatever the component was given.
    fax_.SetDestinationDir(GetReceiveDir());
    std::string errText;
    if (!OpenComPort(port_, errText)) {
      view_.ShowInformation(errText);
      ResetToOff();
    } else {
      view_.ShowStatus(true);
      fax_.BeginReceiving();
      view_.SetReceiveCaptions(kReceiveOnCaptions);
      view_.SetStatusText("Waiting for fax...");
    }
  } catch (...) {
    ResetToOff();
  }
  view_.SetButtons();
  view_.SetBusyCursor(false);
}

// A start that failed: the port closed, the mode off, the button as before; nothing more shown.
// Tracing and logging stay on.
void ReceiveMode::ResetToOff() {
  try {
    fax_.ClosePort();
  } catch (...) {
  }
  view_.SetBusyCursor(false);
  receiveMode_ = false;
  receiving_ = false;
  view_.SetReceiveCaptions(kReceiveOffCaptions);
  view_.ShowStatus(false);
}

void ReceiveMode::SwitchOff() {
  view_.SetStatusText("Ending fax receive mode...");
  view_.ProcessMessages();
  std::string failure;
  EndSession(failure);
  if (!failure.empty()) {
    view_.ShowError(failure);
    // Send and Preferences come back even so.
    view_.SetButtons();
    return;
  }
  view_.ShowStatus(false);
  port_.SetTracing(tlDump);
  port_.SetLogging(tlDump);
  view_.ProcessMessages();
  view_.SetButtons();
  view_.SetBusyCursor(false);
}

bool ReceiveMode::EndForClose() {
  if (!receiveMode_)
    return true;
  view_.SetBusyCursor(true);
  std::string failure;
  EndSession(failure);
  if (!failure.empty()) {
    view_.ShowError(failure);
    return false;
  }
  return true;
}

// The user's end of the mode (switching off, closing the window): the session aborted and the
// port closed, then the mode off and the button reset, also when that raised an error (its text
// in failure).
void ReceiveMode::EndSession(std::string& failure) {
  endingByUser_ = true;
  try {
    endSession_();
    view_.ProcessMessages();
  } catch (...) {
    failure = CurrentExceptionText();
  }
  endingByUser_ = false;
  receiveMode_ = false;
  receiving_ = false;
  view_.SetBusyCursor(false);
  view_.SetReceiveCaptions(kReceiveOffCaptions);
}

// The session ended while the mode was on and nobody asked for it: the port was lost or the
// receiver gave up. A finish that comes after the user's end, or from a session a new start
// has already replaced, is not this.
void ReceiveMode::FaxFinish(int code) {
  if (!receiveMode_ || endingByUser_ || fax_.SessionRunning())
    return;
  std::string reason = code != 0 ? PortErrorText(code) : std::string();
  if (reason.empty())
    reason = "Unknown error";
  try {
    fax_.ClosePort();
  } catch (...) {
  }
  receiveMode_ = false;
  receiving_ = false;
  lastFaxError_ = 0;
  view_.SetReceiveCaptions(kReceiveOffCaptions);
  view_.ShowStatus(true);
  view_.SetStatusText("Receive mode ended: " + reason);
  // The trace and the log of this period, as when the user ends it: they tell what happened.
  port_.SetTracing(tlDump);
  port_.SetLogging(tlDump);
  view_.SetButtons();
}

void ReceiveMode::FaxAccept(bool& accept) {
  receiving_ = true;
  lastFaxError_ = 0;
  accept = true;
}

void ReceiveMode::FaxStatus(bool first, bool last) {
  UpdateValues();
  if (first)
    pageCount_ = 0;
  if (last)
    receiving_ = false;
}

void ReceiveMode::FaxError(int code) {
  lastFaxError_ = code;
}

void ReceiveMode::UpdateValues() {
  pageCount_ = fax_.PageNumber();
  view_.SetStatusText(ReceiveStatusText(TQvAbstractFax::ProgressText(fax_.ProgressCode()),
                                        fax_.RemoteStation(), pageCount_));
}

void ReceiveMode::FaxLog(uint8_t code) {
  if (code == lcReceiveFinished)
    RecordReceivedFax();
  else if (code == lcReceiveFailed)
    ReportFailedFax();
}

void ReceiveMode::RecordReceivedFax() {
  receiving_ = false;
  ReceivedFax fax;
  fax.From = fax_.RemoteStation();
  fax.Pages = pageCount_;
  fax.File = fax_.FaxFile();
  fax.When = now_();
  std::string why;
  const uint32_t recno = AppendReceivedRecord(recTable_, fax, why);
  if (recno == 0) {
    // The file is kept; the user is told that it has no record.
    view_.ShowInformationLater("The received fax " + fax.File + " could not be recorded: " + why);
  } else {
    view_.ShowReceivedRecord(recno);
  }
  view_.PostFaxReceived();
  view_.SetButtons();
}

void ReceiveMode::ReportFailedFax() {
  receiving_ = false;
  std::string reason = lastFaxError_ != 0 ? PortErrorText(lastFaxError_) : std::string();
  if (reason.empty())
    reason = "Unknown error";
  view_.ShowInformationLater("Failed to receive incoming fax:\r\r" + reason);
  lastFaxError_ = 0;
  DeletePartialReceivedFile(fax_.FaxFile(), GetReceiveDir());
}

} // namespace qv
