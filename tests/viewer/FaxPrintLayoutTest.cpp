// The fax printer's arithmetic: "$" tokens, sheets, layout rectangles and sizes on paper.
#include <gtest/gtest.h>

#include "viewer/FaxPrintLayout.h"
#include "viewer/FaxPrinterMacros.h"

namespace {

using qv::MarginMacroValues;
using qv::PrintRect;
using qv::PrintSize;
using qv::SheetLayout;

TEST(ExpandMarginMacros, Tokens) {
  MarginMacroValues v;
  v.page = 3;
  v.totalPages = 7;
  v.fileName = "/tmp/a$F b/FAX$P.APF";
  v.date = "19.12.26";
  v.time = "05:40:01";
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"Page: $P of $N", "Page: 3 of 7"},
      {"PAGE: $p of $n", "PAGE: 3 of 7"},         // either case selects
      {"a $Q b", "a  b"},                         // an unknown letter gives nothing
      {"$Pxx of $N", "3 of 7"},                   // the rest of the token goes with it
      {"end $", "end "},                          // a "$" with nothing after it
      {"$", ""},                                  //
      {"$$P x", " x"},                            // "$$P" is one token selected by "$"
      {"FILE: $F", "FILE: /tmp/a$F b/FAX$P.APF"}, // a "$" in the name stays
      {"$F$P", "/tmp/a$F b/FAX$P.APF"},           // the token runs to the blank
      {"$D $T", "19.12.26 05:40:01"},             //
      {"no tokens", "no tokens"},                 //
      {"", ""},                                   //
      {"$f|$F", "/tmp/a$F b/FAX$P.APF"},          // token "$f|$F" is selected by f
      {"x $N  $P", "x 7  3"},                     // blanks between tokens are kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(qv::ExpandMarginMacros(QString::fromUtf8(c.text), v).toStdString(), c.want) << c.text;
}

TEST(FaxPrintLayout, SizeOnPaper) {
  const struct {
    int w, h, rw, rh;
    qv::TFaxPrintScale scale;
    PrintSize want;
  } cases[] = {
      {1728, 2200, 4800, 6000, qv::psFitToPage, {4713, 6000}}, // 1728 x 6000 / 2200 rounds up
      {1728, 1000, 1000, 4000, qv::psFitToPage, {1000, 579}},  // width bound: 1000 x 1000 / 1728
      {1000, 1000, 1000, 1000, qv::psFitToPage, {1000, 1000}}, // w = RW takes the width branch
      {1728, 3000, 2000, 2500, qv::psNone, {1728, 2500}},      // taller: squeezed, width kept
      {3000, 100, 2000, 2500, qv::psNone, {3000, 100}},        // wider: kept (clipped on paper)
      {1728, 0, 2000, 2500, qv::psFitToPage, {0, 0}},          // a page without lines
      {0, 0, 2000, 2500, qv::psNone, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qv::SizeOnPaper(c.w, c.h, c.rw, c.rh, c.scale), c.want)
        << c.w << "x" << c.h << " into " << c.rw << "x" << c.rh;
}

TEST(FaxPrintLayout, MulDivRoundsHalfAwayFromZero) {
  EXPECT_EQ(qv::MulDivRounded(5, 1, 2), 3);
  EXPECT_EQ(qv::MulDivRounded(-5, 1, 2), -3);
  EXPECT_EQ(qv::MulDivRounded(7, 1, 3), 2);
  EXPECT_EQ(qv::MulDivRounded(1, 1, 0), -1);
  EXPECT_EQ(qv::MulDivRounded(2000000000, 3, 4), 1500000000); // no overflow on the way
}

TEST(FaxPrintLayout, SheetsAndQuadrants) {
  const SheetLayout single{2000, 3000, false, false};
  const SheetLayout portrait{2000, 3000, true, false};
  const SheetLayout landscape{3000, 2000, true, true};
  const struct {
    const SheetLayout* layout;
    int page;
    bool newSheet;
    PrintRect rect;
  } cases[] = {
      {&single, 1, false, {2, 2, 1998, 2998}},
      {&single, 2, true, {2, 2, 1998, 2998}},
      {&portrait, 1, false, {2, 2, 998, 1498}},
      {&portrait, 2, false, {1002, 2, 1998, 1498}},
      {&portrait, 3, false, {2, 1502, 998, 2998}},
      {&portrait, 4, false, {1002, 1502, 1998, 2998}},
      {&portrait, 5, true, {2, 2, 998, 1498}},
      {&landscape, 1, false, {2, 2, 1498, 1998}},
      {&landscape, 2, false, {1502, 2, 2998, 1998}},
      {&landscape, 3, true, {2, 2, 1498, 1998}},
      {&landscape, 4, false, {1502, 2, 2998, 1998}},
      {&landscape, 5, true, {2, 2, 1498, 1998}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::StartsNewSheet(*c.layout, c.page, 1), c.newSheet) << c.page;
    EXPECT_EQ(qv::PageRectOnSheet(*c.layout, c.page, 1), c.rect) << c.page;
  }
  // Quadrants count from the first page of the range, not from page 1.
  EXPECT_EQ(qv::PageRectOnSheet(portrait, 3, 3), (PrintRect{2, 2, 998, 1498}));
  EXPECT_TRUE(qv::StartsNewSheet(portrait, 7, 3));
  EXPECT_FALSE(qv::StartsNewSheet(portrait, 3, 3));
}

} // namespace
