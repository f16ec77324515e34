// Fuzzes the bitmap reader: any width, height and row stride over any bytes.
#include "codec/BitmapInput.h"
#include "tests/fuzz/FuzzInputFile.h"

// Byte 0 holds the converter settings and bytes 1 to 6 the bitmap's shape; the pixels start at
// byte 7, and their number need not match that shape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7)
    return 0;
  // The offset of 8 brings in negative values: bytes 04 00 give -4, and the range is -8 to 65527.
  // Height has 12 bits and stays within 0 to 4095.
  const int32_t width = (data[1] | (data[2] << 8)) - 8;
  const int32_t height = data[3] | ((data[4] & 0x0F) << 8);
  const int32_t stride = (data[5] | (data[6] << 8)) - 8;
  const qv::MonoBitmap bitmap(width, height, stride, std::vector<uint8_t>(data + 7, data + size));
  qv::TFaxConverterRec* conv = nullptr;
  if (qv::NewBitmapConverter(conv) != 0)
    return 0;
  qv::ClearConverterOptions(conv, 0xFFFF);
  qv::SetConverterOptions(conv, data[0] & 0x07);
  qv::SetConverterResolution(conv, (data[0] & 0x08) != 0);
  qv::SetConverterWidth(conv, (data[0] & 0x10) ? 2 : 1);
  qv::SetConverterMargins(conv, (data[0] & 0x20) ? 50 : 0, 0);
  const int bits = (data[0] & 0x40) ? 24 : 1;
  // The handle points at the local bitmap, which must outlive the conversion. A refused bitmap
  // skips only the conversion, so the converter is still disposed.
  if (qv::SetConverterBitmap(conv, qv::BitmapHandle{&bitmap, bits}) == 0)
    qv::ConvertDocument(conv, "", fuzzimg::DiscardLine);
  qv::DisposeBitmapConverter(conv);
  return 0;
}
