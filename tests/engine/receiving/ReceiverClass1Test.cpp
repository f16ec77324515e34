// The fax receiver over Class 1 against the soft modem, whose far machine (spandsp) rings and
// sends: our own T.30 answers, trains and takes the pages, which land in an APF file that
// decodes (with libtiff) to the pages the far machine sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FaxPages.h"
#include "SoftModemLine.h"
#include "codec/ApfFile.h"
#include "engine/modem/FaxModem.h"
#include "platform/ErrorCodes.h"
#include "tests/codec/PbmSupport.h"
#include "tests/engine/rigs/ReceiverRig.h"
#include "tests/support/ProgramRunner.h"

namespace {

using namespace qv;
using class2modem::test::Page;

// desiredBps limits our receiver and farModems limits the sender, so either side can hold the
// speed down. V29Fine and V17Fine differ only in desiredBps, 9600 against 14400, and bitRate
// follows it.
struct RateCase {
  const char* name;
  uint16_t desiredBps;
  int farModems;
  bool fine;
  int bitRate; // what the far machine settles on
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiverClass1 : public ::testing::TestWithParam<RateCase> {};

TEST_P(ReceiverClass1, PagesOfTheFarMachineLandInTheFile) {
  qvtest::ReceiverRig rig;
  // The two pages differ in both arguments, so pages that were swapped or written twice would show
  // up in the comparison.
  const std::vector<Page> pages = {class2modem::test::PatternPage(120, 1),
                                   class2modem::test::PatternPage(80, 2)};
  softmodem::Options o;
  o.role = softmodem::Role::Send;
  o.file = rig.dir.File("far.tif");
  o.modems = GetParam().farModems;
  // Only the variable's presence counts: even an empty value turns the modem's verbose output on.
  o.verbose = getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
  ASSERT_TRUE(class2modem::test::WriteG3Tiff(o.file, pages, GetParam().fine));
  softmodem::SoftModem modem(o);
  // Declared after the rig and the modem it is built on, so it is destroyed before both of them.
  softmodem::SoftModemLine wire(modem, rig.Line(), rig.Clock());
  rig.Open(fcClass1);
  // The speed limit goes in between Open and Start, so that it is in place before the call begins.
  rig.Rec().Modem->DesiredBPS = GetParam().desiredBps;
  rig.Start();
  ASSERT_TRUE(rig.Run()) << "no finish";
  EXPECT_EQ(rig.FinishCode(), 0);
  EXPECT_TRUE(rig.Errors().empty());
  ASSERT_EQ(rig.Files().size(), 1u);
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig.Files()[0]);
  ASSERT_TRUE(f.valid);
  // This has to stop the test on a mismatch, because the loop below indexes f.pages by the number
  // of pages sent.
  ASSERT_EQ(f.pages.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(f.pages[i].flags, GetParam().fine ? pfHighRes : 0);
    // The page is compared after decoding, not as coded bytes, so the sender's coding need not
    // match byte for byte. The expected row count goes to the decoder.
    const Page got = class2modem::test::DecodeLineData(rig.dir.File("decoded.tif"), f.pages[i].data,
                                                       static_cast<int>(pages[i].size()));
    EXPECT_TRUE(got == pages[i]) << "page " << i + 1;
  }
  // Printable characters only, from the far machine's TSI.
  EXPECT_EQ(f.stationId, "REMOTE SENDER");
  EXPECT_EQ(rig.LogCount(lcReceiveFinished), 1);
  // The receiver has finished by now; three more seconds of modem time let the far machine end its
  // side before its own verdict and speed are read.
  modem.Advance(3000);
  EXPECT_TRUE(modem.Outcome().success) << modem.Outcome().text;
  EXPECT_EQ(modem.Outcome().bitRate, GetParam().bitRate);
}

// The last argument turns each case name into the test's suffix, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rates, ReceiverClass1,
    ::testing::Values(RateCase{"V27terStandard", 4800, softmodem::kV27ter, false, 4800},
                      RateCase{"V29Fine", 9600, softmodem::kAllModems, true, 9600},
                      RateCase{"V17Fine", 14400, softmodem::kAllModems, true, 14400},
                      RateCase{"V17Standard", 14400, softmodem::kV17 | softmodem::kV29, false,
                               14400}),
    [](const auto& p) { return std::string(p.param.name); });

