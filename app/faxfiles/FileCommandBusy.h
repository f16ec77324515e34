#pragma once
// One command at a time among those that prepare working fax files (Send, View). Their
// re-rendering lets Qt events run, so without this a second Send or View could start on top of
// the first, and the printer-driver intake could add records while the command still reads the
// current one.
//
//   void TMainScreen::SendButtonClick() {
//     FileCommandBusy busy;
//     if (!busy.Entered()) { QApplication::beep(); return; }
//     ...                                      // the whole command, its dialog included
//   }                                          // work put off meanwhile is queued from here
//
//   RunAfterFileCommand([this] { TakeInPrinterFiles(); });   // now, or after the command
//
// User-interface thread only.
#include <functional>

namespace qv {

class FileCommandBusy {
 public:
  // Enters when no such command runs.
  FileCommandBusy();
  // Leaves; work put off meanwhile is posted to the event loop, to run once this handler is
  // done (and put off again should another command have started by then).
  ~FileCommandBusy();
  FileCommandBusy(const FileCommandBusy&) = delete;
  FileCommandBusy& operator=(const FileCommandBusy&) = delete;

  // False when another command was running: this one must not go on.
  bool Entered() const { return entered_; }

 private:
  bool entered_ = false;
};

// True while a file-preparing command runs.
bool FileCommandRunning();

// Runs work at once when no file-preparing command runs, else after that command has ended.
void RunAfterFileCommand(std::function<void()> work);

} // namespace qv
