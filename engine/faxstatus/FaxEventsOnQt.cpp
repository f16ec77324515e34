#include "engine/faxstatus/FaxEventsOnQt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "engine/components/FaxComponent.h"
#include "platform/MessageChannel.h"

namespace qv {

FaxEventsOnQt::FaxEventsOnQt(TQvCustomAbstractFax& fax)
    : fax_(fax), alive_(std::make_shared<TQvCustomAbstractFax*>(&fax)) {
  // The waker runs on the sending thread: it touches nothing but the application object and a
  // weak reference, which the queued call checks on the UI thread.
  std::weak_ptr<TQvCustomAbstractFax*> weak = alive_;
  fax.Channel().SetWaker([weak] {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
      return;
    QMetaObject::invokeMethod(
        app,
        [weak] {
          if (const auto alive = weak.lock())
            (*alive)->Channel().DispatchAll();
        },
        Qt::QueuedConnection);
  });
  // Messages queued before the waker was there.
  if (fax.Channel().Pending() > 0)
    fax.Channel().DispatchAll();
}

FaxEventsOnQt::~FaxEventsOnQt() {
  fax_.Channel().SetWaker(nullptr);
  alive_.reset();
}

void InstallQtFaxPumpHook() {
  SetThreadPumpHook([] {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 1u;
  });
}

} // namespace qv
