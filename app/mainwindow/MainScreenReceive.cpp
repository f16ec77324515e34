// Receive mode: the Receive button and "Receive Fax" (Ctrl+R), the receive component's events,
// and the sound of a received fax (WMFaxReceived, posted with PostFaxReceived). The logic is
// app/receive/ReceiveMode.h; this file shows it in the window.
#include <QApplication>
#include <QMetaObject>
#include <QToolButton>

#include "app/controls/GraphicPanel.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/MainScreen.h"
#include "app/receive/ReceiveMode.h"
#include "app/settings/FaxSettings.h"
#include "app/sound/SoundPlayer.h"
#include "engine/faxstatus/FaxEventsOnQt.h"

namespace qv {

// The window as receive mode sees it, and the mode with the component's events on Qt's loop.
class ReceiveModeWindow final : public ReceiveModeView {
 public:
  // Members are built in declaration order, so the mode exists before events_ and before the
  // handlers below can use it. Accept, status, error and log events go through the main window's
  // own methods, which come back to the same mode through Receive(); the finish event goes
  // straight to mode_.
  explicit ReceiveModeWindow(TMainScreen& w)
      : w_(w), mode_(w.QvComPort1, w.QvReceiveFax1, w.RecTable.Table, *this,
                     ReceiveFlags{w.FReceiveMode, w.FReceiving, w.FPageCount, w.FLastFaxError}),
        events_(w.QvReceiveFax1) {
    InstallQtFaxPumpHook();
    // The accept flag is passed by reference all the way down, so the mode's answer lands in the
    // component's own variable.
    w.QvReceiveFax1.SetOnFaxAccept(
        [this](TQvCustomAbstractFax&, bool& accept) { w_.QvReceiveFax1FaxAccept(accept); });
    w.QvReceiveFax1.SetOnFaxStatus([this](TQvCustomAbstractFax&, bool first, bool last) {
      w_.QvReceiveFax1FaxStatus(first, last);
    });
    w.QvReceiveFax1.SetOnFaxError(
        [this](TQvCustomAbstractFax&, int code) { w_.QvReceiveFax1FaxError(code); });
    w.QvReceiveFax1.SetOnFaxLog(
        [this](TQvCustomAbstractFax&, TFaxLogCode code) { w_.QvReceiveFax1FaxLog(code); });
    // A session that ends by itself (the port lost) ends the mode.
    w.QvReceiveFax1.SetOnFaxFinish(
        [this](TQvCustomAbstractFax&, int code) { mode_.FaxFinish(code); });
  }
  ~ReceiveModeWindow() override {
    // Qt keeps override cursors on an application-wide stack. Whatever this object pushed and has
    // not yet popped is popped here, or the wait cursor would stay after the mode is gone.
    while (busy_ > 0)
      SetBusyCursor(false);
  }

  ReceiveMode& Mode() { return mode_; }

  // Calls nest: true, true, false leaves busy_ at 1 and the wait cursor showing. A surplus false
  // does nothing, so a cursor pushed by other code is not popped by mistake.
  void SetBusyCursor(bool busy) override {
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      ++busy_;
    } else if (busy_ > 0) {
      QApplication::restoreOverrideCursor();
      --busy_;
    }
  }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  void SetButtons() override { w_.SetButtons(); }
  void ShowStatus(bool visible) override { w_.Status->setVisible(visible); }
  void SetStatusText(const std::string& text) override {
    w_.SetStatusText(QString::fromStdString(text));
  }
  void SetReceiveCaptions(const ReceiveCaptions& c) override {
    const QString caption = QString::fromUtf8(c.Button);
    w_.ReceiveButton->setText(caption);
    w_.ReceiveButton->setAccessibleName(caption);
    w_.ReceiveButton->setToolTip(QString::fromUtf8(c.Hint));
    w_.ReceiveButton->setAccessibleDescription(QString::fromUtf8(c.Hint));
    w_.mnuReceive->setText(QString::fromUtf8(c.Menu));
  }
  void ShowInformation(const std::string& text) override { qv::ShowInformation(text); }
  void ShowInformationLater(const std::string& text) override {
    // Queued on the window, so the caller returns before the box opens and is not held up by it.
    // The lambda keeps its own copy of the text, because the caller's string may be gone by then.
    QMetaObject::invokeMethod(
        &w_, [text] { qv::ShowInformation(text); }, Qt::QueuedConnection);
  }
  void ShowError(const std::string& text) override {
    ShowMessageBox(text, "Quorvelle", kMbOk | kMbIconError);
  }
  // The table stands on the new record before the window is told that the list changed.
  void ShowReceivedRecord(uint32_t recno) override {
    w_.RecTable.Table.GotoRecord(recno);
    w_.RecTableChanged();
  }
  void PostFaxReceived() override { w_.PostFaxReceived(); }

 private:
  TMainScreen& w_;
  ReceiveMode mode_;
  // Declared after mode_, so it is destroyed before the mode.
  FaxEventsOnQt events_;
  // Override cursors pushed here and not yet popped; it does not fall below 0.
  int busy_ = 0;
};

namespace {

// Built at the first call and kept in the window, so the component's handlers are installed once
// and later calls reach the same mode with its state.
ReceiveMode& Receive(TMainScreen& w) {
  if (!w.receiveWindow_)
    w.receiveWindow_ = std::make_shared<ReceiveModeWindow>(w);
  return w.receiveWindow_->Mode();
}

} // namespace

bool ConnectedByReceive(MainCommand c) {
  return c == MainCommand::kReceive;
}

void TMainScreen::ReceiveButtonClick() {
  Receive(*this).ReceiveButtonClick();
}

// True lets the window close. Outside receive mode the answer comes at once, without building the
// receive object just to close.
bool TMainScreen::EndReceiveModeForClose() {
  if (!FReceiveMode)
    return true;
  return Receive(*this).EndForClose();
}

void TMainScreen::QvReceiveFax1FaxAccept(bool& Accept) {
  Receive(*this).FaxAccept(Accept);
}

void TMainScreen::QvReceiveFax1FaxStatus(bool First, bool Last) {
  Receive(*this).FaxStatus(First, Last);
}

void TMainScreen::QvReceiveFax1FaxError(int ErrorCode) {
  Receive(*this).FaxError(ErrorCode);
}

// The mode takes the code as 8 bits: 0 to 255 pass unchanged, larger values would lose their upper
// bits.
void TMainScreen::QvReceiveFax1FaxLog(int Code) {
  Receive(*this).FaxLog(static_cast<uint8_t>(Code));
}

void TMainScreen::UpdateValues() {
  Receive(*this).UpdateValues();
}

// An empty Wav means no sound.
void TMainScreen::WMFaxReceived() {
  // The chosen sound, when it names a file; the player returns at once.
  if (!Settings.Wav.empty())
    PlaySoundFile(Settings.Wav);
}

} // namespace qv
