#pragma once
// Receive mode: the receive command that keeps the modem on the line, and the receive
// component's events turned into the status line, records of "QVREC.DBF" and messages.
//
//   ReceiveMode receive(QvComPort1, QvReceiveFax1, RecTable.Table, view);
//   receive.ReceiveButtonClick();   // on: waits for calls; again: off, trace and log written
//
// The view is the main window: everything the mode shows goes through it, so the logic runs the
// same under a test's recording view. States: off; waiting (ReceiveModeOn, not Receiving);
// receiving (from the accept event to the end of that call). Every call is taken; the mode ends
// by the user, or when the session ends by itself (the port lost): nothing listens any more,
// so the button reads "Receive" again and the status line says why.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace qv {

class DbfTable;
class TQvComPort;
class TQvCustomAbstractFax;
class TQvCustomReceiveFax;

// The captions of the receive button (and its hint) and of the menu item.
struct ReceiveCaptions {
  const char* Button;
  const char* Hint;
  const char* Menu;
};
inline constexpr ReceiveCaptions kReceiveOffCaptions{"Receive", "Start receiving faxes",
                                                     "Receive Faxes"};
inline constexpr ReceiveCaptions kReceiveOnCaptions{"STOP", "Stop receiving faxes",
                                                    "Stop Receiving Faxes"};

class ReceiveModeView {
 public:
  virtual ~ReceiveModeView() = default;
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void ProcessMessages() = 0;
  // Recomputes every button and menu item from the records and the mode.
  virtual void SetButtons() = 0;
  virtual void ShowStatus(bool visible) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetReceiveCaptions(const ReceiveCaptions& captions) = 0;
  // An information box now (the port could not be opened).
  virtual void ShowInformation(const std::string& text) = 0;
  // An information box once the running event handler has returned, so that no event of the
  // component runs inside the handler's own box.
  virtual void ShowInformationLater(const std::string& text) = 0;
  // The standard error box of the program.
  virtual void ShowError(const std::string& text) = 0;
  // The received table was changed: show it again standing on record recno.
  virtual void ShowReceivedRecord(uint32_t recno) = 0;
  // Posts the "fax received" message, whose handler plays the sound.
  virtual void PostFaxReceived() = 0;
};

// The main window's fields the mode keeps; the window reads them (its buttons, closing).
struct ReceiveFlags {
  bool& FReceiveMode; // the mode is on
  bool& FReceiving;   // a call is being received
  int& FPageCount;    // page number last reported
  int& FLastFaxError; // last error code reported, 0 for none
};

class ReceiveMode {
 public:
  ReceiveMode(TQvComPort& port, TQvCustomReceiveFax& fax, DbfTable& recTable, ReceiveModeView& view,
              ReceiveFlags flags);
  ReceiveMode(const ReceiveMode&) = delete;
  ReceiveMode& operator=(const ReceiveMode&) = delete;

  // The toggle of the receive button and of its menu item (Ctrl+R).
  void ReceiveButtonClick();
  // Closing the window in receive mode: the session aborted, the port closed, the flags and the
  // button reset; an error raised there is reported and false returned (the window stays open).
  bool EndForClose();

  // Installs the handlers below as the component's accept, status, error, log and finish events.
  void ConnectEvents();

  bool ReceiveModeOn() const { return receiveMode_; }
  bool Receiving() const { return receiving_; }
  int PageCount() const { return pageCount_; }
  int LastFaxError() const { return lastFaxError_; }

  // What ending the session does (abort, then close the port), for a test that makes it fail.
  void SetEndSessionForTest(std::function<void()> end) { endSession_ = std::move(end); }
  // The clock of the received records; the system's by default.
  void SetNow(std::function<std::time_t()> now) { now_ = std::move(now); }

  // The event handlers (public for the tests that drive them one by one).
  void FaxAccept(bool& accept);
  void FaxStatus(bool first, bool last);
  void FaxError(int code);
  void FaxLog(uint8_t code);
  void FaxFinish(int code);
  // Builds the status text from the component's state.
  void UpdateValues();

 private:
  void SwitchOn();
  void SwitchOff();
  void ResetToOff();
  void EndSession(std::string& failure);
  void RecordReceivedFax();
  void ReportFailedFax();

  TQvComPort& port_;
  TQvCustomReceiveFax& fax_;
  DbfTable& recTable_;
  ReceiveModeView& view_;
  bool& receiveMode_;
  bool& receiving_;
  int& pageCount_;
  int& lastFaxError_;
  bool endingByUser_ = false; // the session's own finish is then no news
  std::function<void()> endSession_;
  std::function<std::time_t()> now_;
};

} // namespace qv
