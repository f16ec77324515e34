/*
 * Carries audio both ways between the modem's terminal and the far machine, counting line time in
 * blocks rather than by a clock.
 */
#include "LineCall.h"

#include <algorithm>
#include <iterator>

namespace qv::class2modem {

int64_t RunLine(ModemTerminal& modem, softmodem::RemoteFax& far, const std::function<bool()>& stop,
                int64_t limitMs) {
  int16_t modemOut[kLineBlockSamples] = {};
  int16_t farOut[kLineBlockSamples] = {};
  int16_t heardByModem[kLineBlockSamples];
  int16_t heardByFar[kLineBlockSamples];
  int64_t ms = 0;
  while (ms < limitMs && !(modem.Done() && far.Done())) {
    // Both inputs are taken before either side runs, so each hears the other one block late,
    // starting with silence.
    std::copy(std::begin(farOut), std::end(farOut), heardByModem);
    std::copy(std::begin(modemOut), std::end(modemOut), heardByFar);
    modem.Exchange(heardByModem, modemOut, kLineBlockSamples);
    far.Exchange(heardByFar, farOut, kLineBlockSamples);
    ms += kLineBlockMs;
    if (stop && stop()) {
      break;
    }
  }
  return ms;
}

} // namespace qv::class2modem
