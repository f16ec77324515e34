#pragma once
// Reads the pages of an APF file written by the converter and decodes them with netpbm's
// g3topbm, an independent T.4 decoder, so that tests compare what a fax machine would print.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/codec/PbmSupport.h"
#include "tests/support/ImagePeers.h"

namespace imgtest {

struct ApfPage {
  uint16_t flags = 0;
  std::vector<std::vector<uint8_t>> records; // each coded line, the end-of-page record last
};

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n && at + i < b.size(); ++i)
    v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// The pages of an APF file, read independently of the codec's own reader; an empty list for
// anything that is not one. wellFormed, when given, tells whether every page header and record
// fitted and each page's records filled its length exactly, with the end-of-page flag set.
inline std::vector<ApfPage> ReadApfPages(const std::string& path, bool* wellFormed = nullptr) {
  const auto b = ReadFileBytes(path);
  std::vector<ApfPage> pages;
  bool ok = b.size() >= 64 && std::memcmp(b.data(), "APF10\x1A", 6) == 0;
  if (wellFormed)
    *wellFormed = ok;
  if (!ok)
    return pages;
  const unsigned count = Le(b, 32, 2);
  size_t pos = Le(b, 34, 4);
  for (unsigned p = 0; p < count; ++p) {
    if (pos + 16 > b.size()) {
      ok = false;
      break;
    }
    ApfPage page;
    const size_t length = Le(b, pos, 4);
    page.flags = static_cast<uint16_t>(Le(b, pos + 4, 2));
    pos += 16;
    ok = ok && pos + length <= b.size() && (page.flags & 4) != 0;
    const size_t end = std::min(b.size(), pos + length);
    while (pos + 2 <= end) {
      const size_t n = Le(b, pos, 2);
      if (pos + 2 + n > end)
        break;
      page.records.emplace_back(b.begin() + pos + 2, b.begin() + pos + 2 + n);
      pos += 2 + n;
    }
    ok = ok && pos == end;
    pos = end;
    pages.push_back(std::move(page));
  }
  if (wellFormed)
    *wellFormed = ok;
  return pages;
}

// A page's records as one coded bit stream.
inline std::vector<uint8_t> PageStream(const ApfPage& page) {
  std::vector<uint8_t> g3;
  for (const auto& r : page.records)
    g3.insert(g3.end(), r.begin(), r.end());
  return g3;
}

// Decodes one page with g3topbm; false when it cannot.
inline bool DecodePage(const TempDir& dir, const ApfPage& page, Pnm& image) {
  WriteFileBytes(dir.File("page.g3"), PageStream(page));
  if (qvtest::RunProgram({"g3topbm", "-reversebits", dir.File("page.g3")}, "", dir.File("page.pbm"),
                         "/dev/null") != 0) {
    return false;
  }
  return ReadPnm(dir.File("page.pbm"), image);
}

// Whether tesseract can be run, for the tests that read pages as a person would.
inline bool HaveTesseract() {
  return qvtest::RunProgram({"tesseract", "--version"}, "", "/dev/null", "/dev/null") == 0;
}

// What tesseract reads on the first page of an APF file as g3topbm decodes it; "" when any step
// fails.
inline std::string ReadFirstPageText(const TempDir& dir, const std::string& apf) {
  const auto pages = ReadApfPages(apf);
  Pnm page;
  if (pages.empty() || !DecodePage(dir, pages[0], page)) // leaves page.pbm
    return std::string();
  const std::string text = dir.File("ocr.txt");
  // One thread: tesseract's worker threads spin for minutes when every core is busy with tests.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  if (qvtest::RunProgram({"tesseract", dir.File("page.pbm"), "-"}, "", text, "/dev/null") != 0)
    return std::string();
  const auto bytes = ReadFileBytes(text);
  return std::string(bytes.begin(), bytes.end());
}

// Every pixel of the decoded page against the peer's image placed at (left, 0); all else white.
inline int CountPlacementErrors(const Pnm& page, const Pnm& image, int left, int scaleX = 1) {
  int bad = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const int sx = (x - left) / scaleX;
      const bool want = x >= left && sx < image.width && y < image.height && image.Black(sx, y);
      if (page.Black(x, y) != want)
        ++bad;
    }
  }
  return bad;
}

} // namespace imgtest

#include "codec/FaxConverter.h"

namespace imgtest {

struct ConvertSettings {
  uint16_t options = qv::kDefaultConverterOptions;
  int left = 50;
  int top = 0;
  bool high = false;
  int widthCode = 1;
};

// Converts input into out.apf with the reader that newConverter builds, and gives its pages
// decoded by g3topbm. The converter's result comes back.
template <typename New, typename Dispose>
int ConvertAndDecode(const TempDir& dir, New newConverter, Dispose disposeConverter,
                     const std::string& input, const ConvertSettings& s, std::vector<Pnm>& decoded,
                     std::vector<ApfPage>* raw = nullptr) {
  decoded.clear();
  qv::TFaxConverterRec* conv = nullptr;
  int rc = newConverter(conv);
  if (rc != 0)
    return rc;
  qv::ClearConverterOptions(conv, 0xFFFF);
  qv::SetConverterOptions(conv, s.options);
  qv::SetConverterMargins(conv, s.left, s.top);
  qv::SetConverterResolution(conv, s.high);
  qv::SetConverterWidth(conv, s.widthCode);
  const std::string out = dir.File("out.apf");
  rc = qv::ConvertToApfFile(conv, input, out);
  disposeConverter(conv);
  if (rc != 0)
    return rc;
  const auto pages = ReadApfPages(out);
  for (const auto& p : pages) {
    Pnm img;
    if (!DecodePage(dir, p, img))
      return 1;
    decoded.push_back(img);
  }
  if (raw)
    *raw = pages;
  return 0;
}

} // namespace imgtest

namespace imgtest {

// Converts input with `faxtool convert` (the converter component with its default settings) and
// gives the pages decoded by g3topbm; the tool's exit status comes back.
inline int FaxtoolConvert(const TempDir& dir, const std::string& toolsDir, const std::string& input,
                          std::vector<Pnm>& decoded) {
  decoded.clear();
  const std::string out = dir.File("tool.apf");
  const int rc =
      qvtest::RunProgram({toolsDir + "/faxtool", "convert", input, out}, "", "", "/dev/null");
  if (rc != 0)
    return rc;
  for (const auto& p : ReadApfPages(out)) {
    Pnm img;
    if (!DecodePage(dir, p, img))
      return -1;
    decoded.push_back(img);
  }
  return 0;
}

} // namespace imgtest
