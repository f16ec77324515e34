/*
 * Loads BMP images into 0xRRGGBB pixels stored top row first, and writes 1-bit BMP files.
 * LoadBmpFile reads a file into memory and hands it to LoadBmpFromMemory, which parses the header,
 * checks it, reads the palette and then runs the run-length or the uncompressed decoder. The order
 * matters: the decoders rely on the sizes, offsets and palette settled before them. MonoBmpWriter
 * is separate: it keeps a packed bitmap in file row layout, which FileBytes puts behind a fixed
 * header and WriteTo sends to a descriptor.
 */
#include "platform/BmpLoader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace qv {

namespace {

constexpr int32_t kMaxSide = 1 << 20;

// The value is put together byte by byte, so neither the alignment of p nor the host's byte order
// matters.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// The low half goes first, which keeps the little-endian order of the file.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One colour channel described by a bit mask, scaled to 0..255.
struct Channel {
  // For the mask 0x7C00 shift is 10 and max is 31. A channel value of 16 then scales to (16 * 255
  // + 15) / 31 = 132, and 31 scales to 255.
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    // A zero mask has no set bit, so the loop below would not find an end. max stays 0 and Value
    // returns 0 for the channel.
    if (mask == 0)
      return;
    while (((mask >> shift) & 1u) == 0)
      ++shift;
    max = mask >> shift;
  }
  uint32_t Value(uint32_t v) const {
    if (max == 0)
      return 0;
    // Adding max / 2 rounds to the nearest value. The product is 64 bits wide because a mask may
    // cover up to 32 bits.
    return static_cast<uint32_t>((static_cast<uint64_t>((v & mask) >> shift) * 255 + max / 2) /
                                 max);
  }
};

struct Header {
  uint32_t dataOffset = 0;
  uint32_t infoSize = 0;
  // Width and height are 64-bit so that any 32-bit value from the file can be compared and negated
  // without overflow.
  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  uint32_t masks[3] = {0, 0, 0};
  size_t paletteOffset = 0;
  size_t paletteEntrySize = 4;
};

// Reads the fields without judging them, apart from the header size; CheckHeader must pass before
// they are used. The 18 bytes asked for first are just enough to reach infoSize.
BmpLoadResult ReadHeader(const uint8_t* data, size_t size, Header& h) {
  if (size < 14 + 4 || data[0] != 'B' || data[1] != 'M')
    return BmpLoadResult::BadFormat;
  h.dataOffset = Le32(data + 10);
  h.infoSize = Le32(data + 14);
  const uint8_t* info = data + 14;
  // The 12-byte header has 16-bit sizes and 3-byte palette entries. It has no compression or
  // colour count, so both stay 0: uncompressed, full palette.
  if (h.infoSize == 12) {
    if (size < 14 + 12)
      return BmpLoadResult::BadFormat;
    h.width = Le16(info + 4);
    h.height = Le16(info + 6);
    h.planes = Le16(info + 8);
    h.bitCount = Le16(info + 10);
    h.paletteEntrySize = 3;
    h.paletteOffset = 14 + 12;
    return BmpLoadResult::Ok;
  }
  if (h.infoSize != 40 && h.infoSize != 52 && h.infoSize != 56 && h.infoSize != 108 &&
      h.infoSize != 124) {
    return BmpLoadResult::Unsupported;
  }
  if (size < 14 + static_cast<size_t>(h.infoSize))
    return BmpLoadResult::BadFormat;
  h.width = static_cast<int32_t>(Le32(info + 4));
  // The height is signed: a negative one means that the rows are stored top-down.
  h.height = static_cast<int32_t>(Le32(info + 8));
  h.planes = Le16(info + 12);
  h.bitCount = Le16(info + 14);
  h.compression = Le32(info + 16);
  h.colorsUsed = Le32(info + 32);
  h.paletteOffset = 14 + h.infoSize;
  if (h.compression == 3) {
    // Bit-field masks sit inside the longer headers, or follow the 40-byte one.
    if (h.infoSize == 40) {
      if (size < 14 + 40 + 12)
        return BmpLoadResult::BadFormat;
      // The palette offset moves past the masks. They start 40 bytes into the info block in either
      // layout, so one loop reads both.
      h.paletteOffset += 12;
    }
    for (int i = 0; i < 3; ++i)
      h.masks[i] = Le32(info + 40 + 4 * i);
  }
  return BmpLoadResult::Ok;
}

