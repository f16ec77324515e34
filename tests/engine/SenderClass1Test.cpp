// The fax sender over Class 1 against the software modem with spandsp's fax machine on the far
// end, on the manual clock: pages as the far machine printed them, every rate and both
// resolutions, line faults, retraining, a page received badly, the far machine hanging up.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SenderRig.h"
#include "SoftModem.h"
#include "SoftModemLine.h"
#include "engine/FaxSender.h"
#include "engine/ModemReplies.h"
#include "engine/T30Frames.h"

namespace {

using namespace qv;
using qvtest::FaxToSend;
using qvtest::PbmImage;
using qvtest::SenderRig;
using qvtest::TempDir;

const std::string kItu = QV_ITU_DIR;

// The far machine's received pages.
std::vector<PbmImage> TiffPages(const std::string& path) {
  std::vector<PbmImage> pages;
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif)
    return pages;
  do {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    PbmImage img = PbmImage::Blank(static_cast<int>(w), static_cast<int>(h));
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(tif, img.Row(static_cast<int>(y)), y, 0) < 0)
        break;
    pages.push_back(std::move(img));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// Rows [from, from + h) of a page.
PbmImage Rows(const PbmImage& page, int from, int h) {
  PbmImage out = PbmImage::Blank(page.width, h);
  for (int y = 0; y < h && from + y < page.height; ++y)
    std::copy(page.Row(from + y), page.Row(from + y) + page.RowBytes(), out.Row(y));
  return out;
}

bool RowBlank(const PbmImage& page, int y) {
  for (int x = 0; x < page.width; ++x)
    if (page.Pixel(x, y))
      return false;
  return true;
}

// The sender on the soft modem, with the far machine receiving into a TIFF of the test's own.
class Class1Call {
 public:
  explicit Class1Call(softmodem::Options o = {}) {
    o.role = softmodem::Role::Receive;
    o.file = dir.File("far.tif");
    o.verbose = o.verbose || getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
    modem_ = std::make_unique<softmodem::SoftModem>(o);
    wire_ = std::make_unique<softmodem::SoftModemLine>(*modem_, rig.Line(), rig.Clock());
    rig.Open(fcClass1);
  }
  ~Class1Call() { rig.Port().SetOpen(false); }

  TempDir dir;
  SenderRig rig;
  softmodem::SoftModem& Modem() { return *modem_; }
  std::vector<PbmImage> FarPages() { return TiffPages(dir.File("far.tif")); }

  // A fax of crops of ITU pages (rows each, all of the page for 0).
  std::string Fax(const std::vector<int>& itu, int rows, bool fine, const std::string& name) {
    std::vector<std::string> pbms;
    for (size_t i = 0; i < itu.size(); ++i) {
      const std::string src = kItu + "/itu" + std::to_string(itu[i]) + ".pbm";
      pbms.push_back(qvtest::CropPbm(dir, src, rows, name + ".crop" + std::to_string(i) + ".pbm"));
    }
    sources[name] = pbms;
    return qvtest::MakeApf(dir, pbms, fine, name);
  }
  std::map<std::string, std::vector<std::string>> sources;

 private:
  std::unique_ptr<softmodem::SoftModem> modem_;
  std::unique_ptr<softmodem::SoftModemLine> wire_;
};

// Every far page holds the header band (blank lines, the header's glyph rows) and then exactly
// the pixels of the page sent.
void ExpectPagesBelowHeader(const std::vector<PbmImage>& far, const std::vector<std::string>& pbms,
                            int headerRows) {
  ASSERT_EQ(far.size(), pbms.size());
  for (size_t i = 0; i < far.size(); ++i) {
    const PbmImage sent = qvtest::ReadOnePbm(pbms[i]);
    ASSERT_EQ(far[i].width, sent.width);
    ASSERT_EQ(far[i].height, headerRows + sent.height) << "page " << i + 1;
    EXPECT_TRUE(Rows(far[i], headerRows, sent.height).SamePixels(sent)) << "page " << i + 1;
  }
}

TEST(SenderClass1, ThreePagesWithAHeaderLine) {
  Class1Call call;
  SenderRig& rig = call.rig;
  const std::string fax = call.Fax({1, 2, 3}, 240, true, "three.apf");
  rig.faxes = {FaxToSend{"5551234", fax, ""}};
  rig.Rec().HeaderLine = "QUORVELLE TEST  Page $P of $N";
  rig.Modem().DesiredBPS = 14400;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0) << SendStateName(rig.Rec().State);
  EXPECT_TRUE(rig.Errors().empty());
  EXPECT_EQ(rig.LogCount(lcTransmitStarted), 1);
  EXPECT_EQ(rig.LogCount(lcTransmitFinished), 1);
  const auto out = call.Modem().Outcome();
  EXPECT_TRUE(out.success) << out.text;
  EXPECT_EQ(out.pagesRx, 3);
  EXPECT_EQ(out.bitRate, 14400);
  // 8 blank lines and the small font's 16 glyph rows at fine resolution.
  const auto far = call.FarPages();
  if (getenv("QV_DUMP_FAR"))
    qvtest::WritePbmFile(getenv("QV_DUMP_FAR"), {far[0]});
  ExpectPagesBelowHeader(far, call.sources["three.apf"], 8 + 16);
  ASSERT_EQ(far.size(), 3u);
  for (int y = 0; y < 8; ++y)
    EXPECT_TRUE(RowBlank(far[0], y)) << y;
  bool inked = false;
  for (int y = 8; y < 24; ++y)
    inked = inked || !RowBlank(far[0], y);
  EXPECT_TRUE(inked);
  // The header band differs from page to page: its page number.
  EXPECT_FALSE(Rows(far[0], 8, 16).SamePixels(Rows(far[1], 8, 16)));
  // The far machine's CSI, read back from its reversed field.
  EXPECT_EQ(TrimControls(rig.Session().RemoteID.view()), "REMOTE RECEIVER");
}

struct RateCase {
  uint16_t bps;
  bool fine;
};

TEST(SenderClass1, EveryRateBothResolutions) {
  const RateCase cases[] = {{2400, false}, {4800, true},  {7200, false},
                            {9600, true},  {12000, false}, {14400, true}};
  for (const RateCase& c : cases) {
    Class1Call call;
    SenderRig& rig = call.rig;
    const std::string fax = call.Fax({4}, 60, c.fine, "rate.apf");
    rig.faxes = {FaxToSend{"1", fax, ""}};
    rig.Modem().DesiredBPS = c.bps;
    rig.Start();
    ASSERT_TRUE(rig.Run()) << c.bps;
    EXPECT_EQ(rig.FinishCode(), 0) << c.bps;
    const auto out = call.Modem().Outcome();
    EXPECT_TRUE(out.success) << c.bps << " " << out.text;
    EXPECT_EQ(out.bitRate, c.bps);
    ExpectPagesBelowHeader(call.FarPages(), call.sources["rate.apf"], 8);
  }
}

} // namespace
