// The cover sheet renderer: one-item templates drawn, converted and decoded by g3topbm.
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/covers/CoverRender.h"
#include "app/covers/CoverTemplate.h"
#include "app/settings/AppPaths.h"
#include "platform/QvException.h"
#include "platform/SafeWrite.h"
#include "tests/app/AppHome.h"
#include "tests/support/ApfPeer.h"

namespace {

using apptest::AppHome;
using qv::TCoverTemplateItem;
namespace fs = std::filesystem;

// Where the template's (0, 0) lands on the coded page: the offset and the converter's margin.
constexpr int kOrigin = 98 + 50;

// PenWidth, Fill, LineDirection and the rest keep the defaults of TCoverTemplateItem. FontSize is
// set for every kind, because an item whose font size is 0 is not drawn, as
// AnItemOutOfRangeLeavesTheOthersDrawn shows.
TCoverTemplateItem Item(int32_t kind, int32_t left, int32_t top, int32_t width, int32_t height) {
  TCoverTemplateItem item;
  item.Kind = kind;
  item.Left = left;
  item.Top = top;
  item.Width = width;
  item.Height = height;
  item.FontSize = 20;
  return item;
}

struct Ink {
  int count = 0;
  // The start values lie outside every page, so the first black pixel replaces all four. On a page
  // without ink they stay, and then a lower bound on left or top passes by itself; check count
  // first.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Scans the whole page, so the result joins all items drawn on it. The bounds are inclusive: an
// item 100 pixels wide from kOrigin gives right = kOrigin + 99.
Ink InkOf(const imgtest::Pnm& page) {
  Ink ink;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (!page.Black(x, y))
        continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

class CoverRender : public ::testing::Test {
 protected:
  // The member home_ is constructed before SetUp runs, so the test home is in place when the data
  // folders are made.
  void SetUp() override { qv::CreateDataDirs(); }

  // The template rendered into a cover file, decoded.
  imgtest::Pnm Render(const std::vector<TCoverTemplateItem>& items, const qv::TCoverData& data = {},
                      const std::string& memo = {}) {
    // The items go through the template file format and not straight to the renderer, so each
    // drawing test also covers writing and reading a template.
    const std::string fct = home_.Dir().File("t.fct");
    qvtest::WriteBytes(fct, qv::WriteCoverTemplate(items));
    std::string written;
    qv::RenderCoverSheet(home_.Dir().File("cover.apf"), fct, data, written, memo);
    EXPECT_EQ(written, home_.Dir().File("cover.apf"));
    const auto pages = imgtest::ReadApfPages(written);
    imgtest::Pnm page;
    EXPECT_EQ(pages.size(), 1u);
    // The check above does not stop the function, and ASSERT_EQ cannot be used in one that returns
    // a value. The guard keeps pages[0] valid; on a wrong page count the caller gets an empty
    // page.
    if (pages.size() == 1) {
      EXPECT_EQ(pages[0].flags & qv::pfHighRes, qv::pfHighRes);
      EXPECT_TRUE(imgtest::DecodePage(home_.Dir(), pages[0], page));
      EXPECT_EQ(page.width, 1728);
      EXPECT_EQ(page.height, 2156);
    }
    return page;
  }

  AppHome home_;
};

// Comparing the sizes first matters, since two pages of different shape can hold equally many
// bytes. Two blank pages are also equal, so a test that relies on this should know that its
// reference page has ink.
bool SamePixels(const imgtest::Pnm& a, const imgtest::Pnm& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

TEST_F(CoverRender, TheFontIsArialsMetricTwin) {
  QFont font("Arial");
  // 20 * 96 / 72 is 26.67, rounded to 27. The pixel limits in the other tests, such as text ending
  // within 30 rows, hold only for this font, so a failure here explains failures there.
  font.setPixelSize(27); // 20 points at 96 pixels per inch
  EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans");
  EXPECT_EQ(QFontMetrics(font).height(), 30);
}

TEST_F(CoverRender, TextStartsAtItsCellsTopLeft) {
  auto text = Item(qv::ciText, 0, 0, 400, 40);
  text.Text = "HELLO";
  const Ink ink = InkOf(Render({text}));
  // Without this a blank page would pass the lower bounds below, because the untouched left and
  // top are 1 << 30.
  ASSERT_GT(ink.count, 0);
  EXPECT_GE(ink.left, kOrigin);
  EXPECT_LE(ink.left, kOrigin + 4);
  EXPECT_GE(ink.top, 98);
  EXPECT_LE(ink.top, 98 + 8);
  EXPECT_LE(ink.bottom, 98 + 30);
}

TEST_F(CoverRender, ALineLeavesOutItsEndPixel) {
  // With the default direction the line runs along the top edge of its rectangle: the height of 50
  // has no effect, and the columns 0 to 99 give 100 pixels in one row.
  const imgtest::Pnm page = Render({Item(qv::ciLine, 0, 0, 100, 50)});
  const Ink ink = InkOf(page);
  EXPECT_EQ(ink.count, 100);
  EXPECT_EQ(ink.left, kOrigin);
  EXPECT_EQ(ink.right, kOrigin + 99);
  EXPECT_EQ(ink.top, 98);
  EXPECT_EQ(ink.bottom, 98);
  auto down = Item(qv::ciLine, 10, 20, 100, 50);
  // Direction 3 runs from the top left down to the bottom right. The width of 100 is the longer
  // side, so the line has one pixel in each column and again 100 in all, while it drops by at most
  // 50 rows.
  down.LineDirection = 3;
  const Ink diagonal = InkOf(Render({down}));
  EXPECT_EQ(diagonal.count, 100);
  EXPECT_EQ(diagonal.left, kOrigin + 10);
  EXPECT_EQ(diagonal.top, 98 + 20);
  EXPECT_EQ(diagonal.right, kOrigin + 109);
  EXPECT_LE(diagonal.bottom, 98 + 70);
  auto wide = Item(qv::ciLine, 0, 0, 100, 50);
  wide.PenWidth = 4;
  const Ink thick = InkOf(Render({wide}));
  EXPECT_EQ(thick.left, kOrigin) << "flat ends";
  EXPECT_EQ(thick.right, kOrigin + 99);
  // Only the thickness is fixed, not how the four rows lie around the line's own row. The count of
  // 4 * 100 = 400 then proves that the ends are neither rounded nor lengthened.
  EXPECT_EQ(thick.bottom - thick.top + 1, 4);
  EXPECT_EQ(thick.count, 400);
}

TEST_F(CoverRender, ShapesCoverTheirRectangleLessOnePixel) {
  auto box = Item(qv::ciShape, 0, 0, 200, 100);
  box.Fill = 2;
  const Ink ink = InkOf(Render({box}));
  EXPECT_EQ(ink.left, kOrigin);
  EXPECT_EQ(ink.top, 98);
  EXPECT_EQ(ink.right, kOrigin + 199);
  EXPECT_EQ(ink.bottom, 98 + 99);
  // The count equals the area of the bounds, so outline and filling together leave no gap.
  EXPECT_EQ(ink.count, 200 * 100);
}

// How far in along the diagonal from the rectangle's top-left corner the outline lies: r (1 -
// 1/sqrt 2) for a corner of radius r, 0 for a square corner.
int DiagonalReach(const imgtest::Pnm& page) {
  // Works only for a shape placed at (0, 0), since the walk starts at kOrigin and 98. It stops
  // after 100 steps, so a result of 100 means that no ink was met.
  int d = 0;
  while (d < 100 && !page.Black(kOrigin + d, 98 + d))
    ++d;
  return d;
}

TEST_F(CoverRender, RoundedCornersAreCByCPixels) {
  // The corner is a percentage of the longer side, cut to a whole number: 199 * 33 / 100 = 65.67
  // gives 65, and for 100 by 300 the height counts, 300 * 10 / 100 = 30.
  EXPECT_EQ(qv::CornerSize(199, 100, 33), 65);
  EXPECT_EQ(qv::CornerSize(200, 100, 15), 30);
  EXPECT_EQ(qv::CornerSize(100, 300, 10), 30);
  auto rounded = Item(qv::ciShape, 0, 0, 199, 100);
  rounded.ShapeKind = 2;
  rounded.CornerPercent = 33;
  const int corner65 = DiagonalReach(Render({rounded}));
  // The corner size is a diameter, so 65 pixels make a radius of 32.5 and the outline should lie
  // about 9.5 pixels in. The tolerance takes up the rounding to whole pixels.
  EXPECT_NEAR(corner65, 32.5 * 0.2929, 1.5);
  rounded.CornerPercent = 0;
  EXPECT_EQ(DiagonalReach(Render({rounded})), 0);
  // For 199 by 100 the ellipse meets the diagonal about 20 pixels in, well beyond the 9.5 of the
  // rounded corner plus the margin of 5.
  rounded.ShapeKind = 4; // an ellipse in the same rectangle lies further in
  EXPECT_GT(DiagonalReach(Render({rounded})), corner65 + 5);
}

// An older template with a font or pen out of range in its second item still draws the other
// three, exactly as the template without that item does.
TEST_F(CoverRender, AnItemOutOfRangeLeavesTheOthersDrawn) {
  auto title = Item(qv::ciText, 0, 0, 600, 40);
  title.Text = "FAX";
  auto box = Item(qv::ciShape, 0, 400, 300, 100);
  box.Fill = 2;
  auto rule = Item(qv::ciLine, 0, 800, 900, 0);
  rule.PenWidth = 3;
  const imgtest::Pnm without = Render({title, box, rule});
  // The reference must itself reach the rule at the bottom, or the comparisons below could agree
  // on pages that lack the later items.
  ASSERT_GT(InkOf(without).bottom, 98 + 800);
  // Each row has one value out of range: font size 0, font size 500, or pen width 200 beside a
  // usable font of 12.
  const struct {
    int32_t kind, font, pen;
  } bad[] = {{qv::ciText, 0, 1}, {qv::ciText, 500, 1}, {qv::ciShape, 12, 200}};
  for (const auto& b : bad) {
    SCOPED_TRACE(std::to_string(b.font) + "/" + std::to_string(b.pen));
    // The odd item stands second, so giving up at it would lose the box and the rule. Its rows 200
    // to 300 are free of other items, so anything it drew would show as a difference.
    auto odd = Item(b.kind, 0, 200, 400, 100);
    odd.Text = "LOST";
    odd.Fill = 2;
    odd.FontSize = b.font;
    odd.PenWidth = b.pen;
    EXPECT_TRUE(SamePixels(Render({title, odd, box, rule}), without));
  }
}

TEST_F(CoverRender, AFillOutsideTheListKeepsTheBrushBefore) {
  auto black = Item(qv::ciShape, 0, 0, 50, 50);
  black.Fill = 2;
  auto keep = Item(qv::ciShape, 100, 0, 50, 50);
  keep.Fill = 7;
  EXPECT_EQ(InkOf(Render({black, keep})).count, 2 * 50 * 50);
  auto text = Item(qv::ciText, 0, 200, 100, 30);
  text.Text = ".";
  const int dot = InkOf(Render({text})).count;
  const int outline = InkOf(Render({keep})).count; // the canvas starts with a white brush
  // The outline of a 50 by 50 square is 4 * 50 pixels less the four corners counted twice, which
  // is 196. The inside stays white.
  EXPECT_EQ(outline, 4 * 49);
  // Unlike the first rendering, a text now stands between the two shapes. The third item therefore
  // shows only its outline of 196 pixels and not a filled 2500. The items do not overlap, so the
  // counts add up.
  EXPECT_EQ(InkOf(Render({black, text, keep})).count, 50 * 50 + dot + outline)
      << "text leaves the brush clear";
}

TEST_F(CoverRender, PleaseReplyAloneTicksTheFourthBox) {
  auto line = Item(qv::ciImportance, 0, 0, 1500, 40);
  qv::TCoverData data;
  EXPECT_EQ(InkOf(Render({line}, data)).count, 0) << "no flag: not even the boxes";
  data.Flags[qv::cfPleaseReply] = true;
  const imgtest::Pnm ticked = Render({line}, data);
  // The same wording as a plain text item serves as the reference, so the pixels that differ
  // between the two pages are those of the tick alone.
  auto plain = Item(qv::ciText, 0, 0, 1500, 40);
  plain.Text = qv::kImportanceText;
  const imgtest::Pnm boxes = Render({plain});
  QFont font("Arial");
  font.setPixelSize(27);
  const QString text = QString::fromLatin1(qv::kImportanceText);
  // The X stands right behind the fourth opening bracket, inside its box.
  const int fourth =
      QFontMetrics(font).horizontalAdvance(text.left(text.indexOf("[  ]Please Reply") + 1));
  // The width of the text before the closing bracket is where that bracket begins. Together with
  // fourth it frames the box, and the bounds below allow 1 pixel on the left and 8 on the right
  // for the shape of the X.
  const int closing =
      QFontMetrics(font).horizontalAdvance(text.left(text.indexOf("]Please Reply")));
  int changed = 0;
  for (int y = 0; y < ticked.height; ++y) {
    for (int x = 0; x < ticked.width; ++x) {
      if (ticked.Black(x, y) == boxes.Black(x, y))
        continue;
      ++changed;
      EXPECT_GE(x, kOrigin + fourth - 1);
      EXPECT_LT(x, kOrigin + closing + 8);
    }
  }
  EXPECT_GT(changed, 20) << "one X";
}

TEST_F(CoverRender, DataFieldsAndSkippedKinds) {
  qv::TCoverData data;
  data.Strings[qv::cdRecipient] = "Ann Smith";
  auto own = Item(qv::ciText, 0, 0, 400, 40);
  own.Text = "Nine";
  auto field9 = own;
  field9.Kind = qv::ciDataField;
  // The data strings have the indexes 0 to 8, so 9 is the first one past them, and such a field
  // shows its own text. Index 3 is the recipient, and there the item's own text is ignored.
  field9.DataIndex = 9;
  EXPECT_TRUE(SamePixels(Render({field9}, data), Render({own})));
  auto field3 = field9;
  field3.DataIndex = 3;
  auto recipient = own;
  recipient.Text = "Ann Smith";
  EXPECT_TRUE(SamePixels(Render({field3}, data), Render({recipient})));
  const auto line = Item(qv::ciLine, 0, 300, 100, 0);
  // Both items would cover the line at row 300 if an unknown kind were drawn as some shape.
  auto seven = Item(7, 0, 0, 500, 500);
  auto minus = Item(-1, 0, 0, 500, 500);
  EXPECT_TRUE(SamePixels(Render({seven, minus, line}), Render({line})));
}

// A damaged template's item far off the page draws nothing, and the sums that place it do not
// overflow.
TEST_F(CoverRender, ItemsFarOffThePageDrawNothing) {
  qv::TCoverData data;
  // An importance item without a flag draws nothing anyway, so a flag is set, and a memo is passed
  // below, to give those kinds something to draw.
  data.Flags[0] = true;
  const auto line = Item(qv::ciLine, 0, 300, 100, 0);
  // The smallest int32_t is written as a difference because 2147483648 does not fit an int before
  // the minus sign is applied.
  const int32_t far = 2147483647, near = -2147483647 - 1;
  std::vector<TCoverTemplateItem> items = {line};
  for (int32_t kind = qv::ciText; kind <= qv::ciMessage; ++kind) {
    // Here left + width passes the largest int32_t. In the last item of the loop the sum is -1
    // instead, so its right edge ends just short of the page.
    items.push_back(Item(kind, far, 0, 10, 10));
    items.push_back(Item(kind, 0, near, 10, 10));
    items.push_back(Item(kind, 0, 0, far, far));
    items.push_back(Item(kind, near, near, far, far));
  }
  EXPECT_TRUE(SamePixels(Render(items, data, "memo"), Render({line})));
}

TEST_F(CoverRender, TheMessageWrapsAtWordsInsideItsBox) {
  // A height of 62 holds two lines of this font, and the ten words need more. That tests the
  // wrapping and the clipping with one memo.
  auto message = Item(qv::ciMessage, 0, 0, 300, 62);
  const std::string memo = "first second third fourth fifth sixth seventh eighth ninth tenth";
  const Ink ink = InkOf(Render({message}, {}, memo));
  EXPECT_GE(ink.left, kOrigin);
  EXPECT_LT(ink.right, kOrigin + 300);
  EXPECT_GT(ink.bottom, 98 + 31) << "a second line";
  EXPECT_LT(ink.bottom, 98 + 62) << "clipped to the box";
}

TEST_F(CoverRender, NewCoversTakeTheNextFreeName) {
  const std::string send = qv::GetSendDir();
  qvtest::WriteBytes(send + "COV00000.APF", {1});
  qvtest::WriteBytes(send + "COV00001.APF", {2});
  std::string written;
  // An empty cover name asks the renderer to pick the next free one in the SEND folder, and
  // written tells the caller which it took.
  qv::RenderCoverSheet("", home_.Dir().File("missing.fct"), {}, written, "");
  EXPECT_EQ(written, send + "COV00002.APF");
  const auto pages = imgtest::ReadApfPages(written);
  ASSERT_EQ(pages.size(), 1u);
  imgtest::Pnm blank;
  ASSERT_TRUE(imgtest::DecodePage(home_.Dir(), pages[0], blank));
  EXPECT_EQ(InkOf(blank).count, 0) << "a missing template gives a blank cover";
  EXPECT_EQ(qvtest::ReadBytes(send + "COV00001.APF"), std::vector<uint8_t>{2});
}

TEST_F(CoverRender, NoCoverNameWritesNothing) {
  // The numbering's end is tested with the names' own limit; here the name cannot be made.
  fs::remove_all(qv::GetSendDir());
  // A value that the renderer would not produce shows that the argument is left alone when the
  // call throws.
  std::string written = "unchanged";
  try {
    qv::RenderCoverSheet("", home_.Dir().File("missing.fct"), {}, written, "");
    ADD_FAILURE() << "no exception";
  } catch (const qv::EInOutError& e) {
    EXPECT_STREQ(e.what(), "No free cover file name");
  }
  EXPECT_EQ(written, "unchanged");
  EXPECT_FALSE(fs::exists(qv::GetSendDir()));
}

TEST_F(CoverRender, AFailedRenderKeepsTheOldCover) {
  const std::string cover = home_.Dir().File("old.apf");
  qvtest::WriteBytes(cover, {'o', 'l', 'd'});
  std::string written;
  // The parent folder does not exist, so the cover file cannot be created. The error must reach
  // the caller, with written still empty.
  EXPECT_THROW(qv::RenderCoverSheet(home_.Dir().File("no/such/cover.apf"), "", {}, written, ""),
               std::exception);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(qvtest::ReadBytes(cover), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

} // namespace

namespace {

// An independent reader of the printed page: tesseract reads what a person would.
TEST_F(CoverRender, OcrReadsRecipientSubjectAndMessage) {
  if (!imgtest::HaveTesseract())
    GTEST_SKIP() << "tesseract-ocr is not installed";
  qv::TCoverData data;
  data.Strings[qv::cdRecipient] = "Ann Smith";
  data.Strings[qv::cdSubject] = "Quarterly report";
  // An importance item is drawn only when some flag is set, so without this the word Urgent could
  // not be looked for.
  data.Flags[qv::cfUrgent] = true;
  std::string written;
  qv::RenderCoverSheet(home_.Dir().File("cover.apf"),
                       std::string(QV_TESTDATA_DIR) + "/../../share/quorvelle/Covers/qv0001.fct",
                       data, written, "Dear Ann,\nthe figures are attached.");
  const std::string read = imgtest::ReadFirstPageText(home_.Dir(), written);
  // Looks for single phrases only, because the order and spacing in which the text is recognised
  // depend on the page layout.
  for (const char* want : {"To: Ann Smith", "Subject: Quarterly report", "Dear Ann,",
                           "the figures are attached.", "Urgent"})
    EXPECT_NE(read.find(want), std::string::npos) << want << " in:\n" << read;
}

} // namespace
