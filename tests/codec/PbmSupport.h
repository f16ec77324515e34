#pragma once
// PBM images and peer programs for the codec tests and the faxtool helper (no test framework
// here, so that faxtool can use it too).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"

namespace qvtest {

// One bilevel image: rows of (width + 7) / 8 bytes, pixel 1 in bit 7, 1 = black.
struct PbmImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;

  int RowBytes() const { return (width + 7) / 8; }
  const uint8_t* Row(int y) const { return bits.data() + static_cast<size_t>(y) * RowBytes(); }
  uint8_t* Row(int y) { return bits.data() + static_cast<size_t>(y) * RowBytes(); }
  bool Pixel(int x, int y) const { return (Row(y)[x / 8] >> (7 - x % 8)) & 1; }
  void Set(int x, int y, bool black = true) {
    const auto mask = static_cast<uint8_t>(0x80 >> (x % 8));
    if (black) {
      Row(y)[x / 8] |= mask;
    } else {
      Row(y)[x / 8] = static_cast<uint8_t>(Row(y)[x / 8] & ~mask);
    }
  }
  static PbmImage Blank(int w, int h) {
    PbmImage img;
    img.width = w;
    img.height = h;
    img.bits.assign(static_cast<size_t>(img.RowBytes()) * static_cast<size_t>(h), 0);
    return img;
  }
  // Equal pixels (the pad bits behind the last pixel of a row do not count).
  bool SamePixels(const PbmImage& o) const {
    if (width != o.width || height != o.height)
      return false;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Pixel(x, y) != o.Pixel(x, y))
          return false;
    return true;
  }
  // The first differing row, or -1.
  int FirstDifferentRow(const PbmImage& o) const {
    for (int y = 0; y < std::min(height, o.height); ++y)
      for (int x = 0; x < std::min(width, o.width); ++x)
        if (Pixel(x, y) != o.Pixel(x, y))
          return y;
    return (height == o.height) ? -1 : std::min(height, o.height);
  }
};

namespace pbm_detail {

inline bool SkipSpaceAndComments(const std::string& s, size_t& pos) {
  while (pos < s.size()) {
    if (std::isspace(static_cast<unsigned char>(s[pos]))) {
      ++pos;
    } else if (s[pos] == '#') {
      while (pos < s.size() && s[pos] != '\n')
        ++pos;
    } else {
      return true;
    }
  }
  return false;
}

inline bool ReadNumber(const std::string& s, size_t& pos, int& value) {
  if (!SkipSpaceAndComments(s, pos) || !std::isdigit(static_cast<unsigned char>(s[pos])))
    return false;
  long v = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    v = v * 10 + (s[pos++] - '0');
    if (v > 1000000)
      return false;
  }
  value = static_cast<int>(v);
  return true;
}

} // namespace pbm_detail

// Reads every image of a PBM file (raw P4 or plain P1; several images may follow each other).
// Returns false with a reason in error for anything that is not a complete PBM.
inline bool ReadPbmFile(const std::string& name, std::vector<PbmImage>& images,
                        std::string& error) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    error = "cannot open " + name;
    return false;
  }
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  images.clear();
  size_t pos = 0;
  while (pbm_detail::SkipSpaceAndComments(s, pos)) {
    if (pos + 2 > s.size() || s[pos] != 'P' || (s[pos + 1] != '4' && s[pos + 1] != '1')) {
      error = "not a PBM image";
      return false;
    }
    const bool raw = s[pos + 1] == '4';
    pos += 2;
    PbmImage img;
    if (!pbm_detail::ReadNumber(s, pos, img.width) || !pbm_detail::ReadNumber(s, pos, img.height) ||
        img.width <= 0 || img.height <= 0) {
      error = "bad PBM size";
      return false;
    }
    // The size the header declares must be there before anything is allocated for it: 21 bytes
    // may declare a million by a million pixels. Raw data has a bit per pixel, plain data at
    // least a character.
    if (raw)
      ++pos; // the single whitespace character behind the height
    const uint64_t pixels = static_cast<uint64_t>(img.width) * static_cast<uint64_t>(img.height);
    const uint64_t need = raw ? static_cast<uint64_t>(img.RowBytes()) * img.height : pixels;
    if (pos > s.size() || need > s.size() - pos) {
      error = "PBM image data cut short";
      return false;
    }
    img = PbmImage::Blank(img.width, img.height);
    if (raw) {
      const size_t n = img.bits.size();
      std::copy(s.begin() + static_cast<std::ptrdiff_t>(pos),
                s.begin() + static_cast<std::ptrdiff_t>(pos + n), img.bits.begin());
      pos += n;
    } else {
      for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
          if (!pbm_detail::SkipSpaceAndComments(s, pos) || (s[pos] != '0' && s[pos] != '1')) {
            error = "PBM image data cut short";
            return false;
          }
          img.Set(x, y, s[pos++] == '1');
        }
      }
    }
    images.push_back(std::move(img));
  }
  if (images.empty()) {
    error = "no PBM image";
    return false;
  }
  return true;
}