// A call with the soft modem's far machine sending `pages` (fine), scripted by `faults`.
struct Class1Call {
  qvtest::ReceiverRig rig;
  // Held by pointer because the options, with the path inside the rig's folder, are put together
  // in the constructor body.
  std::unique_ptr<softmodem::SoftModem> modem;
  std::unique_ptr<softmodem::SoftModemLine> wire;

  // Leaves the call open but not started, so a test can still change session options before it
  // calls Start. The write is checked with EXPECT because GoogleTest's ASSERT macros return from
  // the function and do not compile in a constructor.
  Class1Call(const std::vector<Page>& pages, const softmodem::ReceiverFaults& faults) {
    softmodem::Options o;
    o.role = softmodem::Role::Send;
    o.file = rig.dir.File("far.tif");
    o.receiver = faults;
    o.verbose = getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
    EXPECT_TRUE(class2modem::test::WriteG3Tiff(o.file, pages, true));
    modem = std::make_unique<softmodem::SoftModem>(o);
    wire = std::make_unique<softmodem::SoftModemLine>(*modem, rig.Line(), rig.Clock());
    rig.Open(fcClass1);
    rig.Rec().Modem->DesiredBPS = 14400;
  }
  // The wire goes first, while the modem, line and clock it was built on still exist. The members
  // then go in reverse order: modem, then rig.
  ~Class1Call() { wire.reset(); }
  // Compares the received file at this index with the pages sent, decoded row by row. A failed
  // ASSERT leaves only this helper, so the calling test carries on with its remaining checks.
  void ExpectFile(size_t index, const std::vector<Page>& pages) {
    ASSERT_GT(rig.Files().size(), index);
    qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig.Files()[index]);
    ASSERT_TRUE(f.valid);
    ASSERT_EQ(f.pages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const Page got = class2modem::test::DecodeLineData(
          rig.dir.File("decoded.tif"), f.pages[i].data, static_cast<int>(pages[i].size()));
      EXPECT_TRUE(got == pages[i]) << "page " << i + 1;
    }
  }
};

// Quotes, result words and a byte above 126 in the far machine's ID: the file keeps printable
// characters only, and nothing of the ID is taken for a modem result.
TEST(ReceiverClass1Faults, RemoteIdKeepsPrintableCharactersOnly) {
  softmodem::ReceiverFaults faults;
  // The hex escape ends at E9, since x is not a hex digit. That byte is expected as a blank, not
  // dropped, which is why the wanted ID below has two blanks before the x.
  faults.farId = "\"OK\" ERROR \xE9x";
  const std::vector<Page> pages = {class2modem::test::PatternPage(60, 1)};
  Class1Call call(pages, faults);
  call.rig.Start();
  ASSERT_TRUE(call.rig.Run());
  EXPECT_EQ(call.rig.FinishCode(), 0);
  call.ExpectFile(0, pages);
  EXPECT_EQ(qvtest::ReadReceivedFile(call.rig.Files()[0]).stationId, "\"OK\" ERROR  x");
}

// A garbled training check is answered with FTT; the far machine steps down and trains again.
TEST(ReceiverClass1Faults, GarbledTrainingCheckTakesTheFttRoad) {
  softmodem::ReceiverFaults faults;
  faults.garbleTcf = 1;
  const std::vector<Page> pages = {class2modem::test::PatternPage(90, 2)};
  Class1Call call(pages, faults);
  call.rig.Start();
  ASSERT_TRUE(call.rig.Run());
  EXPECT_EQ(call.rig.FinishCode(), 0);
  call.ExpectFile(0, pages);
  call.modem->Advance(3000);
  EXPECT_TRUE(call.modem->Outcome().success);
  // One garbled check costs one step: the call starts from 14400, and the retraining settles on
  // 12000.
  EXPECT_EQ(call.modem->Outcome().bitRate, 12000);
}

