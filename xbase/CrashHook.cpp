/*
 * Keeps one process-wide hook and calls it with each point's name if set.
 */
#include "xbase/CrashHook.h"

namespace qv {

namespace {
CrashHook& Hook() {
  static CrashHook hook;
  return hook;
}
} // namespace

void SetCrashHook(CrashHook hook) {
  Hook() = std::move(hook);
}

void CrashPoint(const char* point) {
  if (Hook())
    Hook()(point);
}

} // namespace qv