BmpLoadResult CheckHeader(const Header& h, size_t size) {
  if (h.planes != 1)
    return BmpLoadResult::BadFormat;
  if (h.width <= 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide ||
      h.height < -kMaxSide) {
    return BmpLoadResult::BadFormat;
  }
  // Both sides are at most 2^20 here, so the product below fits easily in 64 bits.
  const uint64_t rows = static_cast<uint64_t>(h.height < 0 ? -h.height : h.height);
  if (static_cast<uint64_t>(h.width) * rows > kBmpMaxPixels)
    return BmpLoadResult::TooLarge;
  switch (h.compression) {
  case 0:
    if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 16 &&
        h.bitCount != 24 && h.bitCount != 32) {
      return BmpLoadResult::BadFormat;
    }
    break;
  case 1:
  case 2:
    // Compression 1 is the 8-bit run-length form, compression 2 the 4-bit one.
    if (h.bitCount != (h.compression == 1 ? 8 : 4))
      return BmpLoadResult::BadFormat;
    if (h.height < 0)
      return BmpLoadResult::BadFormat; // compressed rows are always bottom-up
    break;
  case 3:
    if (h.bitCount != 16 && h.bitCount != 32)
      return BmpLoadResult::BadFormat;
    break;
  default:
    return BmpLoadResult::Unsupported;
  }
  // Pixel data may not start inside the headers. An offset equal to the size passes here; the
  // length check in LoadBmpFromMemory then rejects it for uncompressed images.
  if (h.dataOffset < h.paletteOffset || h.dataOffset > size)
    return BmpLoadResult::BadFormat;
  return BmpLoadResult::Ok;
}

BmpLoadResult ReadPalette(const uint8_t* data, size_t size, const Header& h, BmpImage& image) {
  if (h.bitCount > 8)
    return BmpLoadResult::Ok;
  const uint32_t full = 1u << h.bitCount;
  // A count of 0 stands for the full palette, and a larger count than the depth can address is cut
  // to it. An 8-bit image with a 40-byte header and count 0 needs 54 + 256 * 4 = 1078 bytes.
  uint32_t count = h.colorsUsed == 0 ? full : h.colorsUsed;
  if (count > full)
    count = full;
  const uint64_t end = h.paletteOffset + static_cast<uint64_t>(count) * h.paletteEntrySize;
  if (end > size)
    return BmpLoadResult::BadFormat;
  image.palette.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries are stored blue, green, red; a fourth byte, where there is one, is skipped.
    const uint8_t* e = data + h.paletteOffset + static_cast<size_t>(i) * h.paletteEntrySize;
    image.palette[i] =
        (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
  }
  return BmpLoadResult::Ok;
}

// A short palette is allowed, so a pixel may name an entry that is not there; it becomes black.
uint32_t PaletteColour(const BmpImage& image, uint32_t index) {
  return index < image.palette.size() ? image.palette[index] : 0;
}

