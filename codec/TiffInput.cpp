/*
 * Reads a one-bit TIFF image row by row into raster lines in which a 1 bit is black. Opening
 * parses the header and one directory into the record, checks the values, loads a strip table when
 * there are several strips and seeks to the first row. Each later read decodes the next row,
 * inverts and shifts it as needed, and seeks on when a strip is used up. The record carries the
 * position between calls, so opening must come first.
 */
#include "codec/TiffInput.h"

#include <cstring>
#include <new>

#include "codec/FaxConverter.h"
#include "codec/ImageGeometry.h"
#include "codec/ReaderConverter.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
// Rows wider than this do not fit the converter's 4096-byte raster line.
constexpr uint32_t kMaxTiffWidth = 4096 * 8;

// Indexed by width modulo 8, with the leftmost pixel in bit 7. A width of 1731 leaves 3, so 0xE0
// keeps three pixels of byte 217; remainder 0 means a full byte.
const uint16_t kLastByteMasks[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// Refills the buffer when it is used up. An empty read is an error, so a truncated file stops the
// caller.
int GetByte(TTiffInputRec& rec, uint8_t& b) {
  if (rec.Position >= rec.Buffered) {
    size_t got = 0;
    const int r = rec.File.Read(rec.ReadBuffer.get(), kTiffBufferSize, got);
    if (r != 0)
      return r;
    if (got == 0)
      return errDeviceRead;
    rec.Buffered = static_cast<int32_t>(got);
    rec.Position = 0;
  }
  b = rec.ReadBuffer[static_cast<size_t>(rec.Position++)];
  return 0;
}

// Collects the bytes first, then places them by byte order: 01 02 gives 0x0201 in Intel order and
// 0x0102 otherwise. A failed read leaves value unchanged.
int GetNumber(TTiffInputRec& rec, int bytes, uint32_t& value) {
  uint8_t b[4] = {0, 0, 0, 0};
  for (int i = 0; i < bytes; ++i) {
    const int r = GetByte(rec, b[i]);
    if (r != 0)
      return r;
  }
  value = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = rec.IntelOrder ? 8 * i : 8 * (bytes - 1 - i);
    value |= static_cast<uint32_t>(b[i]) << shift;
  }
  return 0;
}

int Get16(TTiffInputRec& rec, uint16_t& v) {
  uint32_t w = 0;
  const int r = GetNumber(rec, 2, w);
  v = static_cast<uint16_t>(w);
  return r;
}

int Get32(TTiffInputRec& rec, uint32_t& v) {
  return GetNumber(rec, 4, v);
}

// Buffered bytes belong to the old position, so they are dropped and the next GetByte reads from
// the new one.
int SeekTo(TTiffInputRec& rec, int64_t position) {
  rec.Buffered = 0;
  rec.Position = 0;
  return rec.File.Seek(position);
}

// One directory entry: the value is the first SHORT of the value field for SHORT entries, the
// whole field as a LONG otherwise.
int ReadEntry(TTiffInputRec& rec) {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0, field = 0;
  int r = Get16(rec, tag);
  if (r == 0)
    r = Get16(rec, type);
  if (r == 0)
    r = Get32(rec, count);
  uint32_t value = 0;
  if (r == 0 && type == kTypeShort) {
    // Both halves of the four-byte field are consumed although one is used, so that the next entry
    // starts at the right byte.
    uint16_t first = 0, second = 0;
    r = Get16(rec, first);
    if (r == 0)
      r = Get16(rec, second);
    value = first;
  } else if (r == 0) {
    r = Get32(rec, field);
    value = field;
  }
  if (r != 0)
    return r;
  switch (tag) {
  case 255:
    rec.SubfileType = static_cast<uint16_t>(value);
    break;
  case 256:
    if (value > kMaxTiffWidth)
      return errUnsupportedImage;
    rec.Width = static_cast<uint16_t>(value);
    rec.BytesPerRow = static_cast<uint16_t>((rec.Width + 7) / 8);
    rec.LastByteMask = kLastByteMasks[rec.Width % 8];
    break;
  case 257:
    rec.ImageRows = static_cast<uint16_t>(value);
    rec.StripRows = rec.ImageRows;
    break;
  case 258:
    if (value != 1)
      return errUnsupportedImage;
    break;
  case 259:
    if (value != 1 && value != 32773)
      return errUnsupportedImage;
    rec.Compression = static_cast<uint16_t>(value);
    break;
  case 262:
    rec.Photometric = static_cast<uint16_t>(value);
    break;
  case 266:
    rec.FillOrder = static_cast<uint16_t>(value);
    break;
  case 273:
    if (type != kTypeLong) {
      value &= 0xFFFF;
      count &= 0xFFFF;
    }
    // For a single strip this is the offset of the pixel data; for several it is the offset of the
    // array of offsets.
    rec.StripOffsets = static_cast<int32_t>(value);
    rec.StripCount = static_cast<int32_t>(count);
    break;
  case 278:
    rec.RowsPerStrip = static_cast<int32_t>(type == kTypeLong ? value : value & 0xFFFF);
    break;
  case 279:
    rec.StripByteCounts = static_cast<int32_t>(value);
    break;
  default:
    break;
  }
  return 0;
}

