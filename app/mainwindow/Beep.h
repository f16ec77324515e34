#pragma once
// The system's default beep, for a command that refuses to run ("no record", "a fax is being
// received"). Tests replace it with SetBeepHook to count the beeps.
#include <functional>

namespace qv {

void Beep();
// Replaces the beep until reset with an empty hook.
void SetBeepHook(std::function<void()> hook);

} // namespace qv