// Does no bounds checks of its own: LoadBmpFromMemory has made sure that all rows lie within the
// data and that pixels has its full size.
void DecodeUncompressed(const uint8_t* data, const Header& h, BmpImage& image) {
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, 30 bytes, and take 32.
  const size_t stride = ((static_cast<size_t>(h.width) * h.bitCount + 31) / 32) * 4;
  uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  if (h.compression == 3) {
    std::copy(h.masks, h.masks + 3, masks);
  } else if (h.bitCount == 16) {
    // Without masks in the file, 16-bit pixels hold 5 bits for each colour.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  for (int32_t row = 0; row < image.height; ++row) {
    const uint8_t* src = data + h.dataOffset + static_cast<size_t>(row) * stride;
    // The first stored row is the bottom one unless the image is top-down.
    const int32_t y = image.topDown ? row : image.height - 1 - row;
    uint32_t* dst = image.pixels.data() + static_cast<size_t>(y) * image.width;
    for (int32_t x = 0; x < image.width; ++x) {
      uint32_t c = 0;
      switch (h.bitCount) {
      case 1:
        // The leftmost pixel is in the highest bit: x = 9 reads bit 6 of the second byte.
        c = PaletteColour(image, (src[x >> 3] >> (7 - (x & 7))) & 1u);
        break;
      case 4:
        // Even columns are in the high half of the byte, odd ones in the low half.
        c = PaletteColour(image, (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu);
        break;
      case 8:
        c = PaletteColour(image, src[x]);
        break;
      case 24:
        c = (static_cast<uint32_t>(src[3 * x + 2]) << 16) |
            (static_cast<uint32_t>(src[3 * x + 1]) << 8) | src[3 * x];
        break;
      case 16:
      case 32: {
        const uint32_t v = h.bitCount == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
        // Plain 32-bit pixels already have the wanted layout; only the top byte is dropped. The
        // others go through the channel masks.
        c = h.bitCount == 32 && h.compression == 0
                ? (v & 0xFFFFFF)
                : (red.Value(v) << 16) | (green.Value(v) << 8) | blue.Value(v);
        break;
      }
      }
      dst[x] = c;
    }
  }
}

// Run-length coded rows (4 or 8 bits per pixel), bottom row first. Pixels the stream never
// reaches keep colour 0; runs and deltas that leave the image are clipped.
void DecodeRle(const uint8_t* data, size_t size, const Header& h, BmpImage& image) {
  const bool four = h.compression == 2;
  const uint32_t background = PaletteColour(image, 0);
  std::fill(image.pixels.begin(), image.pixels.end(), background);
  int64_t x = 0, y = 0; // y counts rows from the bottom
  // x moves on even when the pixel is clipped, so the position stays in step with the stream.
  auto put = [&](uint32_t index) {
    if (x >= 0 && x < image.width && y >= 0 && y < image.height) {
      image.pixels[static_cast<size_t>(image.height - 1 - y) * image.width + x] =
          PaletteColour(image, index);
    }
    ++x;
  };
  size_t pos = h.dataOffset;
  while (pos + 2 <= size && y < image.height) {
    const uint8_t a = data[pos], b = data[pos + 1];
    pos += 2;
    if (a > 0) {
      // A run in the 4-bit form alternates the two halves of its byte: 05 12 writes 1, 2, 1, 2, 1.
      for (int i = 0; i < a && x < image.width; ++i)
        put(four ? ((i & 1) ? b & 0x0F : b >> 4) : b);
      continue;
    }
    if (b == 0) {
      x = 0;
      ++y;
    } else if (b == 1) {
      break;
    } else if (b == 2) {
      if (pos + 2 > size)
        break;
      // A delta moves right and up from the current position; the skipped pixels keep the
      // background.
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      // Literal pixels are padded to an even byte count: five 4-bit pixels take 3 bytes, padded to
      // 4.
      const size_t bytes = four ? (b + 1u) / 2 : b;
      const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
      if (pos + bytes > size)
        break;
      for (int i = 0; i < b; ++i) {
        const uint8_t v = data[pos + (four ? i / 2 : i)];
        put(four ? ((i & 1) ? v & 0x0F : v >> 4) : v);
      }
      // The check above leaves out the pad byte, so the last one may be missing; the minimum keeps
      // pos from passing size.
      pos += std::min(padded, size - pos);
    }
  }
}

} // namespace

BmpLoadResult LoadBmpFromMemory(const uint8_t* data, size_t size, BmpImage& image) {
  image = BmpImage();
  Header h;
  BmpLoadResult r = ReadHeader(data, size, h);
  if (r == BmpLoadResult::Ok)
    r = CheckHeader(h, size);
  if (r != BmpLoadResult::Ok)
    return r;
  const int64_t rows = h.height < 0 ? -h.height : h.height;
  // Only uncompressed rows have a length that follows from the header. Run-length data is checked
  // against size while it is decoded.
  if (h.compression == 0 || h.compression == 3) {
    const uint64_t stride = ((static_cast<uint64_t>(h.width) * h.bitCount + 31) / 32) * 4;
    if (h.dataOffset + stride * static_cast<uint64_t>(rows) > size) {
      return BmpLoadResult::BadFormat;
    }
  }
  image.width = static_cast<int32_t>(h.width);
  image.height = static_cast<int32_t>(rows);
  image.bitCount = h.bitCount;
  image.compression = h.compression;
  image.topDown = h.height < 0;
  image.infoSize = h.infoSize;
  image.dataOffset = h.dataOffset;
  image.fileSize = size;
  // The palette has to come before the decoders, which turn indexes into colours as they write.
  r = ReadPalette(data, size, h, image);
  if (r != BmpLoadResult::Ok)
    return r;
  try {
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  } catch (const std::bad_alloc&) {
    // Drops the sizes already filled in, so that the image does not claim pixels it has no memory
    // for.
    image = BmpImage();
    return BmpLoadResult::TooLarge;
  }
  if (h.compression == 1 || h.compression == 2) {
    DecodeRle(data, size, h, image);
  } else {
    DecodeUncompressed(data, h, image);
  }
  return BmpLoadResult::Ok;
}

