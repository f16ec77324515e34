// The fax receiver over Class 1 against the soft modem, whose far machine (spandsp) rings and
// sends: our own T.30 answers, trains and takes the pages, which land in an APF file that
// decodes (with libtiff) to the pages the far machine sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FaxPages.h"
#include "ReceiverRig.h"
#include "SoftModemLine.h"
#include "codec/ApfFile.h"
#include "engine/FaxModem.h"
#include "platform/ErrorCodes.h"

namespace {

using namespace qv;
using class2modem::test::Page;

struct RateCase {
  const char* name;
  uint16_t desiredBps;
  int farModems;
  bool fine;
  int bitRate; // what the far machine settles on
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiverClass1 : public ::testing::TestWithParam<RateCase> {};

TEST_P(ReceiverClass1, PagesOfTheFarMachineLandInTheFile) {
  qvtest::ReceiverRig rig;
  const std::vector<Page> pages = {class2modem::test::PatternPage(120, 1),
                                   class2modem::test::PatternPage(80, 2)};
  softmodem::Options o;
  o.role = softmodem::Role::Send;
  o.file = rig.dir.File("far.tif");
  o.modems = GetParam().farModems;
  o.verbose = getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
  ASSERT_TRUE(class2modem::test::WriteG3Tiff(o.file, pages, GetParam().fine));
  softmodem::SoftModem modem(o);
  softmodem::SoftModemLine wire(modem, rig.Line(), rig.Clock());
  rig.Open(fcClass1);
  rig.Rec().Modem->DesiredBPS = GetParam().desiredBps;
  rig.Start();
  ASSERT_TRUE(rig.Run()) << "no finish";
  EXPECT_EQ(rig.FinishCode(), 0);
  EXPECT_TRUE(rig.Errors().empty());
  ASSERT_EQ(rig.Files().size(), 1u);
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig.Files()[0]);
  ASSERT_TRUE(f.valid);
  ASSERT_EQ(f.pages.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(f.pages[i].flags, GetParam().fine ? pfHighRes : 0);
    const Page got = class2modem::test::DecodeLineData(rig.dir.File("decoded.tif"), f.pages[i].data,
                                                       static_cast<int>(pages[i].size()));
    EXPECT_TRUE(got == pages[i]) << "page " << i + 1;
  }
  // Printable characters only, from the far machine's TSI.
  EXPECT_EQ(f.stationId, "REMOTE SENDER");
  EXPECT_EQ(rig.LogCount(lcReceiveFinished), 1);
  modem.Advance(3000);
  EXPECT_TRUE(modem.Outcome().success) << modem.Outcome().text;
  EXPECT_EQ(modem.Outcome().bitRate, GetParam().bitRate);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ReceiverClass1,
    ::testing::Values(RateCase{"V27terStandard", 4800, softmodem::kV27ter, false, 4800},
                      RateCase{"V29Fine", 9600, softmodem::kAllModems, true, 9600},
                      RateCase{"V17Fine", 14400, softmodem::kAllModems, true, 14400},
                      RateCase{"V17Standard", 14400, softmodem::kV17 | softmodem::kV29, false,
                               14400}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
