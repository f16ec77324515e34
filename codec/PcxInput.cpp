/*
 * Reads PCX images, and DCX files that hold several of them, row by row into raster lines where a
 * set bit is black. Opening a file reads a header and sets the width, the row size and BytesLeft,
 * the encoded bytes still to come. Each row then draws on BytesLeft through one read buffer until
 * the page is used up. For DCX, an index of offsets and sizes is built at open, and the line
 * reader moves to the next page whenever one ends. The converter procedures at the bottom connect
 * this to the converter record.
 */
#include "codec/PcxInput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/FaxConverter.h"
#include "codec/ImageGeometry.h"
#include "codec/ReaderConverter.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

// Size in bytes of the raster line. PcxReadNextRow clears this many bytes, so the caller's buffer
// must be at least that large.
constexpr int32_t kRaster = 4096;

// The low byte comes first: 0xBF followed by 0x06 gives 1727.
uint16_t HeaderWord(const TPcxInputRec& rec, int at) {
  return static_cast<uint16_t>(rec.Header[static_cast<size_t>(at)] |
                               (rec.Header[static_cast<size_t>(at) + 1] << 8));
}

int EnsureBuffer(TPcxInputRec& rec) {
  if (!rec.ReadBuffer)
    rec.ReadBuffer = TryMakeBuffer(kPcxBufferSize);
  return rec.ReadBuffer ? 0 : errOutOfMemory;
}

// Having an index also marks the record as DCX for PcxBytesTotal, so the plain PCX path must not
// create one.
int EnsureDcxIndex(TPcxInputRec& rec) {
  if (!rec.DcxIndex)
    rec.DcxIndex = TryMakeUnique<TDcxIndex>();
  return rec.DcxIndex ? 0 : errOutOfMemory;
}

// Decodes one row: every byte is inverted, because a set PCX bit is white and a set raster bit
// black. A run that would carry past the end of the row is cut off there.
int DecodePcxRow(TPcxInputRec& rec, uint8_t* data, int32_t& bytesDone) {
  const int32_t bytesPerLine = rec.BytesPerLine();
  int32_t n = 0;
  // Holds a run length whose value byte has not been read yet, or -1 for none. It lives outside
  // the loop steps, so a run split between two buffer loads still works. Zero can't mean "none",
  // because a count byte of 192 gives a run of length 0 whose value byte must still be consumed.
  int32_t pending = -1;
  while (rec.BytesLeft > 0 && n < bytesPerLine) {
    if (rec.Position >= rec.Buffered) {
      size_t got = 0;
      const int r = rec.File.Read(rec.ReadBuffer.get(), kPcxBufferSize, got);
      if (r != 0)
        return r;
      // Capped at the bytes left for this page, so a DCX page does not run on into the one behind
      // it. A value of 0 stays in the record and tells PcxReadNextRow that the file has ended.
      rec.Buffered =
          static_cast<int32_t>(std::min<size_t>(got, static_cast<size_t>(rec.BytesLeft)));
      rec.Position = 0;
      // The file ended before the data it promised: the page ends here.
      if (rec.Buffered == 0)
        break;
    }
    const uint8_t c = rec.ReadBuffer[static_cast<size_t>(rec.Position++)];
    ++bytesDone;
    if (pending >= 0) {
      const int32_t k = pending;
      if (n + k < kRaster && (rec.Version() > 3 || n + k <= rec.RowBytes)) {
        std::memset(data + n, static_cast<uint8_t>(~c), static_cast<size_t>(k));
      }
      // The run counts towards the row even when it was not written, so the end of the row is
      // still found.
      n += k;
      pending = -1;
    } else if (c >= 192) {
      // The low six bits are the count: 0xC5 announces a run of 5, and a following 0x00 is then
      // stored as five bytes of 0xFF, which is black.
      pending = c & 63;
    } else {
      if (n < kRaster)
        data[n] = static_cast<uint8_t>(~c);
      ++n;
    }
    // Counts encoded bytes, not decoded ones: a run costs two however long it is.
    --rec.BytesLeft;
  }
  return 0;
}

// Bits and bytes after the image's last pixel carry no image: they stay white.
void ClearAfterWidth(const TPcxInputRec& rec, uint8_t* data) {
  // Rows in the file may be padded beyond the image width, and padding of zeros would turn black
  // through the inversion.
  const int32_t end =
      std::min<int32_t>(std::max<int32_t>(rec.BytesPerLine(), rec.RowBytes), kRaster);
  if (rec.RowBytes < end)
    std::memset(data + rec.RowBytes, 0, static_cast<size_t>(end - rec.RowBytes));
  // A width of 20 takes 3 bytes with 4 pixels in the last. 0xFF00 >> 4 leaves 0xF0 in the low
  // byte, which keeps those 4 and clears the rest.
  if (rec.Width % 8 != 0)
    data[rec.RowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (rec.Width % 8));
}

} // namespace