BmpLoadResult LoadBmpFile(const std::string& path, BmpImage& image) {
  image = BmpImage();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return BmpLoadResult::ReadFailed;
  std::vector<uint8_t> bytes;
  struct stat st {};
  // Directories, pipes and devices end as ReadFailed; the size from fstat is relied on for regular
  // files only.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Whatever file the user picked is not read whole unless it starts like a bitmap and its size
  // is one a bitmap we accept can have.
  char magic[2] = {0, 0};
  // pread leaves the file position at 0, so the read loop below still gets the file from its first
  // byte. A file shorter than two bytes is BadFormat.
  if (ok && (::pread(fd, magic, 2, 0) != 2 || magic[0] != 'B' || magic[1] != 'M')) {
    ::close(fd);
    return BmpLoadResult::BadFormat;
  }
  if (ok && static_cast<uint64_t>(st.st_size) > kBmpMaxFileSize) {
    ::close(fd);
    return BmpLoadResult::TooLarge;
  }
  if (ok) {
    try {
      bytes.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return BmpLoadResult::TooLarge;
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      // An end of file here means that the file became shorter after fstat, and counts as a failed
      // read.
      if (n <= 0) {
        ok = false;
      } else {
        done += static_cast<size_t>(n);
      }
    }
  }
  ::close(fd);
  if (!ok)
    return BmpLoadResult::ReadFailed;
  return LoadBmpFromMemory(bytes.data(), bytes.size(), image);
}

bool IsMonochromeBmp(const BmpImage& image) {
  return image.bitCount == 1 && image.compression == 0;
}

// Negative sizes become 0. A row of 33 pixels takes 8 bytes. stride_ and bits_ are computed from
// the members before them, so the declaration order in the class must stay the same. The bitmap
// starts all black.
MonoBmpWriter::MonoBmpWriter(int32_t width, int32_t height)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height),
      stride_(((static_cast<size_t>(width_) + 31) / 32) * 4),
      bits_(stride_ * static_cast<size_t>(height_), 0) {}

void MonoBmpWriter::SetWhite(int32_t x, int32_t y, bool white) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return;
  uint8_t& b = bits_[static_cast<size_t>(y) * stride_ + (static_cast<size_t>(x) >> 3)];
  // x = 10 is bit 0x20 of the row's second byte.
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
  b = white ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
}

// A pixel outside the bitmap reads as not white, just like a black one.
bool MonoBmpWriter::IsWhite(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return false;
  return (bits_[static_cast<size_t>(y) * stride_ + (static_cast<size_t>(x) >> 3)] &
          (0x80u >> (x & 7))) != 0;
}

std::vector<uint8_t> MonoBmpWriter::FileBytes() const {
  // File header, info header and two palette entries: the pixels start at byte 62.
  constexpr uint32_t kOffset = 14 + 40 + 8;
  const uint32_t imageSize = static_cast<uint32_t>(bits_.size());
  std::vector<uint8_t> out;
  out.reserve(kOffset + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, kOffset + imageSize);
  Put32(out, 0);
  Put32(out, kOffset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width_));
  // The positive height announces bottom-up rows, which is why the loop at the end starts with the
  // last one.
  Put32(out, static_cast<uint32_t>(height_));
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, 0);
  Put32(out, imageSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 2);
  Put32(out, 0);
  Put32(out, 0x00000000); // colour 0: black
  Put32(out, 0x00FFFFFF); // colour 1: white
  for (int32_t y = height_ - 1; y >= 0; --y) {
    // Rows are kept with their padding, so they are copied as they are.
    const auto row = bits_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride_);
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(stride_));
  }
  return out;
}

// Repeats until every byte is out, since write may take only a part. On false some bytes may
// already be written; the descriptor stays open either way.
bool MonoBmpWriter::WriteTo(int fd) const {
  const std::vector<uint8_t> bytes = FileBytes();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace qv
