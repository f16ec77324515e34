#include "codec/BitmapInput.h"

#include <gtest/gtest.h>

#include "platform/ErrorCodes.h"
#include "tests/support/ApfPeer.h"
#include "tests/support/ImagePeers.h"

namespace {

using imgtest::Pnm;

// The bitmap as the peer image the decoded page must show.
Pnm AsPnm(const qv::MonoBitmap& bitmap) {
  Pnm p;
  p.width = bitmap.Width();
  p.height = bitmap.Height();
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.rgb.push_back(bitmap.IsBlack(x, y) ? 0 : 0xFFFFFF);
  return p;
}

qv::MonoBitmap Drawn(int width, int height) {
  qv::MonoBitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetBlack(x, y, (x * 7 + y * 3) % 10 < 3 || x == width - 1);
  return b;
}

// Converts the bitmap with the component's own steps: a new record, the bitmap, the conversion.
int Convert(const imgtest::TempDir& dir, qv::BitmapHandle handle, const imgtest::ConvertSettings& s,
            std::vector<Pnm>& pages) {
  return imgtest::ConvertAndDecode(
      dir,
      [&](qv::TFaxConverterRec*& conv) {
        int r = qv::NewBitmapConverter(conv);
        if (r == 0)
          r = qv::SetConverterBitmap(conv, handle);
        if (r != 0)
          qv::DisposeBitmapConverter(conv);
        return r;
      },
      qv::DisposeBitmapConverter, dir.File("cover"), s, pages);
}

TEST(BitmapInput, CoverSheetAtFineResolution) {
  imgtest::TempDir dir;
  const qv::MonoBitmap bitmap = Drawn(1664, 2156);
  imgtest::ConvertSettings s;
  s.options = qv::coYield;
  s.left = 0;
  s.high = true;
  std::vector<Pnm> pages;
  ASSERT_EQ(Convert(dir, qv::BitmapHandleOf(bitmap), s, pages), 0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].height, 2156);
  // Pixels 1664 to 1727 are white.
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], AsPnm(bitmap), 0), 0);
}

TEST(BitmapInput, OneRowAndCentredDoubling) {
  imgtest::TempDir dir;
  const qv::MonoBitmap one = Drawn(1728, 1);
  imgtest::ConvertSettings plain;
  plain.options = 0;
  plain.left = 0;
  std::vector<Pnm> pages;
  ASSERT_EQ(Convert(dir, qv::BitmapHandleOf(one), plain, pages), 0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].height, 1);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], AsPnm(one), 0), 0);

  // 512 pixels at standard resolution: doubled, and shifted by (1728 - 1024) div 32 = 22 bytes.
  const qv::MonoBitmap narrow = Drawn(512, 20);
  ASSERT_EQ(Convert(dir, qv::BitmapHandleOf(narrow), imgtest::ConvertSettings{}, pages), 0);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], AsPnm(narrow), 50 + 2 * 22 * 8, 2), 0);
}

TEST(BitmapInput, PaddingAfterTheWidthStaysWhite) {
  imgtest::TempDir dir;
  // Rows of 13 pixels in 4-byte rows whose padding bits and bytes hold 0 (black in the bitmap's
  // sense): the page must show only the 13 pixels.
  for (int width : {13, 16, 17, 31}) {
    const int stride = 4;
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * 5, 0x00);
    qv::MonoBitmap bitmap(width, 5, stride, bytes);
    ASSERT_FALSE(bitmap.IsEmpty());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < width; ++x)
        bitmap.SetBlack(x, y, x % 3 == 0);
    imgtest::ConvertSettings plain;
    plain.options = 0;
    plain.left = 0;
    std::vector<Pnm> pages;
    ASSERT_EQ(Convert(dir, qv::BitmapHandleOf(bitmap), plain, pages), 0);
    EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], AsPnm(bitmap), 0), 0) << width;
  }
}

TEST(BitmapInput, RefusedBitmaps) {
  imgtest::TempDir dir;
  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewBitmapConverter(conv), 0);
  EXPECT_EQ(qv::SetConverterBitmap(conv, qv::BitmapHandle{}), qv::errBadArgument);
  const qv::MonoBitmap bitmap = Drawn(100, 10);
  EXPECT_EQ(qv::SetConverterBitmap(conv, qv::BitmapHandle{&bitmap, 24}), qv::errBadArgument);
  // Refused before anything is read: no output file.
  EXPECT_EQ(qv::ConvertToApfFile(conv, "", dir.File("out.apf")), qv::errBadArgument);
  EXPECT_NE(::access(dir.File("out.apf").c_str(), F_OK), 0);
  // A second conversion needs the bitmap again: closing the input forgot it.
  ASSERT_EQ(qv::SetConverterBitmap(conv, qv::BitmapHandleOf(bitmap)), 0);
  EXPECT_EQ(qv::ConvertToApfFile(conv, "", dir.File("out.apf")), 0);
  EXPECT_EQ(qv::ConvertToApfFile(conv, "", dir.File("again.apf")), qv::errBadArgument);
  EXPECT_NE(::access(dir.File("again.apf").c_str(), F_OK), 0);
  qv::DisposeBitmapConverter(conv);
  EXPECT_EQ(conv, nullptr);
}

TEST(BitmapInput, RowsWiderThanTheRasterAreCut) {
  imgtest::TempDir dir;
  const qv::MonoBitmap huge = Drawn(40000, 3);
  imgtest::ConvertSettings plain;
  plain.options = qv::coCenterImage;
  plain.left = 0;
  std::vector<Pnm> pages;
  ASSERT_EQ(Convert(dir, qv::BitmapHandleOf(huge), plain, pages), 0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], AsPnm(huge), 0), 0);
  // An empty image gives a page without lines.
  const qv::MonoBitmap empty;
  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewBitmapConverter(conv), 0);
  ASSERT_EQ(qv::SetConverterBitmap(conv, qv::BitmapHandleOf(empty)), 0);
  ASSERT_EQ(qv::ConvertToApfFile(conv, "", dir.File("empty.apf")), 0);
  qv::DisposeBitmapConverter(conv);
  const auto raw = imgtest::ReadApfPages(dir.File("empty.apf"));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].records.size(), 1u); // the end-of-page record alone
}

} // namespace
