#pragma once
// When the printer-driver intake may run. Every activation of the main window asks for it, but
// it must not add records under a command that prepares fax files (FileCommandBusy.h) or under a
// long operation that lets messages run from inside (YieldHook.h): it then waits until that has
// ended and runs once, however many activations came meanwhile.
//
//   IntakeSchedule intake([this] { TakeInPrinterFiles(); });
//   void FormActivate() { intake.Request(); }
//
// User-interface thread only; needs a Qt application for the waiting case.
#include <functional>
#include <memory>

namespace qv {

class IntakeSchedule {
 public:
  explicit IntakeSchedule(std::function<void()> intake);
  ~IntakeSchedule();
  IntakeSchedule(const IntakeSchedule&) = delete;
  IntakeSchedule& operator=(const IntakeSchedule&) = delete;

  // Runs the intake now when nothing holds it back, else once later.
  void Request();
  // True while a run waits.
  bool Pending() const { return *pending_; }

 private:
  std::function<void()> intake_;
  // Shared with the waiting call, which does nothing once this object has gone.
  std::shared_ptr<bool> pending_;
};

// True when the intake may run now.
bool IntakeMayRun();

} // namespace qv
