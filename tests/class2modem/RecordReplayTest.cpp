// The record-and-replay design of the Class 2 modem, proved on the two fax machines alone: the
// call that negotiates for the host and the call that later carries its pages agree, pages the
// host sends reach the far machine intact, and pages the far machine sent can be coded again
// for the host without loss.
#include <gtest/gtest.h>

#include "FaxPages.h"
#include "LineCall.h"
#include "PageCoding.h"
#include "support/TempDir.h"

namespace qv::class2modem {
namespace {

using test::Page;

constexpr int64_t kCallLimitMs = 10 * 60 * 1000;

TerminalConfig Sending(const std::string& file) {
  TerminalConfig c;
  c.calling = true;
  c.file = file;
  c.localId = "HOST STATION";
  return c;
}

TEST(RecordReplay, NegotiationAndDeliveryGiveTheSameDcs) {
  qvtest::TempDir dir;
  const std::vector<Page> pages = {test::PatternPage(180, 1), test::PatternPage(150, 2),
                                   test::PatternPage(200, 3)};
  ASSERT_TRUE(test::WriteG3Tiff(dir.File("white.tif"), {test::WhitePage(40)}, true));

  // Run 1: up to the far machine's confirmation of the training.
  ModemTerminal first(Sending(dir.File("white.tif")));
  softmodem::RemoteFax far1(false, dir.File("far1.tif"), false, softmodem::kAllModems, false);
  RunLine(
      first, far1, [&] { return first.Trained(); }, kCallLimitMs);
  ASSERT_TRUE(first.Trained());
  ASSERT_FALSE(first.Dcs().empty());
  ASSERT_FALSE(first.FarDis().empty());
  EXPECT_EQ(first.FarIdent(), "REMOTE RECEIVER");
  const int rate = first.Stats().bit_rate;
  EXPECT_EQ(rate, 14400);

  // The host's pages, as it would send them, decoded into the document to deliver.
  TiffPageWriter doc;
  ASSERT_TRUE(doc.Open(dir.File("doc.tif")));
  for (const Page& p : pages) {
    std::string data = test::LineData(dir.File("scratch.tif"), p, true);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(doc.AddPage(data, PageFormat{true, false, false}), static_cast<int>(p.size()));
  }
  EXPECT_EQ(doc.Close(), 3);

  // Run 2: from scratch, with every page.
  ModemTerminal second(Sending(dir.File("doc.tif")));
  softmodem::RemoteFax far2(false, dir.File("far2.tif"), false, softmodem::kAllModems, false);
  RunLine(second, far2, nullptr, kCallLimitMs);
  EXPECT_EQ(second.Completion(), T30_ERR_OK);
  EXPECT_EQ(second.Dcs(), first.Dcs());
  EXPECT_EQ(second.Stats().bit_rate, rate);
  EXPECT_EQ(far2.Stats().pagesRx, 3);
  std::vector<Page> got = test::ReadTiffPages(dir.File("far2.tif"));
  ASSERT_EQ(got.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_TRUE(got[i] == pages[i]) << "page " << i + 1;
  }
}

TEST(RecordReplay, FarMachinesPagesCodedAgainForTheHostDecodeToWhatItSent) {
  qvtest::TempDir dir;
  const std::vector<Page> pages = {test::PatternPage(120, 4), test::PatternPage(160, 5),
                                   test::PatternPage(140, 6)};
  ASSERT_TRUE(test::WriteG3Tiff(dir.File("far.tif"), pages, true));
  TerminalConfig c;
  c.calling = false;
  c.file = dir.File("received.tif");
  c.localId = "HOST STATION";
  ModemTerminal modem(c);
  softmodem::RemoteFax far(true, dir.File("far.tif"), false, softmodem::kAllModems, false);
  RunLine(modem, far, nullptr, kCallLimitMs);
  EXPECT_EQ(modem.Completion(), T30_ERR_OK);
  EXPECT_EQ(far.Stats().completion, T30_ERR_OK);
  EXPECT_EQ(modem.FarIdent(), "REMOTE SENDER");
  EXPECT_EQ(modem.PostPages(), (std::vector<int>{T30_MPS, T30_MPS, T30_EOP}));
  ASSERT_EQ(TiffPageCount(dir.File("received.tif")), 3);
  for (int i = 0; i < 3; ++i) {
    int rows = 0;
    std::string data = CodeTiffPage(dir.File("received.tif"), i, false, 0, &rows);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(rows, static_cast<int>(pages[static_cast<size_t>(i)].size()));
    Page got = test::DecodeLineData(dir.File("decoded.tif"), data, rows);
    EXPECT_TRUE(got == pages[static_cast<size_t>(i)]) << "page " << i + 1;
  }
}

} // namespace
} // namespace qv::class2modem
