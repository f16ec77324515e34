// The fax receiver over Class 2 and Class 2.0, against the Class 2 modem simulator with
// spandsp's fax machine sending: the pages land in APF files that decode (with libtiff) to the
// pages the far machine sent, Class 2's reversed bit order put right.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Class2Modem.h"
#include "FaxPages.h"
#include "SoftModemLine.h"
#include "codec/ApfFile.h"
#include "platform/ErrorCodes.h"
#include "tests/engine/rigs/ReceiverRig.h"

namespace {

using namespace qv;
using class2modem::test::Page;

// Each test sends pages from a simulated far machine through a Class 2 modem simulator to the
// receiver, then reads back the files it wrote and compares their decoded pages with the generated
// ones. The fixture's Wire builds the far TIFF, the modem, the wire to the rig's line and the
// receiver, in that order. Rec() and Session() dereference the receiver record, so tests adjust
// them after Wire and before Start, and Run then carries the call to its finish. The suite runs
// once for each class listed at the end.
struct ClassCase {
  const char* name;
  TFaxClass cls;
};

// GoogleTest finds this overload by argument lookup and shows the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ClassCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiverClass2 : public ::testing::TestWithParam<ClassCase> {
 protected:
  // The simulator with the far machine calling and sending `pages`, on the rig's line.
  void Wire(const std::vector<Page>& pages, bool fine, class2modem::Faults faults = {}) {
    class2modem::Class2Options o;
    o.role = softmodem::Role::Send;
    o.file = rig_.dir.File("far.tif");
    o.faults = std::move(faults);
    // Only the variable's presence counts, so even an empty value turns the output on.
    o.verbose = getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
    // The ASSERT macros leave the function with a plain return, so helpers that use them must
    // return void.
    ASSERT_TRUE(class2modem::test::WriteG3Tiff(o.file, pages, fine));
    modem_ = std::make_unique<class2modem::Class2Modem>(o);
    wire_ = std::make_unique<softmodem::SoftModemLine>(*modem_, rig_.Line(), rig_.Clock());
    // Open comes last because it opens the port, and the peer has to be on the line by then.
    rig_.Open(GetParam().cls);
  }
  void ExpectPages(const std::string& file, const std::vector<Page>& pages, bool fine) {
    qvtest::ReceivedFile f = qvtest::ReadReceivedFile(file);
    // A file is valid only if walking the page count from its header, page by page, ends exactly
    // at the last byte.
    ASSERT_TRUE(f.valid) << file;
    // This has to stop the check on a mismatch, since the loop indexes the received pages by the
    // expected count.
    ASSERT_EQ(f.pages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      // The whole flags word is compared, so a standard page must carry no flag at all.
      EXPECT_EQ(f.pages[i].flags, fine ? pfHighRes : 0);
      // The row count comes from the expected page, not from the received file.
      const Page got = class2modem::test::DecodeLineData(
          rig_.dir.File("decoded.tif"), f.pages[i].data, static_cast<int>(pages[i].size()));
      EXPECT_TRUE(got == pages[i]) << "page " << i + 1;
    }
  }
  // The wire was built on the modem and on the rig's line and clock, so it goes first, while all
  // of them still exist.
  void TearDown() override { wire_.reset(); }

  // Members are destroyed in reverse order of declaration, so the rig must stay first: it then
  // outlives the modem and the wire.
  qvtest::ReceiverRig rig_;
  std::unique_ptr<class2modem::Class2Modem> modem_;
  std::unique_ptr<softmodem::SoftModemLine> wire_;
};

TEST_P(ReceiverClass2, ThreePagesLandInOneFile) {
  // The three heights and patterns differ, so a swapped, repeated or shortened page can't pass.
  const std::vector<Page> pages = {class2modem::test::PatternPage(120, 1),
                                   class2modem::test::PatternPage(90, 2),
                                   class2modem::test::PatternPage(150, 3)};
  Wire(pages, true);
  rig_.Start();
  ASSERT_TRUE(rig_.Run()) << "no finish";
  EXPECT_EQ(rig_.FinishCode(), 0);
  EXPECT_TRUE(rig_.Errors().empty());
  ASSERT_EQ(rig_.Files().size(), 1u);
  ExpectPages(rig_.Files()[0], pages, true);
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig_.Files()[0]);
  EXPECT_EQ(f.stationId, "REMOTE SENDER");
  // Start and finish are logged per file, not per page: three pages in one file give one of each.
  EXPECT_EQ(rig_.LogCount(lcReceiveStarted), 1);
  EXPECT_EQ(rig_.LogCount(lcReceiveFinished), 1);
  EXPECT_EQ(rig_.LogCount(lcReceiveFailed), 0);
  EXPECT_TRUE(modem_->Outcome().success);
}

