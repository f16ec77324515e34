/*
 * Moves test images between memory and the netpbm file formats. ParsePnm turns the bytes of a
 * binary file into one 0xRRGGBB value per pixel whatever the kind, so images of different kinds
 * can be compared directly, and ReadPnm feeds it from a file. WritePbm and WritePpm go the other
 * way: they ask a callable for the pixels, build the whole file in memory and write it in one go.
 */
#pragma once
// Test helpers that let independent image tools (netpbm, libtiff) make inputs and expected pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace imgtest {

// An image read from a PNM file, as 0xRRGGBB pixels, top row first.
struct Pnm {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
  // Averages the three channels and takes anything below 128 as black: 0x7F7F7F gives 127 and is
  // black, 0x808080 gives 128 and is not. There is no range check, so x and y must lie inside the
  // image.
  bool Black(int x, int y) const {
    const uint32_t c = rgb[static_cast<size_t>(y) * width + x];
    return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3 < 128;
  }
};

using TempDir = qvtest::TempDir;

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  return qvtest::ReadBytes(path);
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  qvtest::WriteBytes(path, bytes);
}

// Parses binary PBM, PGM and PPM (maxval up to 255); false for anything else.
inline bool ParsePnm(const std::vector<uint8_t>& b, Pnm& img) {
  size_t pos = 0;
  auto skip = [&] {
    while (pos < b.size()) {
      if (b[pos] == '#') {
        // Stops on the newline itself, which the outer loop then skips as whitespace.
        while (pos < b.size() && b[pos] != '\n')
          ++pos;
      } else if (b[pos] == ' ' || b[pos] == '\n' || b[pos] == '\r' || b[pos] == '\t') {
        ++pos;
      } else {
        break;
      }
    }
  };
  // Gives 0 when no digit follows, also at the end of the data; the check on sizes and maxval
  // below turns that into a failure.
  auto number = [&] {
    skip();
    long v = 0;
    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9')
      v = v * 10 + (b[pos++] - '0');
    return v;
  };
  if (b.size() < 2 || b[0] != 'P')
    return false;
  const char kind = static_cast<char>(b[1]);
  pos = 2;
  img.width = static_cast<int>(number());
  img.height = static_cast<int>(number());
  // A PBM header has no maxval, so reading one here would eat into the raster.
  long maxval = kind == '4' ? 1 : number();
  ++pos; // the single whitespace before the raster
  if (img.width <= 0 || img.height <= 0 || maxval <= 0 || maxval > 255)
    return false;
  img.rgb.assign(static_cast<size_t>(img.width) * img.height, 0);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      uint32_t c = 0;
      if (kind == '4') {
        // PBM rows start on a byte boundary, leftmost pixel in the top bit. With width 10 a row
        // takes (10 + 7) / 8 = 2 bytes, and x = 9 is bit 7 - 1 = 6 of the second.
        const size_t at = pos + static_cast<size_t>(y) * ((img.width + 7) / 8) + x / 8;
        if (at >= b.size())
          return false;
        // A set bit is black in PBM, the reverse of the grey and colour kinds.
        c = (b[at] >> (7 - x % 8) & 1) ? 0 : 0xFFFFFF;
      } else if (kind == '5') {
        const size_t at = pos + static_cast<size_t>(y) * img.width + x;
        if (at >= b.size())
          return false;
        // Scales the sample to 0..255: with maxval 15, a 7 becomes 7 * 255 / 15 = 119.
        const uint32_t g = b[at] * 255 / maxval;
        c = g << 16 | g << 8 | g;
      } else if (kind == '6') {
        const size_t at = pos + (static_cast<size_t>(y) * img.width + x) * 3;
        if (at + 2 >= b.size())
          return false;
        c = (b[at] * 255 / maxval) << 16 | (b[at + 1] * 255 / maxval) << 8 |
            b[at + 2] * 255 / maxval;
      } else {
        return false;
      }
      img.rgb[static_cast<size_t>(y) * img.width + x] = c;
    }
  }
  return true;
}

inline bool ReadPnm(const std::string& path, Pnm& img) {
  return ParsePnm(ReadFileBytes(path), img);
}

// A PBM image written from a pixel predicate, for the tools to turn into other formats.
template <typename F> void WritePbm(const std::string& path, int width, int height, F black) {
  std::vector<uint8_t> out;
  const std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  out.assign(head.begin(), head.end());
  const int rowBytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < rowBytes; ++i) {
      uint8_t v = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = i * 8 + bit;
        // Bits past the width stay 0 and black is not asked about them.
        if (x < width && black(x, y))
          v |= static_cast<uint8_t>(0x80 >> bit);
      }
      out.push_back(v);
    }
  }
  WriteFileBytes(path, out);
}

// A PPM image written from a colour function returning 0xRRGGBB.
template <typename F> void WritePpm(const std::string& path, int width, int height, F colour) {
  std::vector<uint8_t> out;
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  out.assign(head.begin(), head.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      out.push_back(static_cast<uint8_t>(c >> 16));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c));
    }
  }
  WriteFileBytes(path, out);
}

} // namespace imgtest
