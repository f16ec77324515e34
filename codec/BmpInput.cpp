#include "codec/BmpInput.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "codec/FaxConverter.h"
#include "codec/ImageGeometry.h"
#include "codec/ReaderConverter.h"
#include "codec/TemporaryInputCopy.h"
#include "platform/BmpLoader.h"
#include "platform/ErrorCodes.h"
#include "platform/FileIo.h"
#include "platform/YieldHook.h"

namespace qv {

namespace {

// The headers are kept as raw little-endian bytes, and building the value byte by byte works on
// any host order and alignment. The shifts are done unsigned because a top byte of 0x80 or more
// would not fit a signed shift by 24.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// True when the reader's own rule reads the file right: one bit per pixel, uncompressed, rows
// bottom-up with the pixel data ending the file, colour 0 black and colour 1 white. Other
// monochrome files go through the dithering too, which copies black and white exactly.
bool ReadableAsItIs(const BmpImage& image) {
  // The reader starts at the end of the file, so a top-down image would come out upside down. It
  // also takes its fields at the offsets of the 40-byte info header, which a shorter header does
  // not follow.
  if (!IsMonochromeBmp(image) || image.topDown || image.infoSize < 40)
    return false;
  if (image.palette.size() != 2 || image.palette[0] != 0x000000 || image.palette[1] != 0xFFFFFF)
    return false;
  // Rows are padded to 32 bits: a width of 100 gives (100 + 31) / 32 = 4 words, or 16 bytes. The
  // file size must match exactly because the reader finds the top row by counting back from the
  // end, and trailing bytes would shift each row.
  const uint64_t stride = ((static_cast<uint64_t>(image.width) + 31) / 32) * 4;
  return image.dataOffset + stride * static_cast<uint64_t>(image.height) == image.fileSize;
}

std::string FullPath(const std::string& name) {
  if (!name.empty() && name[0] == '/')
    return name;
  // With a null buffer getcwd allocates the result itself, hence the free below.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr)
    return name;
  std::string full = std::string(cwd) + "/" + name;
  std::free(cwd);
  return full;
}

// Writes the monochrome copy under a fresh name in the current folder; empty on failure, and
// then no file is left behind.
std::string WriteTemporaryCopy(const MonoBmpWriter& mono) {
  char name[] = "~DITXXXXXX";
  // mkstemp fills in the six X in place, so the name has to be a writable array.
  const int fd = ::mkstemp(name);
  if (fd < 0)
    return {};
  const bool written = mono.WriteTo(fd);
  // Closed before the result is judged, so the descriptor is released after a failed write too. A
  // failing close counts as a failed write.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(name);
    return {};
  }
  return FullPath(name);
}

TBmpInputRec* Rec(TFaxConverterRec* conv) {
  return static_cast<TBmpInputRec*>(conv->InputData);
}

} // namespace

int32_t DitherBits(int32_t a, int32_t b, int32_t n) {
  int32_t r = 0;
  for (int32_t i = 0; i < n; ++i) {
    r = (((a & 1) ^ (b & 1)) << 1) | (r << 1) | (b & 1);
    a >>= 1;
    b >>= 1;
  }
  return r;
}

TDitherMatrix::TDitherMatrix() {
  for (int32_t i = 0; i < 16; ++i)
    for (int32_t j = 0; j < 16; ++j)
      m_[static_cast<size_t>(i)][static_cast<size_t>(j)] = 4 * DitherBits(i, j, 4);
}

std::string DitherBitmapFile(const std::string& fileName) {
  BmpImage image;
  if (LoadBmpFile(fileName, image) != BmpLoadResult::Ok)
    return fileName;
  if (ReadableAsItIs(image))
    return fileName;
  std::string copy;
  try {
    MonoBmpWriter mono(image.width, image.height);
    const TDitherMatrix matrix;
    YieldMessage();
    for (int32_t x = 0; x < image.width; ++x) {
      for (int32_t y = 0; y < image.height; ++y) {
        const uint32_t c = image.Pixel(x, y);
        const int32_t average =
            static_cast<int32_t>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
        // The matrix repeats every 16 pixels both ways, since At masks its indices. The comparison
        // is strict: black, with average 0, exceeds no threshold, while white at 255 exceeds them
        // all.
        mono.SetWhite(x, y, average > matrix.At(x, y));
      }
    }
    YieldMessage();
    copy = WriteTemporaryCopy(mono);
  } catch (...) {
    // A failure while dithering is not reported: the given file is judged by its headers.
    return fileName;
  }
  if (copy.empty())
    return fileName;
  MarkTemporaryInputCopy(copy);
  return copy;
}