// A strip table that the file cannot hold, or more strips than rows, is refused before anything
// is allocated for it.
bool StripTableFits(const TTiffInputRec& rec) {
  if (rec.StripCount <= 0 || rec.StripCount > rec.ImageRows)
    return false;
  if (rec.StripCount == 1)
    return true;
  const int64_t arrayBytes = static_cast<int64_t>(rec.StripCount) * 4;
  const int64_t size = rec.File.Size();
  // Offsets of 2 GiB and more became negative in the int32_t fields and are refused. Twenty strips
  // need 80 bytes, so in a 1000-byte file an array starts at 920 at the latest.
  const auto fits = [&](int32_t at) {
    return at >= 0 && static_cast<int64_t>(static_cast<uint32_t>(at)) + arrayBytes <= size;
  };
  return fits(rec.StripOffsets) && fits(rec.StripByteCounts);
}

// Reads the byte counts, then the offsets, each after its own seek. After an error the loops stop
// reading, and the table is emptied so that no half-filled one remains.
int ReadStripTable(TTiffInputRec& rec) {
  try {
    rec.StripTable.assign(static_cast<size_t>(rec.StripCount), TiffStrip{});
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  int r = SeekTo(rec, static_cast<uint32_t>(rec.StripByteCounts));
  for (auto& s : rec.StripTable) {
    if (r == 0)
      r = Get32(rec, s.ByteCount);
  }
  if (r == 0)
    r = SeekTo(rec, static_cast<uint32_t>(rec.StripOffsets));
  for (auto& s : rec.StripTable) {
    if (r == 0)
      r = Get32(rec, s.Offset);
  }
  if (r != 0)
    rec.StripTable.clear();
  return r;
}

int OpenSteps(TTiffInputRec& rec) {
  uint8_t marker[2] = {0, 0};
  int r = GetByte(rec, marker[0]);
  if (r == 0)
    r = GetByte(rec, marker[1]);
  if (r != 0)
    return r;
  if (marker[0] == 'I' && marker[1] == 'I') {
    rec.IntelOrder = 1;
  } else if (marker[0] == 'M' && marker[1] == 'M') {
    rec.IntelOrder = 0;
  } else {
    return errUnsupportedImage;
  }
  uint32_t directory = 0;
  r = Get16(rec, rec.Version);
  if (r == 0)
    r = Get32(rec, directory);
  if (r == 0 && directory > 0)
    r = SeekTo(rec, directory);
  uint16_t entries = 0;
  if (r == 0)
    r = Get16(rec, entries);
  for (uint16_t i = 0; r == 0 && i < entries; ++i)
    r = ReadEntry(rec);
  if (r != 0)
    return r;
  if (rec.Width == 0 || rec.ImageRows == 0 || rec.StripOffsets == 0)
    return errUnsupportedImage;
  // Has to wait for the whole directory, since the test combines the row count with values from
  // both strip entries.
  if (!StripTableFits(rec))
    return errUnsupportedImage;
  if (rec.StripCount > 1) {
    r = ReadStripTable(rec);
    if (r != 0)
      return r;
  }
  rec.CurrentStrip = 1;
  rec.CurrentRow = 1;
  if (rec.StripCount > 1) {
    rec.StripRows = rec.RowsPerStrip;
    r = SeekTo(rec, rec.StripTable[0].Offset);
  } else {
    r = SeekTo(rec, static_cast<uint32_t>(rec.StripOffsets));
  }
  if (r != 0)
    rec.StripTable.clear();
  return r;
}

// Swaps the nibbles, then the pairs, then neighbouring bits: 0x12 becomes 0x21, 0x84 and finally
// 0x48.
uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A byte of the strip data. Under fill order 2 every stored byte, compressed or not, holds its
// bits in reverse.
int GetDataByte(TTiffInputRec& rec, uint8_t& b) {
  const int r = GetByte(rec, b);
  if (r == 0 && rec.FillOrder == 2)
    b = ReverseBits(b);
  return r;
}

int ReadRow(TTiffInputRec& rec, uint8_t* data, int32_t rasterSize, int32_t centering) {
  const int32_t rowBytes = rec.BytesPerRow;
  int r = 0;
  if (rec.Compression == 32773) {
    // PackBits control bytes pass through GetDataByte too, so their bits are in order before they
    // are interpreted.
    r = UnpackBitsRow(data, rowBytes, rasterSize, [&](uint8_t& b) { return GetDataByte(rec, b); });
  } else {
    for (int32_t i = 0; r == 0 && i < rowBytes; ++i)
      r = GetDataByte(rec, data[i]);
  }
  if (r != 0)
    return r;
  if (rec.Photometric != 0) {
    for (int32_t i = 0; i < rowBytes; ++i)
      data[i] = static_cast<uint8_t>(~data[i]);
    // Inversion turns zero padding behind the last pixel into ones, which would show as black; the
    // mask clears them. This must precede the shift, while the row still ends at rowBytes - 1.
    data[rowBytes - 1] &= static_cast<uint8_t>(rec.LastByteMask);
  }
  ShiftRowRight(data, rowBytes, centering, rasterSize);
  return 0;
}

} // namespace

