#pragma once
// Test pages for the Class 2 modem's tests: patterned bi-level pages, G3 TIFF files written and
// read with libtiff (an independent coder), and the coded line data of a page as a host would
// send it (first bit of each octet in its least significant bit).
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::class2modem::test {

using Page = std::vector<std::string>; // rows of width/8 bytes, pixel 1 in bit 7, 1 = black

// Bars and steps that differ from page to page and row to row.
inline Page PatternPage(int rows, int seed, int width = 1728) {
  Page page;
  for (int y = 0; y < rows; ++y) {
    std::string row(static_cast<size_t>(width / 8), '\0');
    for (int x = 0; x < width; ++x) {
      bool black = ((x + seed * 37) / (6 + (y + seed) % 29)) % 3 == 0 && (y + seed) % 11 < 8;
      if (black) {
        row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      }
    }
    page.push_back(row);
  }
  return page;
}

inline Page WhitePage(int rows, int width = 1728) {
  return Page(static_cast<size_t>(rows), std::string(static_cast<size_t>(width / 8), '\0'));
}

// A multi-page TIFF (G3, one-dimensional) that spandsp's fax machines can send.
inline bool WriteG3Tiff(const std::string& path, const std::vector<Page>& pages, bool fine) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) {
    return false;
  }
  bool ok = true;
  for (size_t p = 0; p < pages.size() && ok; ++p) {
    const Page& rows = pages[p];
    const auto width = static_cast<uint32_t>(rows.empty() ? 1728 : rows[0].size() * 8);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, fine ? 196.0 : 98.0);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows.size()));
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p),
                 static_cast<uint16_t>(pages.size()));
    for (size_t y = 0; y < rows.size() && ok; ++y) {
      ok =
          TIFFWriteScanline(t, const_cast<char*>(rows[y].data()), static_cast<uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(t) == 1;
  }
  TIFFClose(t);
  return ok;
}

// Every page of a TIFF file as rows (libtiff decodes whatever coding it holds).
inline std::vector<Page> ReadTiffPages(const std::string& path) {
  std::vector<Page> pages;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) {
    return pages;
  }
  do {
    uint32_t width = 0, rows = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &rows);
    Page page;
    std::string row(width / 8, '\0');
    for (uint32_t y = 0; y < rows; ++y) {
      if (TIFFReadScanline(t, row.data(), y, 0) != 1) {
        break;
      }
      page.push_back(row);
    }
    pages.push_back(page);
  } while (TIFFReadDirectory(t) == 1);
  TIFFClose(t);
  return pages;
}

// Decodes one-dimensional line data (least significant bit first) with libtiff.
inline Page DecodeLineData(const std::string& scratch, const std::string& data, int rows,
                           int width = 1728) {
  Page page;
  TIFF* t = TIFFOpen(scratch.c_str(), "w");
  if (t == nullptr) {
    return page;
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows));
  TIFFWriteRawStrip(t, 0, const_cast<char*>(data.data()), static_cast<tmsize_t>(data.size()));
  TIFFClose(t);
  t = TIFFOpen(scratch.c_str(), "r");
  if (t == nullptr) {
    return page;
  }
  std::string row(static_cast<size_t>(width / 8), '\0');
  for (int y = 0; y < rows; ++y) {
    if (TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y), 0) != 1) {
      break;
    }
    page.push_back(row);
  }
  TIFFClose(t);
  return page;
}

// The coded line data of a page as a host sends it: libtiff's one-dimensional G3 coding (an EOL
// before every row), least significant bit first, ending with RTC.
inline std::string LineData(const std::string& scratch, const Page& page, bool fine) {
  if (!WriteG3Tiff(scratch, {page}, fine)) {
    return {};
  }
  std::string data;
  TIFF* t = TIFFOpen(scratch.c_str(), "r");
  if (t == nullptr) {
    return data;
  }
  for (tstrile_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    tmsize_t size = TIFFRawStripSize(t, s);
    std::string strip(static_cast<size_t>(size), '\0');
    TIFFReadRawStrip(t, s, strip.data(), size);
    data += strip;
  }
  TIFFClose(t);
  // RTC: six EOLs (12 bits each), least significant bit first.
  const uint8_t rtc[] = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};
  data.append(reinterpret_cast<const char*>(rtc), sizeof rtc);
  return data;
}

} // namespace qv::class2modem::test
