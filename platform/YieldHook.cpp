#include "platform/YieldHook.h"

#include <utility>

#include "platform/ErrorCodes.h"

namespace qv {

namespace {

int gDepth = 0;

YieldHook& CurrentHook() {
  static YieldHook hook;
  return hook;
}

} // namespace

YieldHook SetYieldHook(YieldHook hook) {
  return std::exchange(CurrentHook(), std::move(hook));
}

bool HasYieldHook() {
  return static_cast<bool>(CurrentHook());
}

int YieldMessage() {
  // A copy, so that a hook that replaces itself while running stays alive until it returns.
  const YieldHook hook = CurrentHook();
  if (!hook)
    return 0;
  struct Depth {
    Depth() { ++gDepth; }
    ~Depth() { --gDepth; }
  } depth;
  return hook() ? errGotQuitMsg : 0;
}

int YieldDepth() {
  return gDepth;
}

} // namespace qv
