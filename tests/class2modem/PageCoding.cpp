/*
 * Decodes coded fax pages into a TIFF and codes TIFF pages again, both with spandsp's T.4 coder,
 * and writes white pages with libtiff. A document needs Open, then AddPage for its pages, then
 * Close, which releases the decoder. The decoder handle doubles as the open flag, so AddPage on a
 * closed writer returns -1. CodeTiffPage keeps nothing between calls.
 */
#include "PageCoding.h"

#include <tiffio.h>

#include <vector>

namespace qv::class2modem {

TiffPageWriter::~TiffPageWriter() {
  Close();
}

// Closing first lets one writer serve several documents in turn; the page count restarts with the
// new file.
bool TiffPageWriter::Open(const std::string& file) {
  Close();
  rx_ = t4_rx_init(nullptr, file.c_str(), T4_COMPRESSION_ITU_T6);
  pages_ = 0;
  return rx_ != nullptr;
}

int TiffPageWriter::AddPage(const std::string& coded, const PageFormat& format) {
  if (rx_ == nullptr) {
    return -1;
  }
  // Open chose T.6 for the stored file; this sets the coding of the incoming data, again for each
  // page because the format may change between pages.
  t4_rx_set_rx_encoding(rx_, format.twoDimensional ? T4_COMPRESSION_ITU_T4_2D
                                                   : T4_COMPRESSION_ITU_T4_1D);
  t4_rx_set_image_width(rx_, format.wide ? T4_WIDTH_R8_B4 : T4_WIDTH_R8_A4);
  t4_rx_set_x_resolution(rx_, T4_X_RESOLUTION_R8);
  t4_rx_set_y_resolution(rx_, format.fine ? T4_Y_RESOLUTION_FINE : T4_Y_RESOLUTION_STANDARD);
  if (t4_rx_start_page(rx_) != 0) {
    return -1;
  }
  t4_rx_put_chunk(rx_, reinterpret_cast<const uint8_t*>(coded.data()),
                  static_cast<int>(coded.size()));
  if (t4_rx_end_page(rx_) != 0) {
    return -1;
  }
  t4_stats_t st{};
  t4_rx_get_transfer_statistics(rx_, &st);
  ++pages_;
  return st.length;
}

// The count outlives the decoder, so a second Close frees nothing and returns the same number
// until Open resets it.
int TiffPageWriter::Close() {
  if (rx_ != nullptr) {
    t4_rx_free(rx_);
    rx_ = nullptr;
  }
  return pages_;
}

bool WriteWhiteTiff(const std::string& file, bool fine, bool wide) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  if (t == nullptr) {
    return false;
  }
  const uint32_t width = wide ? 2048 : 1728;
  const uint32_t rows = fine ? 200 : 100;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, fine ? 196.0 : 98.0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  // Zero bits are white under MINISWHITE; 1728 pixels take 216 bytes.
  std::vector<uint8_t> row(width / 8, 0);
  bool ok = true;
  for (uint32_t y = 0; y < rows && ok; ++y) {
    ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

int TiffPageCount(const std::string& file) {
  TIFF* t = TIFFOpen(file.c_str(), "r");
  if (t == nullptr) {
    return 0;
  }
  int n = TIFFNumberOfDirectories(t);
  TIFFClose(t);
  return n;
}

std::string CodeTiffPage(const std::string& file, int index, bool twoDimensional, int minBitsPerRow,
                         int* rows) {
  t4_tx_state_t* tx = t4_tx_init(nullptr, file.c_str(), index, index);
  if (tx == nullptr) {
    return {};
  }
  t4_tx_set_tx_encoding(tx, twoDimensional ? T4_COMPRESSION_ITU_T4_2D : T4_COMPRESSION_ITU_T4_1D);
  t4_tx_set_min_bits_per_row(tx, minBitsPerRow);
  std::string out;
  if (t4_tx_start_page(tx) == 0) {
    std::vector<uint8_t> buf(4096);
    for (;;) {
      int n = t4_tx_get_chunk(tx, buf.data(), static_cast<int>(buf.size()));
      out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
      // A chunk that does not fill the buffer ends the page: 10000 bytes arrive as 4096, 4096 and
      // 1808, while exactly 8192 need a third, empty chunk.
      if (n < static_cast<int>(buf.size())) {
        break;
      }
    }
    t4_stats_t st{};
    t4_tx_get_transfer_statistics(tx, &st);
    if (rows != nullptr) {
      *rows = st.length;
    }
    t4_tx_end_page(tx);
  }
  t4_tx_free(tx);
  return out;
}

} // namespace qv::class2modem
