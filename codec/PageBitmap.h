#pragma once
// Decoding one page of an APF file straight into a monochrome bitmap: the delivered lines are
// collected in a block that grows 1024 rows at a time, trimmed to the width actually used,
// turned into the bitmap and, when scaling factors other than 1:1 are set, resized (keeping
// black).
#include <cstdint>
#include <string>

#include "codec/FaxUnpacker.h"
#include "codec/UnpackedPage.h"

namespace qv {

// 0 with result filled (no bitmap and 0 x 0 for a page that delivered no lines), or an error
// code with result untouched: those of DecodePage and ReadApfPageHeader, -8 when the rows cannot
// be held, -8005 when the bitmap or its scaled copy cannot be made. With invert set every bit is
// inverted, which gives the bitmap's own sense (1 = white) for showing and printing. The record's
// output procedure, scaling and flags are the same afterwards.
int DecodePageToBitmap(TFaxUnpackerRec* unp, const std::string& fileName, int page, bool invert,
                       TUnpackedPage& result);

// The output procedure DecodePageToBitmap installs: flags 1 starts the page, 0 adds a line, 2
// finishes the page.
int BitmapOutputLine(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len,
                     int32_t page);

} // namespace qv