int PcxReadHeader(TPcxInputRec& rec, int32_t pageWidth) {
  int r = rec.File.ReadExact(rec.Header.data(), kPcxHeaderSize);
  if (r != 0)
    return r;
  const int32_t xMin = HeaderWord(rec, 4), xMax = HeaderWord(rec, 8);
  if (rec.Header[0] != 10 || rec.Header[2] != 1 || rec.Header[3] != 1 || xMax - xMin > pageWidth) {
    return errUnsupportedImage;
  }
  // An empty or reversed width, or rows of no bytes, would give rows without data forever.
  if (xMax < xMin || rec.BytesPerLine() == 0)
    return errUnsupportedImage;
  // Both edges belong to the image: 0 and 1727 give 1728 pixels, or 216 bytes.
  rec.Width = static_cast<uint16_t>(xMax - xMin + 1);
  rec.RowBytes = (rec.Width + 7) / 8;
  // A position beyond the buffered count makes the first row load data from right behind the
  // header. Buffered must not be 0 here, because that means the file has ended.
  rec.Buffered = 1;
  rec.Position = 65535;
  return 0;
}

// The buffer is obtained before the file is opened, so running out of memory leaves no file to
// close.
int PcxOpenFile(TPcxInputRec& rec, const std::string& fileName, int32_t pageWidth) {
  int r = EnsureBuffer(rec);
  if (r == 0)
    r = rec.File.Open(fileName);
  if (r != 0)
    return r;
  r = PcxReadHeader(rec, pageWidth);
  if (r != 0) {
    rec.File.Close();
    return r;
  }
  rec.BytesLeft =
      static_cast<int32_t>(std::min<int64_t>(rec.File.Size() - kPcxHeaderSize, INT32_MAX));
  return 0;
}

int DcxGotoPage(TPcxInputRec& rec, int32_t page, int32_t pageWidth) {
  const TDcxIndex& index = *rec.DcxIndex;
  // Pages count from 1. Page 0 wraps to a huge index and fails the range test like a page that is
  // too high.
  const size_t i = static_cast<size_t>(page - 1);
  int r = i < index.Offsets.size() ? rec.File.Seek(index.Offsets[i]) : errUnsupportedImage;
  if (r == 0)
    r = PcxReadHeader(rec, pageWidth);
  if (r != 0)
    return r;
  // May be zero or negative for a page smaller than its header; PcxReadNextRow then ends that page
  // at once.
  rec.BytesLeft = index.Sizes[i] - kPcxHeaderSize;
  return 0;
}

int DcxOpenFile(TPcxInputRec& rec, const std::string& fileName, int32_t pageWidth) {
  int r = EnsureDcxIndex(rec);
  if (r == 0)
    r = EnsureBuffer(rec);
  if (r == 0)
    r = rec.File.Open(fileName);
  if (r != 0)
    return r;
  TDcxIndex& index = *rec.DcxIndex;
  // The record may have served another file before, whose page count and sizes must not remain.
  index = TDcxIndex();
  // Zeros stand in for whatever a short file does not supply, and a zero offset ends the page
  // list.
  uint8_t table[4 + 4 * kDcxMaxPages] = {};
  size_t got = 0;
  r = rec.File.Read(table, sizeof table, got);
  if (r != 0) {
    rec.File.Close();
    return r;
  }
  // The bytes are combined unsigned, since shifting a high top byte as a signed int could
  // overflow.
  auto word = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(table[at]) |
                                (static_cast<uint32_t>(table[at + 1]) << 8) |
                                (static_cast<uint32_t>(table[at + 2]) << 16) |
                                (static_cast<uint32_t>(table[at + 3]) << 24));
  };
  index.Signature = word(0);
  for (int32_t p = 0; p < kDcxMaxPages; ++p)
    index.Offsets[static_cast<size_t>(p)] = word(4 + 4 * static_cast<size_t>(p));
  if (index.Signature != kDcxSignature) {
    rec.File.Close();
    return errUnsupportedImage;
  }
  while (index.PageCount < kDcxMaxPages && index.Offsets[static_cast<size_t>(index.PageCount)] != 0)
    ++index.PageCount;
  // A page reaches from its offset to the next greater one; the last to the end of the file.
  std::vector<int64_t> sorted(index.Offsets.begin(), index.Offsets.begin() + index.PageCount);
  std::sort(sorted.begin(), sorted.end());
  const int64_t fileSize = rec.File.Size();
  for (int32_t p = 0; p < index.PageCount; ++p) {
    const int64_t at = index.Offsets[static_cast<size_t>(p)];
    // Pages need not be stored in order. Offsets 1000, 5000 and 3000 in a file of 9000 bytes give
    // sizes 2000, 4000 and 2000. Pages that share an offset get the same size.
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), at);
    const int64_t size = (next == sorted.end() ? fileSize : *next) - at;
    // Limited to half the range, so taking off the header size later can't overflow.
    index.Sizes[static_cast<size_t>(p)] =
        static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN / 2, INT32_MAX / 2));
  }
  r = DcxGotoPage(rec, 1, pageWidth);
  if (r != 0)
    rec.File.Close();
  return r;
}

