#pragma once
// The system's default beep, for a command that refuses to run ("no record", "a fax is being
// received"). Tests replace it with SetBeepHook (app/dialogs/SystemBeep.h) to count the beeps.
#include "app/dialogs/SystemBeep.h"

namespace qv {

inline void Beep() {
  SystemBeep();
}

} // namespace qv
