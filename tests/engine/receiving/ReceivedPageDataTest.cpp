// The received file and page data on their own: DLE pairs across reads, Class 2's bit order, the
// 4096-byte block edge, the headers rewritten page by page, the page cut from the file, the size
// limit, and a received fax that never replaces a file.
#include "engine/receiving/ReceivedPageData.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/modem/FaxModem.h"
#include "platform/ErrorCodes.h"
#include "tests/engine/rigs/ReceiverRig.h"

namespace {

using namespace qv;

constexpr char kDle = 0x10;
constexpr char kEtx = 0x03;

class ReceivedPageDataTest : public ::testing::Test {
 protected:
  void Open(TFaxClass cls = fcClass2_0) { rig_.Open(cls); }
  TFaxReceiverRec& R() { return rig_.Rec(); }
  // Puts bytes on the line and reads them as page data: ReadPageData's answer.
  bool Feed(const std::string& bytes) {
    rig_.Line().PeerWrite(bytes);
    bool ended = false;
    while (!ended && PortDataWaiting(R().Session->Port))
      ended = ReadPageData(R());
    return ended;
  }
  void StartPage() {
    ++R().Session->Page;
    R().Session->BytesDone = 0;
    R().PrevDataByte = 255;
    ASSERT_EQ(WritePagePlaceholder(R()), 0);
  }
  // One whole page: placeholder, data (stuffed here), DLE ETX, finished.
  void WholePage(const std::string& data) {
    StartPage();
    std::string stuffed;
    for (char c : data) {
      stuffed += c;
      if (c == kDle)
        stuffed += kDle;
    }
    ASSERT_TRUE(Feed(stuffed + std::string{kDle, kEtx}));
    ASSERT_EQ(FinishPage(R()), 0);
  }

  qvtest::ReceiverRig rig_;
};

TEST_F(ReceivedPageDataTest, DlePairsAcrossReadsAndTheirMeaning) {
  Open();
  ASSERT_TRUE(CreateReceiveFile(R()));
  StartPage();
  EXPECT_FALSE(Feed(std::string("ab") + kDle));                 // a DLE ends this read...
  EXPECT_FALSE(Feed(std::string{kDle, 'c', kDle, 0x1A, kDle})); // ...and pairs with the next
  EXPECT_TRUE(Feed(std::string{kEtx}));
  ASSERT_EQ(FinishPage(R()), 0);
  CloseReceiveFile(R());
  // "ab", DLE DLE as one DLE, "c", DLE SUB as SUB alone; DLE ETX ends the page.
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig_.Files()[0]);
  ASSERT_EQ(f.pages.size(), 1u);
  EXPECT_EQ(f.pages[0].data, (std::string{'a', 'b', kDle, 'c', 0x1A}));
}

TEST_F(ReceivedPageDataTest, EtxAtTheStartOfTheNextReadEndsThePage) {
  Open();
  ASSERT_TRUE(CreateReceiveFile(R()));
  StartPage();
  EXPECT_FALSE(Feed(std::string("xy") + kDle));
  EXPECT_TRUE(Feed(std::string{kEtx}));
  ASSERT_EQ(FinishPage(R()), 0);
  CloseReceiveFile(R());
  EXPECT_EQ(qvtest::ReadReceivedFile(rig_.Files()[0]).pages[0].data, "xy");
}

TEST_F(ReceivedPageDataTest, Class2BytesAreReversedOthersKept) {
  for (TFaxClass cls : {fcClass2, fcClass2_0, fcClass1}) {
    SCOPED_TRACE(static_cast<int>(cls));
    qvtest::ReceiverRig rig;
    rig.Open(cls);
    ASSERT_TRUE(CreateReceiveFile(rig.Rec()));
    rig.Rec().Session->Page = 1;
    ASSERT_EQ(WritePagePlaceholder(rig.Rec()), 0);
    rig.Line().PeerWrite(std::string{0x01, 0x0F, kDle, kEtx});
    while (!ReadPageData(rig.Rec())) {
    }
    ASSERT_EQ(FinishPage(rig.Rec()), 0);
    CloseReceiveFile(rig.Rec());
    const std::string want = cls == fcClass2
                                 ? std::string{static_cast<char>(0x80), static_cast<char>(0xF0)}
                                 : std::string{0x01, 0x0F};
    EXPECT_EQ(qvtest::ReadReceivedFile(rig.Files()[0]).pages[0].data, want);
  }
}

TEST_F(ReceivedPageDataTest, PageOfExactly4096Bytes) {
  Open();
  ASSERT_TRUE(CreateReceiveFile(R()));
  WholePage(std::string(4096, 'U'));
  CloseReceiveFile(R());
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig_.Files()[0]);
  EXPECT_TRUE(f.valid);
  ASSERT_EQ(f.pages.size(), 1u);
  EXPECT_EQ(f.pages[0].data, std::string(4096, 'U'));
}