TEST_P(ReceiverClass2, AnswersOnTheRingItIsToldTo) {
  const std::vector<Page> pages = {class2modem::test::PatternPage(40, 1)};
  Wire(pages, false);
  // The receiver record exists only once Wire has opened the rig, and the ring count must be in
  // place before the session starts.
  rig_.Rec().Modem->AnswerOnRing = 3;
  rig_.Start();
  ASSERT_TRUE(rig_.Run());
  EXPECT_EQ(rig_.FinishCode(), 0);
  EXPECT_EQ(rig_.Rec().Modem->RingCount, 3);
  // Rings come a second after the start and then every six: the third at 13 s.
  EXPECT_GE(rig_.Clock().NowMs(), 13000);
  ExpectPages(rig_.Files().at(0), pages, false);
}

TEST_P(ReceiverClass2, SecondDocumentOfTheCallOpensASecondFile) {
  const std::vector<Page> first = {class2modem::test::PatternPage(80, 4)};
  const std::vector<Page> second = {class2modem::test::PatternPage(60, 5),
                                    class2modem::test::PatternPage(70, 6)};
  class2modem::Faults faults;
  // The second TIFF is written before Wire, which moves the faults into the simulator's options.
  faults.secondDocument = rig_.dir.File("far2.tif");
  ASSERT_TRUE(class2modem::test::WriteG3Tiff(faults.secondDocument, second, true));
  Wire(first, true, faults);
  rig_.Start();
  ASSERT_TRUE(rig_.Run());
  EXPECT_EQ(rig_.FinishCode(), 0);
  // The rig sets OneFax, which ends the session after one call, not after one document, so both
  // files still arrive.
  ASSERT_EQ(rig_.Files().size(), 2u);
  ExpectPages(rig_.Files()[0], first, true);
  ExpectPages(rig_.Files()[1], second, true);
  EXPECT_EQ(rig_.LogCount(lcReceiveStarted), 2);
  EXPECT_EQ(rig_.LogCount(lcReceiveFinished), 2);
}

TEST_P(ReceiverClass2, PageTheModemFoundBadIsCutAndItsResendTakesItsPlace) {
  const std::vector<Page> pages = {class2modem::test::PatternPage(70, 7),
                                   class2modem::test::PatternPage(90, 8),
                                   class2modem::test::PatternPage(60, 9)};
  class2modem::Faults faults;
  // Page 2 is refused once and its next copy accepted. If the refused copy stayed in the file,
  // ExpectPages would find four pages instead of three.
  faults.refusePage = 2;
  faults.refuseTimes = 1;
  Wire(pages, true, faults);
  rig_.Start();
  ASSERT_TRUE(rig_.Run());
  EXPECT_EQ(rig_.FinishCode(), 0);
  ASSERT_EQ(rig_.Files().size(), 1u);
  ExpectPages(rig_.Files()[0], pages, true);
}

// A page whose post-page report never came, or came unreadable, was still ended by DLE ETX: it
// is kept as received, and every file holds exactly the pages it counts.
TEST_P(ReceiverClass2, PageWithoutAReadableReportIsKept) {
  // The two classes name the post-page report differently, so the damaged reports are built with
  // the prefix of the class under test.
  const bool c20 = GetParam().cls == fcClass2_0;
  const std::string fps = c20 ? "+FPS:" : "+FPTS:";
  struct Case {
    const char* name;
    int page;
    std::string report;
  };
  // 0xB1 is the digit 1 (0x31) with its top bit set. The control byte stands in a literal of its
  // own because a hex escape takes in every hex digit after it: "\x011" would be read as one
  // escape.
  const Case cases[] = {
      {"first page ends with OK only", 1, ""},
      {"last page ends with OK only", 2, ""},
      {"report with a byte above 126", 1, "\r\n" + fps + "\xB1,70,0,0\r\n\r\n+FET:0\r\n"},
      {"report with a control byte", 1, "\r\n" + fps + "\x01" + "1,70,0,0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Page> pages = {class2modem::test::PatternPage(70, 3),
                                     class2modem::test::PatternPage(50, 4)};
    class2modem::Faults faults;
    faults.reportPage = c.page;
    faults.report = c.report;
    // Each case gets its own rig, and so its own folder, port and file list, instead of the
    // fixture's.
    qvtest::ReceiverRig rig;
    class2modem::Class2Options o;
    o.role = softmodem::Role::Send;
    o.file = rig.dir.File("far.tif");
    o.faults = faults;
    ASSERT_TRUE(class2modem::test::WriteG3Tiff(o.file, pages, false));
    class2modem::Class2Modem modem(o);
    softmodem::SoftModemLine wire(modem, rig.Line(), rig.Clock());
    rig.Open(GetParam().cls);
    rig.Start();
    ASSERT_TRUE(rig.Run());
    ASSERT_EQ(rig.Files().size(), 1u);
    qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig.Files()[0]);
    ASSERT_TRUE(f.valid) << "the page count or a page header does not match what the file holds";
    ASSERT_EQ(f.pages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const Page got = class2modem::test::DecodeLineData(
          rig.dir.File("decoded.tif"), f.pages[i].data, static_cast<int>(pages[i].size()));
      EXPECT_TRUE(got == pages[i]) << "page " << i + 1;
    }
    // The wire and modem are destroyed before the rig, so the port is closed while its peer still
    // exists.
    rig.Port().SetOpen(false);
  }
}

