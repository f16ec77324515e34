#pragma once
// Runs the modem's fax terminal and the far fax machine against each other over audio, in 20 ms
// blocks of 160 samples, as fast as the processor goes: spandsp reads no clock, so a call runs
// the same way every time.
#include <cstdint>
#include <functional>

#include "ModemTerminal.h"
#include "RemoteFax.h"

namespace qv::class2modem {

constexpr int kLineBlockSamples = 160;
constexpr int64_t kLineBlockMs = 20;

// Runs until `stop` (checked after every block) says so, both machines are done, or `limitMs`
// of line time have passed. Returns the line time run, in milliseconds.
int64_t RunLine(ModemTerminal& modem, softmodem::RemoteFax& far, const std::function<bool()>& stop,
                int64_t limitMs);

} // namespace qv::class2modem