// One call carries two documents, so there is one finish code but a file and a finished log entry
// for each document. The far machine counts pages over the whole call: 1 + 2 = 3.
TEST(ReceiverClass1Faults, SecondDocumentAfterEomOpensASecondFile) {
  const std::vector<Page> first = {class2modem::test::PatternPage(70, 3)};
  const std::vector<Page> second = {class2modem::test::PatternPage(50, 4),
                                    class2modem::test::PatternPage(60, 5)};
  // The second document needs a folder of its own, because its path must be in the faults before
  // Class1Call creates the rig. Declared ahead of the call, the folder also outlives it.
  qvtest::TempDir docs;
  softmodem::ReceiverFaults faults;
  faults.secondDocument = docs.File("second.tif");
  ASSERT_TRUE(class2modem::test::WriteG3Tiff(faults.secondDocument, second, true));
  Class1Call call(first, faults);
  call.rig.Start();
  ASSERT_TRUE(call.rig.Run());
  EXPECT_EQ(call.rig.FinishCode(), 0);
  ASSERT_EQ(call.rig.Files().size(), 2u);
  call.ExpectFile(0, first);
  call.ExpectFile(1, second);
  EXPECT_EQ(call.rig.LogCount(lcReceiveFinished), 2);
  call.modem->Advance(3000);
  EXPECT_EQ(call.modem->Outcome().pagesTx, 3);
}

TEST(ReceiverClass1Faults, SoftwareFlowControlWhileReceiving) {
  softmodem::ReceiverFaults faults;
  faults.hostFlow = true;
  const std::vector<Page> pages = {class2modem::test::PatternPage(200, 6),
                                   class2modem::test::PatternPage(200, 7)};
  Class1Call call(pages, faults);
  // Flow control has to be on at both ends: hostFlow for the modem above, this option for the
  // session. The assignment replaces the whole option set and must come before Start.
  call.rig.Session().Options = foSoftwareFlow;
  call.rig.Start();
  ASSERT_TRUE(call.rig.Run());
  EXPECT_EQ(call.rig.FinishCode(), 0);
  call.ExpectFile(0, pages);
  // Intact pages alone would not show that the flow control kept up, so the modem's overrun count
  // must be zero as well.
  EXPECT_EQ(call.modem->Overruns(), 0u);
}

// Two ITU charts at V.17 and fine resolution: the received file decodes to the charts' pixels
// with our own decoder (faxtool decode) and with libtiff's.
TEST(ReceiverClass1Charts, ItuChartsDecodeWithOurDecoderAndLibtiff) {
  // Each chart is kept in two forms: rows of packed bytes to send and compare through ExpectFile,
  // and the image itself to compare with the output of faxtool.
  std::vector<Page> pages;
  std::vector<qvtest::PbmImage> charts;
  for (const char* name : {"itu1.pbm", "itu4.pbm"}) {
    std::vector<qvtest::PbmImage> images;
    std::string error;
    ASSERT_TRUE(qvtest::ReadPbmFile(std::string(QV_ITU_DIR) + "/" + name, images, error)) << error;
    ASSERT_EQ(images.size(), 1u);
    charts.push_back(images[0]);
    Page rows;
    for (int y = 0; y < images[0].height; ++y)
      rows.emplace_back(reinterpret_cast<const char*>(images[0].Row(y)),
                        static_cast<size_t>(images[0].RowBytes()));
    pages.push_back(rows);
  }
  Class1Call call(pages, {});
  call.rig.Start();
  ASSERT_TRUE(call.rig.Run());
  EXPECT_EQ(call.rig.FinishCode(), 0);
  // The two decoders are checked one after the other on the same received file, so a failure in
  // only one of them points to that decoder rather than to the reception.
  call.ExpectFile(0, pages);
  const std::string pbm = call.rig.dir.File("decoded.pbm");
  ASSERT_EQ(qvtest::RunProgram(
                {std::string(QV_TOOLS_DIR) + "/faxtool", "decode", call.rig.Files()[0], pbm}, "",
                "/dev/null", "/dev/null"),
            0);
  std::vector<qvtest::PbmImage> decoded;
  std::string error;
  ASSERT_TRUE(qvtest::ReadPbmFile(pbm, decoded, error)) << error;
  // Guards the indexing below: faxtool must write one image for each chart into the single PBM
  // file.
  ASSERT_EQ(decoded.size(), charts.size());
  for (size_t i = 0; i < charts.size(); ++i) {
    // Width and height are checked apart from the bits, so a wrong size is reported as such and
    // not just as differing pixels.
    EXPECT_EQ(decoded[i].width, charts[i].width);
    EXPECT_EQ(decoded[i].height, charts[i].height);
    EXPECT_TRUE(decoded[i].bits == charts[i].bits) << "chart " << i + 1;
  }
}

} // namespace