// For PCX this is the full amount only before the first row is read, so it must be called right
// after opening. Headers are left out because the progress count covers row data only.
int32_t PcxBytesTotal(const TPcxInputRec& rec) {
  if (!rec.DcxIndex)
    return rec.BytesLeft;
  int64_t total = 0;
  for (int32_t p = 0; p < rec.DcxIndex->PageCount; ++p)
    total += rec.DcxIndex->Sizes[static_cast<size_t>(p)] - kPcxHeaderSize;
  return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

int PcxReadNextRow(TPcxInputRec& rec, uint8_t* data, int32_t centering, bool& endOfPage,
                   int32_t& bytesDone) {
  // A page whose size is used up, or shorter than its header, ends; so does a file that ended.
  endOfPage = rec.BytesLeft <= 0 || rec.Buffered == 0;
  if (endOfPage)
    return 0;
  std::memset(data, 0, kRaster);
  // Comparing with this value later shows whether the row consumed anything. A row cut short by
  // the end of the file is still delivered, and the next call ends the page.
  const int32_t before = rec.BytesLeft;
  const int r = DecodePcxRow(rec, data, bytesDone);
  if (r != 0)
    return r;
  // The file ended before this row brought a byte: no row, the page ends.
  if (rec.BytesLeft == before && rec.Buffered == 0) {
    endOfPage = true;
    return 0;
  }
  // Clearing works with unshifted positions, so it has to come before the centring.
  ClearAfterWidth(rec, data);
  ShiftRowRight(data, rec.RowBytes, centering, kRaster);
  return 0;
}

void PcxCloseFile(TPcxInputRec& rec) {
  rec.File.Close();
}

namespace {

TPcxInputRec* Rec(TFaxConverterRec* conv) {
  return static_cast<TPcxInputRec*>(conv->InputData);
}

int NewImageConverter(TFaxConverterRec*& conv, bool dcx) {
  if (dcx) {
    return NewReaderConverter<TPcxInputRec>(conv, ReadDcxLine, OpenDcxFile, CloseDcxFile, "DCX",
                                            [](TPcxInputRec& rec) {
                                              // Both allocations are made when the converter is
                                              // created, and the first failure is the one
                                              // reported.
                                              const int r = EnsureBuffer(rec);
                                              return r != 0 ? r : EnsureDcxIndex(rec);
                                            });
  }
  return NewReaderConverter<TPcxInputRec>(conv, ReadPcxLine, OpenPcxFile, ClosePcxFile, "PCX",
                                          EnsureBuffer);
}

void DisposeImageConverter(TFaxConverterRec*& conv) {
  DisposeReaderConverter<TPcxInputRec>(conv);
}

} // namespace

int NewPcxConverter(TFaxConverterRec*& conv) {
  return NewImageConverter(conv, false);
}
int NewDcxConverter(TFaxConverterRec*& conv) {
  return NewImageConverter(conv, true);
}
void DisposePcxConverter(TFaxConverterRec*& conv) {
  DisposeImageConverter(conv);
}
void DisposeDcxConverter(TFaxConverterRec*& conv) {
  DisposeImageConverter(conv);
}

int OpenPcxFile(TFaxConverterRec* conv, const std::string& fileName) {
  TPcxInputRec& rec = *Rec(conv);
  const int r = PcxOpenFile(rec, fileName, conv->PageWidth);
  if (r != 0)
    return r;
  // Needs the width just read from the header, so it can't come before the open.
  ApplyImageGeometry(conv, rec.Width);
  conv->BytesTotal = PcxBytesTotal(rec);
  return 0;
}

int ReadPcxLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  TPcxInputRec& rec = *Rec(conv);
  morePages = false;
  const int r = PcxReadNextRow(rec, data, conv->CenterOfs, endOfPage, conv->BytesDone);
  // At the end of a page or on an error the caller's len keeps its old value.
  if (r == 0 && !endOfPage)
    len = rec.BytesPerLine();
  return r;
}

int ClosePcxFile(TFaxConverterRec* conv) {
  PcxCloseFile(*Rec(conv));
  return 0;
}

int OpenDcxFile(TFaxConverterRec* conv, const std::string& fileName) {
  TPcxInputRec& rec = *Rec(conv);
  const int r = DcxOpenFile(rec, fileName, conv->PageWidth);
  if (r != 0)
    return r;
  ApplyImageGeometry(conv, rec.Width);
  conv->BytesTotal = PcxBytesTotal(rec);
  return 0;
}

int ReadDcxLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  TPcxInputRec& rec = *Rec(conv);
  int r = ReadPcxLine(conv, data, len, endOfPage, morePages);
  if (r != 0 || !endOfPage)
    return r;
  // Each page brings its own header, and so its own width and placing.
  morePages = rec.DcxIndex->PageCount > conv->CurrPage;
  if (morePages) {
    r = DcxGotoPage(rec, conv->CurrPage + 1, conv->PageWidth);
    if (r == 0)
      ApplyImageGeometry(conv, rec.Width);
  }
  return r;
}

// The page index stays in the record and is reset by the next DcxOpenFile.
int CloseDcxFile(TFaxConverterRec* conv) {
  return ClosePcxFile(conv);
}

} // namespace qv
