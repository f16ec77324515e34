#pragma once
// Shared by the decoder fuzz targets: an output procedure that checks what the decoder delivers,
// and one pass of a page through the line path and the bitmap path.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/FaxUnpacker.h"
#include "codec/PageBitmap.h"
#include "platform/YieldHook.h"

namespace fuzzdec {

// Lines are 0 (blank), 108, 128, 216 or 256 bytes; flags 0, 1 or 2.
inline int CheckLine(qv::TFaxUnpackerRec*, uint16_t flags, uint8_t* data, int32_t len, int32_t) {
  if (flags > 2 || data == nullptr)
    std::abort();
  if (flags == 0 && len != 0 && len != 108 && len != 128 && len != 216 && len != 256)
    std::abort();
  volatile uint8_t sink = 0;
  for (int32_t i = 0; i < len; ++i)
    sink = static_cast<uint8_t>(sink ^ data[i]);
  return 0;
}

// What one decode delivered, its lines folded into one number.
struct LineLog {
  uint64_t hash = 1469598103934665603ull;
  void Add(uint64_t v) { hash = (hash ^ v) * 1099511628211ull; }
};

inline int LogLine(qv::TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len,
                   int32_t page) {
  CheckLine(unp, flags, data, len, page);
  auto* log = static_cast<LineLog*>(unp->Owner);
  log->Add(flags);
  log->Add(static_cast<uint64_t>(len));
  for (int32_t i = 0; i < len; ++i)
    log->Add(data[i]);
  return 0;
}

inline void CheckStatus(qv::TFaxUnpackerRec*, const std::string&, int32_t, int32_t done,
                        int32_t total) {
  if (done > total && total >= 0)
    std::abort();
}

// Decodes the page as lines and as a bitmap under the settings of one byte: double height,
// invert, blank-line compression, scaling. The lines are decoded three ways, which must deliver
// the same: quiet (line records decoded together, the engine in its fast loop), with yields
// due every 16 lines (the engine switched between its loops), and with a status procedure
// (records one by one, a step after every byte).
inline void DecodeBothWays(const std::string& file, int page, uint8_t settings) {
  qv::TFaxUnpackerRec* unp = nullptr;
  LineLog quiet, yielding, stepped;
  if (qv::NewUnpacker(unp, &quiet, LogLine) != 0)
    return;
  qv::ClearUnpackerFlags(unp, 0xFFFF);
  if (settings & 0x01)
    qv::SetUnpackerFlags(unp, qv::ufDoubleHeight);
  unp->Invert = (settings & 0x02) ? 1 : 0;
  if (settings & 0x04)
    qv::SetWhitespaceCompression(unp, 4, 2);
  unp->CurrPage = page;
  const int quietResult = qv::DecodePage(unp, file, page);
  unp->Owner = &yielding;
  qv::SetUnpackerFlags(unp, qv::ufYield);
  const qv::YieldHook oldHook = qv::SetYieldHook([] { return false; });
  const int yieldingResult = qv::DecodePage(unp, file, page);
  unp->Owner = &stepped;
  qv::SetUnpackerStatusProc(unp, CheckStatus);
  const int steppedResult = qv::DecodePage(unp, file, page);
  qv::SetYieldHook(oldHook);
  if (quietResult != steppedResult || quiet.hash != stepped.hash ||
      yieldingResult != steppedResult || yielding.hash != stepped.hash)
    std::abort();
  qv::ClearUnpackerFlags(unp, qv::ufYield);
  qv::SetUnpackerStatusProc(unp, nullptr);
  unp->OutputLine = CheckLine;
  unp->Owner = nullptr;
  unp->Invert = 0;
  static const int32_t kScales[4][4] = {{1, 1, 1, 1}, {1, 2, 1, 2}, {3, 7, 2, 1}, {1, 1, 1, 3}};
  const auto& s = kScales[(settings >> 3) & 3];
  qv::SetUnpackerScaling(unp, s[0], s[1], s[2], s[3]);
  qv::TUnpackedPage result;
  if (qv::DecodePageToBitmap(unp, file, page, (settings & 0x20) != 0, result) == 0 &&
      result.Bitmap) {
    if (result.Bitmap->Width() != result.Width || result.Bitmap->Height() != result.Height)
      std::abort();
  }
  qv::DisposeUnpacker(unp);
}

} // namespace fuzzdec