// An ID holding result words and quotes is only an ID: it neither ends the call nor joins the
// next report.
TEST_P(ReceiverClass2, RemoteIdWithResultWordsIsOnlyAnId) {
  class2modem::Faults faults;
  faults.farId = "OK ERROR \"X\"";
  const std::vector<Page> pages = {class2modem::test::PatternPage(50, 1)};
  Wire(pages, false, faults);
  rig_.Start();
  ASSERT_TRUE(rig_.Run());
  EXPECT_EQ(rig_.FinishCode(), 0);
  EXPECT_TRUE(rig_.Errors().empty());
  ASSERT_EQ(rig_.Files().size(), 1u);
  ExpectPages(rig_.Files()[0], pages, false);
  // The closing quote is not kept: of the 12 characters set as the ID, the file holds the first
  // 11.
  EXPECT_EQ(qvtest::ReadReceivedFile(rig_.Files()[0]).stationId, "OK ERROR \"X");
}

TEST_P(ReceiverClass2, RefusedCallIsHungUpWithoutAFile) {
  Wire({class2modem::test::PatternPage(50, 1)}, false);
  // The rig now answers the accept query with 0.
  rig_.accept = false;
  rig_.Session().Options = foExitOnError;
  rig_.Start();
  ASSERT_TRUE(rig_.Run());
  EXPECT_EQ(rig_.FinishCode(), errFileRejected);
  // The rig adds a name at each name query, so an empty list means the receiver never asked for
  // one.
  EXPECT_TRUE(rig_.Files().empty());
  EXPECT_EQ(rig_.LogCount(lcReceiveSkipped), 1);
  EXPECT_EQ(rig_.LogCount(lcReceiveStarted), 0);
  EXPECT_FALSE(modem_->Outcome().success); // the far machine's call was dropped
}

TEST_P(ReceiverClass2, CancelMidPageKeepsTheFileValidAndReportsTheCallFailed) {
  const std::vector<Page> pages = {class2modem::test::PatternPage(100, 2),
                                   class2modem::test::PatternPage(400, 3)};
  Wire(pages, true);
  rig_.onMessage = [&](uint32_t msg, uintptr_t) {
    // Waiting for data bytes of page 2 makes the cancel land inside a page, with page 1 already
    // complete.
    if (msg == WM_FAXSTATUS && rig_.Session().Page == 2 &&
        rig_.Session().Progress == prgReceivingData && rig_.Session().BytesDone > 0)
      CancelSession(rig_.Rec());
  };
  rig_.Start();
  ASSERT_TRUE(rig_.Run());
  EXPECT_EQ(rig_.FinishCode(), errCancelled);
  EXPECT_EQ(rig_.LogCount(lcReceiveFailed), 1);
  ASSERT_EQ(rig_.Files().size(), 1u);
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig_.Files()[0]);
  EXPECT_TRUE(f.valid);
  ASSERT_EQ(f.pages.size(), 2u); // the page under way is kept as far as it came
  // Only page 1, with its 100 rows, is compared, as page 2 was cut short at no fixed row.
  EXPECT_TRUE(class2modem::test::DecodeLineData(rig_.dir.File("decoded.tif"), f.pages[0].data,
                                                100) == pages[0]);
}

// The names become part of the test names, where GoogleTest allows no dot, hence Class20.
INSTANTIATE_TEST_SUITE_P(Classes, ReceiverClass2,
                         ::testing::Values(ClassCase{"Class2", fcClass2},
                                           ClassCase{"Class20", fcClass2_0}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
