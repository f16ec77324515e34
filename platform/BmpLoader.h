#pragma once
// A small Windows bitmap (.bmp) loader and a monochrome bitmap writer of our own, so that the codec
// can dither colour bitmaps without a GUI toolkit. Every header field is checked against the file
// before it is used: a damaged or hostile file is refused, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

enum class BmpLoadResult {
  Ok,
  ReadFailed,  // the file could not be opened or read
  BadFormat,   // not a bitmap file, or a header field that does not fit the file
  Unsupported, // a valid bitmap of a kind we do not read (16-colour planes, JPEG inside, ...)
  TooLarge,    // more pixels than we are willing to hold in memory
};

// A loaded bitmap: pixels as 0xRRGGBB, top row first, whatever the row order in the file.
struct BmpImage {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;    // bits per pixel as stored in the file
  uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  bool topDown = false;     // rows stored top row first (negative height in the file)
  uint32_t infoSize = 0;    // size of the info header (12 for the old OS/2 form, 40 and up)
  uint32_t dataOffset = 0;  // file offset of the pixel data
  uint64_t fileSize = 0;
  std::vector<uint32_t> palette;
  std::vector<uint32_t> pixels;

  uint32_t Pixel(int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Largest image (in pixels) the loader accepts; bigger ones give TooLarge.
constexpr uint64_t kBmpMaxPixels = 64u * 1024u * 1024u;
// Largest file the loader reads: room for the largest image at 32 bits per pixel and its headers.
constexpr uint64_t kBmpMaxFileSize = kBmpMaxPixels * 4 + 64u * 1024u;

BmpLoadResult LoadBmpFromMemory(const uint8_t* data, size_t size, BmpImage& image);
BmpLoadResult LoadBmpFile(const std::string& path, BmpImage& image);

// True for a file that is one bit per pixel and uncompressed: the form the fax reader reads itself.
bool IsMonochromeBmp(const BmpImage& image);

// A monochrome bitmap being built: rows of 1-bit pixels, leftmost pixel in bit 7, 1 = white,
// each row padded to a multiple of 4 bytes as in a bitmap file.
class MonoBmpWriter {
 public:
  MonoBmpWriter(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  size_t Stride() const { return stride_; }
  void SetWhite(int32_t x, int32_t y, bool white);
  bool IsWhite(int32_t x, int32_t y) const;
  // The complete file: bottom-up rows, colour 0 black, colour 1 white, pixel data ending the file.
  std::vector<uint8_t> FileBytes() const;
  // Writes FileBytes() to an open descriptor; false on any short or failed write.
  bool WriteTo(int fd) const;

 private:
  int32_t width_;
  int32_t height_;
  size_t stride_;
  std::vector<uint8_t> bits_; // top row first
};

} // namespace qv