int32_t TBmpInputRec::Width() const {
  return Le32(InfoHeader.data() + 4);
}
int32_t TBmpInputRec::Height() const {
  return Le32(InfoHeader.data() + 8);
}
uint16_t TBmpInputRec::BitCount() const {
  return static_cast<uint16_t>(InfoHeader[14] | (InfoHeader[15] << 8));
}

int BmpOpenMonochrome(TBmpInputRec& rec, const std::string& fileName, int32_t pageWidth) {
  int r = rec.File.Open(fileName);
  if (r != 0)
    return r;
  r = rec.File.ReadExact(rec.FileHeader.data(), rec.FileHeader.size());
  if (r == 0)
    r = rec.File.ReadExact(rec.InfoHeader.data(), rec.InfoHeader.size());
  // A width of 0 or below would put the row before the raster.
  if (r == 0 && (rec.FileHeader[0] != 'B' || rec.FileHeader[1] != 'M' || rec.BitCount() != 1 ||
                 rec.Width() > pageWidth || rec.Width() <= 0)) {
    r = errUnsupportedImage;
  }
  if (r != 0) {
    rec.File.Close();
    return r;
  }
  // A width of 1001 gives 126 bytes to read per row and a stride of 128 to step by. The width was
  // checked against the page above, so the sums cannot overflow.
  rec.RowBytes = (rec.Width() + 7) / 8;
  rec.RowStride = (rec.RowBytes + 3) / 4 * 4;
  rec.NextRowPos = rec.File.Size() - rec.RowStride;
  return 0;
}

int BmpReadNextRow(TBmpInputRec& rec, uint8_t* data, int32_t line, int32_t centering,
                   bool& endOfPage, int32_t& bytesDone) {
  endOfPage = line > rec.Height();
  if (endOfPage)
    return 0;
  int r = rec.File.Seek(rec.NextRowPos);
  if (r == 0)
    r = rec.File.ReadExact(data, static_cast<size_t>(rec.RowBytes));
  if (r != 0)
    return r;
  bytesDone += rec.RowBytes;
  const int32_t width = rec.Width();
  // A width of 1001 leaves 1 pixel in the last byte, so 0xFF >> 1 = 0x7F sets the 7 padding bits.
  // This must precede the inversion, which turns them into 0, the value of blank paper in the
  // raster.
  if (width % 8 != 0)
    data[rec.RowBytes - 1] |= static_cast<uint8_t>(0xFF >> (width % 8));
  for (int32_t i = 0; i < rec.RowBytes; ++i)
    data[i] = static_cast<uint8_t>(~data[i]);
  // Shifting comes after the inversion, which covers just the first RowBytes bytes and would miss
  // pixels already moved beyond them.
  ShiftRowRight(data, rec.RowBytes, centering, kConverterBufferSize);
  rec.NextRowPos -= rec.RowStride;
  return 0;
}

void BmpCloseFile(TBmpInputRec& rec) {
  rec.File.Close();
}

int NewBmpConverter(TFaxConverterRec*& conv) {
  return NewReaderConverter<TBmpInputRec>(conv, ReadBmpLine, OpenBmpFile, CloseBmpFile, "BMP");
}

void DisposeBmpConverter(TFaxConverterRec*& conv) {
  DisposeReaderConverter<TBmpInputRec>(conv);
}

int OpenBmpFile(TFaxConverterRec* conv, const std::string& fileName) {
  TBmpInputRec& rec = *Rec(conv);
  // Cleared before the dithering so that a mark left by an earlier input is not taken for this one
  // when no copy is made.
  ClearTemporaryInputMark();
  const std::string name = DitherBitmapFile(fileName);
  const int r = BmpOpenMonochrome(rec, name, conv->PageWidth);
  if (r != 0) {
    // The driver deletes the copy only after a successful open: a failed one deletes it here.
    DeleteTemporaryInputCopy();
    return r;
  }
  ApplyImageGeometry(conv, rec.Width());
  // Counted without row padding, as BmpReadNextRow adds RowBytes per row, so progress reaches the
  // total at the last row. The product is formed in 64 bits and capped to fit the field.
  const int64_t total = static_cast<int64_t>(rec.RowBytes) * rec.Height();
  conv->BytesTotal = static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total);
  return 0;
}

int ReadBmpLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  TBmpInputRec& rec = *Rec(conv);
  morePages = false;
  const int r =
      BmpReadNextRow(rec, data, conv->CurrLine, conv->CenterOfs, endOfPage, conv->BytesDone);
  if (r == 0 && !endOfPage)
    len = rec.RowBytes;
  return r;
}

int CloseBmpFile(TFaxConverterRec* conv) {
  BmpCloseFile(*Rec(conv));
  return 0;
}

} // namespace qv
