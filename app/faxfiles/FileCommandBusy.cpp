/*
 * Keeps a flag that one command holds for its lifetime and a list of work that must wait for it.
 * RunAfterFileCommand runs work or adds it to the list, and the holder's destructor empties the
 * list into the event loop.
 */
#include "app/faxfiles/FileCommandBusy.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>
#include <vector>

namespace qv {

namespace {

bool gRunning = false;
std::vector<std::function<void()>> gPutOff;

} // namespace

FileCommandBusy::FileCommandBusy() {
  // entered_ stays false, so this object's destructor does not clear the flag of the command still
  // running.
  if (gRunning)
    return;
  gRunning = true;
  entered_ = true;
}

FileCommandBusy::~FileCommandBusy() {
  if (!entered_)
    return;
  gRunning = false;
  // The list is emptied before the loop, so work put off again goes into a fresh list, not the one
  // being walked.
  std::vector<std::function<void()>> work = std::exchange(gPutOff, {});
  QCoreApplication* app = QCoreApplication::instance();
  for (auto& w : work) {
    // Without an application there is no event loop to post to, so the work runs here.
    if (app == nullptr) {
      RunAfterFileCommand(std::move(w));
      continue;
    }
    // Queued rather than run here: the command's handler is still on the stack.
    QMetaObject::invokeMethod(
        app, [w = std::move(w)]() mutable { RunAfterFileCommand(w); }, Qt::QueuedConnection);
  }
}

bool FileCommandRunning() {
  return gRunning;
}

void RunAfterFileCommand(std::function<void()> work) {
  // Calling an empty function would throw.
  if (!work)
    return;
  if (gRunning) {
    gPutOff.push_back(std::move(work));
    return;
  }
  work();
}

} // namespace qv
