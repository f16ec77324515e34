#pragma once
// The system's default beep, with which a command refuses what it cannot do. Tests count beeps
// through SetBeepHook instead of sounding them.
#include <functional>

namespace qv {

void SystemBeep();
// Replaces the beep until reset with an empty hook.
void SetBeepHook(std::function<void()> hook);

} // namespace qv
