#pragma once
// While it lives, the modem waits of the calling (user-interface) thread run the Qt event loop
// without user input: the windows repaint and the fax components' messages are delivered, but
// a click or a key waits until the modem work is over, so that it cannot start a second probe
// on a port that is open.
//
//   { InputFreeWaits waits;  port.WaitForText("OK", 18, /*pump=*/true, true); }
//
// The hook it replaces (the program's own) is put back when it goes.
#include <cstdint>
#include <functional>

namespace qv {

class InputFreeWaits {
 public:
  InputFreeWaits();
  ~InputFreeWaits();
  InputFreeWaits(const InputFreeWaits&) = delete;
  InputFreeWaits& operator=(const InputFreeWaits&) = delete;

  // One round of the event loop without user input; what the modem forms run between steps.
  static void Pump();

 private:
  std::function<uint32_t()> previous_;
};

} // namespace qv
