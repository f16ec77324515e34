#pragma once
// Page data between the host's byte stream and TIFF files, with spandsp's T.4 coder: the pages a
// host sends are decoded into a TIFF for the modem's terminal to send on, and the pages the
// terminal received are coded again for the host in the coding the call negotiated. Page data
// here is in line order: the first bit of each octet in its least significant bit.
#include <cstdint>
#include <string>

#include "SpanDsp.h"

namespace qv::class2modem {

struct PageFormat {
  bool fine = false;
  bool wide = false;           // 2048 pixels, else 1728
  bool twoDimensional = false; // T.4 two-dimensional coding, else one-dimensional
};

// Collects the pages of one document into a TIFF file.
class TiffPageWriter {
 public:
  TiffPageWriter() = default;
  ~TiffPageWriter();
  TiffPageWriter(const TiffPageWriter&) = delete;
  TiffPageWriter& operator=(const TiffPageWriter&) = delete;

  bool Open(const std::string& file);
  // Decodes one page's coded data and appends it; returns the page's rows, or -1.
  int AddPage(const std::string& coded, const PageFormat& format);
  // Finishes the file; returns the number of pages in it.
  int Close();
  bool IsOpen() const { return rx_ != nullptr; }

 private:
  t4_rx_state_t* rx_ = nullptr;
  int pages_ = 0;
};

// A one-page all-white TIFF in the given format.
bool WriteWhiteTiff(const std::string& file, bool fine, bool wide);
// Pages in a TIFF file (0 when it cannot be read).
int TiffPageCount(const std::string& file);
// Page `index` (from 0) of a TIFF file coded for the line, ending with RTC; each coded row at
// least minBitsPerRow long. Empty when the page cannot be read.
std::string CodeTiffPage(const std::string& file, int index, bool twoDimensional, int minBitsPerRow,
                         int* rows);

} // namespace qv::class2modem
