/*
 * Runs the intake at once or leaves a single retry waiting, which pending_ marks. The retry clears
 * that flag and goes through Request again, so a hold that still lasts queues another retry.
 */
#include "app/intake/IntakeSchedule.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/faxfiles/FileCommandBusy.h"
#include "platform/YieldHook.h"

namespace qv {

namespace {

// How soon a run held back by a long operation looks again.
constexpr int kRetryMs = 100;

} // namespace

bool IntakeMayRun() {
  return !FileCommandRunning() && YieldDepth() == 0;
}

IntakeSchedule::IntakeSchedule(std::function<void()> intake)
    : intake_(std::move(intake)), pending_(std::make_shared<bool>(false)) {}

IntakeSchedule::~IntakeSchedule() {
  *pending_ = false;
}

void IntakeSchedule::Request() {
  if (*pending_)
    return;
  if (IntakeMayRun()) {
    intake_();
    return;
  }
  *pending_ = true;
  // A weak reference keeps the waiting call from prolonging the flag's life; a failed lock means
  // that this must not be used.
  std::weak_ptr<bool> alive = pending_;
  auto again = [this, alive] {
    const std::shared_ptr<bool> pending = alive.lock();
    if (!pending || !*pending)
      return;
    *pending = false;
    Request();
  };
  if (FileCommandRunning())
    RunAfterFileCommand(again);
  else if (QCoreApplication::instance() != nullptr)
    QTimer::singleShot(kRetryMs, QCoreApplication::instance(), again);
  else
    *pending_ = false;
}

} // namespace qv