// The file is a valid fax after every finished page, and the remote's ID keeps its own length
// with the blanks of the creation behind it.
TEST_F(ReceivedPageDataTest, HeadersAreRewrittenPageByPage) {
  Open();
  R().Modem->Fine = true;
  ASSERT_TRUE(CreateReceiveFile(R()));
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig_.Files()[0]);
  EXPECT_TRUE(f.valid);
  EXPECT_EQ(f.stationField, std::string(20, ' '));
  EXPECT_EQ(f.stationId.size(), 20u);
  R().Session->RemoteID = "ABCD";
  WholePage(std::string(5000, '\x22'));
  WholePage(std::string(300, '\x10'));
  f = qvtest::ReadReceivedFile(rig_.Files()[0]); // as a call cut off here would leave it
  EXPECT_TRUE(f.valid);
  ASSERT_EQ(f.pages.size(), 2u);
  EXPECT_EQ(f.pages[0].data.size(), 5000u);
  EXPECT_EQ(f.pages[1].data, std::string(300, '\x10'));
  EXPECT_EQ(f.pages[1].flags, pfHighRes);
  EXPECT_EQ(f.stationId, "ABCD");
  EXPECT_EQ(f.stationField, "ABCD" + std::string(16, ' '));
  // Finishing again between pages counts nothing.
  EXPECT_EQ(FinishPage(R()), 0);
  EXPECT_EQ(qvtest::ReadReceivedFile(rig_.Files()[0]).pages.size(), 2u);
}

TEST_F(ReceivedPageDataTest, DroppedPageIsCutAndTheNextTakesItsPlace) {
  Open();
  ASSERT_TRUE(CreateReceiveFile(R()));
  WholePage("first");
  StartPage();
  ASSERT_TRUE(Feed(std::string("bad page") + kDle + kEtx));
  ASSERT_EQ(DropPage(R()), 0);
  WholePage("second");
  CloseReceiveFile(R());
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig_.Files()[0]);
  EXPECT_TRUE(f.valid);
  ASSERT_EQ(f.pages.size(), 2u);
  EXPECT_EQ(f.pages[1].data, "second");
}

// The file closed while a page is open (its data ended, but no page status came, or the call
// broke off mid-page): that page is kept as far as it came, and the file holds exactly the
// pages it counts.
TEST_F(ReceivedPageDataTest, APageStillOpenAtTheCloseIsKeptAndCounted) {
  for (const std::string& tail : {std::string{kDle, kEtx}, std::string("half a pa")}) {
    SCOPED_TRACE(tail.size());
    qvtest::ReceiverRig rig;
    rig.Open(fcClass2_0);
    TFaxReceiverRec& r = rig.Rec();
    ASSERT_TRUE(CreateReceiveFile(r));
    for (const std::string& data : {std::string("first"), std::string("unconfirmed")}) {
      ++r.Session->Page;
      r.Session->BytesDone = 0;
      r.PrevDataByte = 255;
      ASSERT_EQ(WritePagePlaceholder(r), 0);
      rig.Line().PeerWrite(data + (data == "first" ? std::string{kDle, kEtx} : tail));
      while (PortDataWaiting(r.Session->Port) && !ReadPageData(r)) {
      }
      if (data == "first") {
        ASSERT_EQ(FinishPage(r), 0);
      }
    }
    CloseReceiveFile(r);
    qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig.Files()[0]);
    EXPECT_TRUE(f.valid);
    ASSERT_EQ(f.pages.size(), 2u);
    EXPECT_EQ(f.pages[0].data, "first");
    EXPECT_EQ(f.pages[1].data, tail.size() == 2 ? "unconfirmed" : "unconfirmedhalf a pa");
  }
}

TEST_F(ReceivedPageDataTest, APageBeyondAnySaneSizeEndsWithAnError) {
  Open();
  ASSERT_TRUE(CreateReceiveFile(R()));
  StartPage();
  R().Session->BytesDone = kMaxReceivedPageBytes - 2;
  EXPECT_TRUE(Feed("abcd"));
  EXPECT_EQ(R().Session->SessionError(), errDiskFull);
  EXPECT_EQ(rig_.Errors(), std::vector<int16_t>{errDiskFull});
}

TEST_F(ReceivedPageDataTest, AReceivedFaxNeverReplacesAFile) {
  Open();
  // A name the component gives that holds a file already: refused, the file left as it was.
  const std::string taken = rig_.dir.File("FAX0001.APF");
  qvtest::WriteBytes(taken, {1, 2, 3});
  rig_.fixedName = taken;
  EXPECT_FALSE(CreateReceiveFile(R()));
  EXPECT_EQ(R().Session->ErrorCode, errFileExists);
  EXPECT_EQ(qvtest::ReadBytes(taken), (std::vector<uint8_t>{1, 2, 3}));
  // A name in a folder that is not there fails the creation too.
  rig_.fixedName.clear();
  rig_.Session().DestinationDir = rig_.dir.File("missing/folder");
  EXPECT_FALSE(CreateReceiveFile(R()));
  EXPECT_NE(R().Session->ErrorCode, 0);
}

} // namespace
