#pragma once
// A fax component's events on the program's Qt event loop.
//
//   TQvSendFax fax;
//   FaxEventsOnQt events(fax);   // declared after the component, so that it goes first
//   InstallQtFaxPumpHook();       // once, on the UI thread
//
// Every message the engine queues for the component (from the port's dispatcher thread) posts a
// queued call to the application that drains the component's channel on the UI thread, so the
// events run there between other Qt events. A call still queued when this object has gone does
// nothing. The pump hook lets the engine's synchronous modem exchanges on the UI thread (a
// session's initialisation, the class query) run Qt events while they wait, so that windows
// repaint and a Cancel click is taken.
#include <memory>

namespace qv {

class TQvCustomAbstractFax;

class FaxEventsOnQt {
 public:
  explicit FaxEventsOnQt(TQvCustomAbstractFax& fax);
  ~FaxEventsOnQt();
  FaxEventsOnQt(const FaxEventsOnQt&) = delete;
  FaxEventsOnQt& operator=(const FaxEventsOnQt&) = delete;

 private:
  TQvCustomAbstractFax& fax_;
  std::shared_ptr<TQvCustomAbstractFax*> alive_; // what a queued call finds, while this lives
};

void InstallQtFaxPumpHook();

} // namespace qv