// Reads the images of a PBM file (raw P4 or plain P1, one after the other) a row at a time, so
// that no image is ever held whole: a reader of any number of pages holds one row.
class PbmRowReader {
 public:
  // Opens the file and reads the first image's header.
  bool Open(const std::string& name, std::string& error) {
    in_.open(name, std::ios::binary);
    if (!in_) {
      error = "cannot open " + name;
      return false;
    }
    if (!SkipSpaceAndComments()) {
      error = "no PBM image";
      return false;
    }
    return ReadHeader(error);
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int RowBytes() const { return (width_ + 7) / 8; }
  int RowsLeft() const { return height_ - row_; }

  // The image's next row into row (RowBytes() bytes, pad bits 0); false with a reason when the
  // data is cut short.
  bool ReadRow(uint8_t* row, std::string& error) {
    const auto n = static_cast<size_t>(RowBytes());
    if (row_ >= height_) {
      error = "PBM image data cut short";
      return false;
    }
    if (raw_) {
      if (!in_.read(reinterpret_cast<char*>(row), static_cast<std::streamsize>(n))) {
        error = "PBM image data cut short";
        return false;
      }
    } else {
      std::fill(row, row + n, 0);
      for (int x = 0; x < width_; ++x) {
        if (!SkipSpaceAndComments() || (in_.peek() != '0' && in_.peek() != '1')) {
          error = "PBM image data cut short";
          return false;
        }
        if (in_.get() == '1')
          row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    ++row_;
    return true;
  }

  // After the last row: true when another image follows (its header read), false at the end of
  // the file; false with a reason when what follows is no image.
  bool NextImage(std::string& error) {
    if (!SkipSpaceAndComments())
      return false;
    return ReadHeader(error);
  }

 private:
  bool SkipSpaceAndComments() {
    for (int c = in_.peek(); c != std::char_traits<char>::eof(); c = in_.peek()) {
      if (std::isspace(c)) {
        in_.get();
      } else if (c == '#') {
        while (in_.peek() != std::char_traits<char>::eof() && in_.get() != '\n') {
        }
      } else {
        return true;
      }
    }
    return false;
  }

  bool ReadNumber(int& value) {
    if (!SkipSpaceAndComments() || !std::isdigit(in_.peek()))
      return false;
    long v = 0;
    while (std::isdigit(in_.peek())) {
      v = v * 10 + (in_.get() - '0');
      if (v > 1000000)
        return false;
    }
    value = static_cast<int>(v);
    return true;
  }

  bool ReadHeader(std::string& error) {
    char magic[2] = {};
    if (!in_.read(magic, 2) || magic[0] != 'P' || (magic[1] != '4' && magic[1] != '1')) {
      error = "not a PBM image";
      return false;
    }
    raw_ = magic[1] == '4';
    if (!ReadNumber(width_) || !ReadNumber(height_) || width_ <= 0 || height_ <= 0) {
      error = "bad PBM size";
      return false;
    }
    if (raw_)
      in_.get(); // the single whitespace character behind the height
    row_ = 0;
    return true;
  }

  std::ifstream in_;
  bool raw_ = true;
  int width_ = 0;
  int height_ = 0;
  int row_ = 0;
};

// The bytes of a raw PBM file holding the images one after the other.
inline std::string PbmFileBytes(const std::vector<PbmImage>& images) {
  std::string bytes;
  for (const auto& img : images) {
    bytes += "P4\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n";
    bytes.append(reinterpret_cast<const char*>(img.bits.data()), img.bits.size());
  }
  return bytes;
}

// Writes a test's own PBM file (faxtool writes its outputs through the safe-write helper).
inline bool WritePbmFile(const std::string& name, const std::vector<PbmImage>& images) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  const std::string bytes = PbmFileBytes(images);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

} // namespace qvtest