int TiffOpenImage(TTiffInputRec& rec, const std::string& fileName) {
  // A record used for a second file starts again from the defaults: no tag of the first file
  // may stand in for one the second lacks.
  rec.File.Close();
  // Saved across the reset, so that a second file reuses the allocation.
  std::unique_ptr<uint8_t[]> buffer = std::move(rec.ReadBuffer);
  rec = TTiffInputRec();
  rec.ReadBuffer = std::move(buffer);
  if (!rec.ReadBuffer && (rec.ReadBuffer = TryMakeBuffer(kTiffBufferSize)) == nullptr)
    return errOutOfMemory;
  int r = rec.File.Open(fileName);
  if (r != 0)
    return r;
  r = OpenSteps(rec);
  if (r != 0)
    TiffCloseImage(rec);
  return r;
}

int TiffReadNextRow(TTiffInputRec& rec, uint8_t* data, int32_t rasterSize, int32_t centering,
                    bool& endOfPage) {
  // Rows and strips count from 1. The test precedes the read, so at the end of the page data stays
  // untouched.
  endOfPage = rec.CurrentRow > rec.StripRows && rec.CurrentStrip == rec.StripCount;
  if (endOfPage)
    return 0;
  int r = ReadRow(rec, data, rasterSize, centering);
  ++rec.CurrentRow;
  if (rec.StripCount > 1 && rec.CurrentRow > rec.StripRows && rec.CurrentStrip < rec.StripCount) {
    rec.CurrentRow = 1;
    ++rec.CurrentStrip;
    if (rec.CurrentStrip == rec.StripCount) {
      // The last strip holds what the others leave: 1000 rows in 4 strips of 300 give 1000 - 3 *
      // 300 = 100. The clamp covers a RowsPerStrip that does not match the image.
      const int64_t rest =
          rec.ImageRows - static_cast<int64_t>(rec.StripCount - 1) * rec.RowsPerStrip;
      rec.StripRows = static_cast<int32_t>(rest < 0               ? 0
                                           : rest > rec.ImageRows ? rec.ImageRows
                                                                  : rest);
    } else {
      rec.StripRows = rec.RowsPerStrip;
    }
    const int s = SeekTo(rec, rec.StripTable[static_cast<size_t>(rec.CurrentStrip - 1)].Offset);
    // An error from the row itself takes precedence over one from the seek.
    if (r == 0)
      r = s;
  }
  return r;
}

void TiffCloseImage(TTiffInputRec& rec) {
  rec.File.Close();
  rec.StripTable.clear();
}

namespace {

TTiffInputRec* Rec(TFaxConverterRec* conv) {
  return static_cast<TTiffInputRec*>(conv->InputData);
}

} // namespace

int NewTiffConverter(TFaxConverterRec*& conv) {
  return NewReaderConverter<TTiffInputRec>(conv, ReadTiffLine, OpenTiffFile, CloseTiffFile, "TIF",
                                           [](TTiffInputRec& rec) {
                                             rec.ReadBuffer = TryMakeBuffer(kTiffBufferSize);
                                             return rec.ReadBuffer ? 0 : errOutOfMemory;
                                           });
}

void DisposeTiffConverter(TFaxConverterRec*& conv) {
  DisposeReaderConverter<TTiffInputRec>(conv);
}

int OpenTiffFile(TFaxConverterRec* conv, const std::string& fileName) {
  TTiffInputRec& rec = *Rec(conv);
  const int r = TiffOpenImage(rec, fileName);
  if (r != 0)
    return r;
  // Counted in unpacked bytes, as ReadTiffLine adds them for each row, whatever the compression:
  // 1728 x 1000 pixels give 216 * 1000 = 216000.
  conv->BytesTotal = static_cast<int32_t>(rec.BytesPerRow) * rec.ImageRows;
  ApplyImageGeometry(conv, rec.Width);
  return 0;
}

int ReadTiffLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage,
                 bool& morePages) {
  TTiffInputRec& rec = *Rec(conv);
  // OpenSteps reads one directory per file, so no further page follows.
  morePages = false;
  const int r = TiffReadNextRow(rec, data, kConverterBufferSize, conv->CenterOfs, endOfPage);
  // At the end of the page no row was delivered, so BytesDone and len keep their values.
  if (!endOfPage) {
    conv->BytesDone += rec.BytesPerRow;
    len = rec.BytesPerRow;
  }
  return r;
}

int CloseTiffFile(TFaxConverterRec* conv) {
  TiffCloseImage(*Rec(conv));
  return 0;
}

} // namespace qv
