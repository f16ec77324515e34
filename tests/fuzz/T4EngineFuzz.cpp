// Differential fuzzing of the T.4 decoding engine: its table-driven decoding, fed in blocks of
// the sizes the first byte picks, must give exactly the events of the bit-by-bit model, with the
// byte steps on, off (the fast loop for run codes) or switched from line to line.
#include <cstdlib>
#include <vector>

#include "tests/codec/T4ReferenceModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const qvdec::StepPolicy steps = (data[0] & 0x40) != 0 ? qvdec::StepsEveryThirdLine()
                                                        : qvdec::StepsAlways((data[0] & 0x80) != 0);
  const std::vector<size_t> blocks = {1 + static_cast<size_t>(data[0] & 0x3F),
                                      1 + static_cast<size_t>(data[1])};
  const std::vector<uint8_t> bytes(data + 2, data + size);
  qvdec::ReferenceDecoder ref;
  const auto expected = ref.Run(bytes, steps);
  const qvdec::EngineRun got = qvdec::RunEngine(bytes, steps, blocks);
  if (got.events != expected || got.badCodes != ref.badCodes || !got.guardIntact)
    std::abort();
  return 0;
}
