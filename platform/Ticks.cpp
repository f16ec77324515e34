#include "platform/Ticks.h"
// The conversions are constexpr; this unit keeps the folder a library of its own.
