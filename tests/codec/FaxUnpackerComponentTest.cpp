/*
 * Runs TQvFaxUnpacker on small APF files built in memory and written to a temporary directory.
 * Page encodes the lines, ApfBytes joins the pages into a file, and the component gets the file's
 * name before an operation such as ReadPageCount or PageToBitmap. Failures are compared by error
 * code through CodeOf. The later tests call back into the component from status handlers and from
 * the yield hook while a page is being decoded; that hook is set outside the component, so they
 * put the old one back.
 */
#include "codec/FaxUnpackerComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderTestUtil.h"
#include "platform/ErrorCodes.h"
#include "platform/QvException.h"
#include "platform/YieldHook.h"

namespace {

using qv::TQvFaxUnpacker;
using qvdec::ApfPage;
using qvdec::BitWriter;

using qvdec::kEndOfPage;

// Each line is a white run, two black pixels and a white run, together 1728 pixels. With inkAt = 3
// that is 3 + 2 + 1723. Lines are padded to whole bytes because each becomes a record of its own,
// and the end-of-page record comes last.
ApfPage Page(uint16_t flags, int lines, int inkAt = 3) {
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < lines; ++i) {
    BitWriter w;
    w.Line({inkAt, 2, 1726 - inkAt});
    w.AlignByte();
    records.push_back(w.Bytes());
  }
  records.push_back(kEndOfPage);
  return ApfPage{static_cast<uint16_t>(flags | qv::pfLengthWords), qvdec::AsLineRecords(records)};
}

// A result of 0 means that nothing was thrown. Exceptions of types other than EQvException aren't
// caught and fail the calling test.
int16_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const qv::EQvException& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Only the defaults that are not zero or empty.
TEST(FaxUnpackerComponent, DefaultsThatAreNotZero) {
  TQvFaxUnpacker u;
  EXPECT_TRUE(u.Options() == qv::TUnpackerOptionsSet{qv::uoYield});
  EXPECT_EQ(u.AutoScaleMode(), qv::asDoubleHeight);
  const struct {
    const char* field;
    uint32_t got;
  } factors[] = {{"HorizMult", u.HorizMult()},
                 {"HorizDiv", u.HorizDiv()},
                 {"VertMult", u.VertMult()},
                 {"VertDiv", u.VertDiv()}};
  for (const auto& f : factors)
    EXPECT_EQ(f.got, 1u) << f.field;
}

TEST(FaxUnpackerComponent, ZeroFactorsAreIgnored) {
  TQvFaxUnpacker u;
  // A zero is dropped without an error and the earlier value stays, so a divisor can't become zero
  // this way. The 3 set afterwards shows that the setter still takes valid values.
  u.SetHorizDiv(0);
  u.SetHorizMult(0);
  u.SetVertMult(0);
  u.SetVertDiv(0);
  EXPECT_EQ(u.HorizDiv(), 1u);
  EXPECT_EQ(u.VertDiv(), 1u);
  u.SetHorizDiv(3);
  EXPECT_EQ(u.HorizDiv(), 3u);
}

TEST(FaxUnpackerComponent, InFileNameSetsOutFileNameAndComparesExactly) {
  TQvFaxUnpacker u;
  u.SetInFileName("/fax/A.APF");
  EXPECT_EQ(u.OutFileName(), "/fax/A");
  u.SetOutFileName("kept");
  // Setting a new input name derives the output name by cutting off the extension, which would
  // overwrite "kept". An unchanged name skips that step.
  u.SetInFileName("/fax/A.APF"); // the same name: nothing changes
  EXPECT_EQ(u.OutFileName(), "kept");
  // Names that differ only by case are different files here.
  u.SetInFileName("/fax/a.apf");
  EXPECT_EQ(u.InFileName(), "/fax/a.apf");
  EXPECT_EQ(u.OutFileName(), "/fax/a");
  // The dot belongs to the directory, not to the file name, so nothing may be cut off.
  u.SetInFileName("/fax.d/cover");
  EXPECT_EQ(u.OutFileName(), "/fax.d/cover");
}

TEST(FaxUnpackerComponent, ReadsCountAndFirstPageFlags) {
  qvtest::TempDir dir;
  const std::string name = dir.File("f.apf");
  // The first page alone has the two flags, so a true result can't have come from a later page.
  qvtest::WriteBytes(
      name, qvdec::ApfBytes({Page(qv::pfHighRes | qv::pfWide, 1), Page(0, 1), Page(0, 2)}));
  TQvFaxUnpacker u;
  u.SetInFileName(name);
  EXPECT_EQ(u.ReadPageCount(), 3);
  EXPECT_TRUE(u.IsFirstPageHighRes());
  EXPECT_TRUE(u.IsFirstPageWide());

  const std::string foreign = dir.File("x.txt");
  qvtest::WriteBytes(foreign, std::vector<uint8_t>(100, 'x'));
  u.SetInFileName(foreign);
  EXPECT_EQ(CodeOf([&] { u.ReadPageCount(); }), qv::errNotApfFile);
  EXPECT_EQ(CodeOf([&] { u.IsFirstPageWide(); }), qv::errNotApfFile);
  u.SetInFileName(dir.File("missing.apf"));
  EXPECT_EQ(CodeOf([&] { u.ReadPageCount(); }), qv::errFileNotFound);
  // An empty name is reported like a missing file.
  u.SetInFileName("");
  EXPECT_EQ(CodeOf([&] { u.PageToBitmap(1); }), qv::errFileNotFound);
}

TEST(FaxUnpackerComponent, PageToBitmapByAutoScaleMode) {
  qvtest::TempDir dir;
  const std::string name = dir.File("f.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({Page(0, 4, 100), Page(qv::pfHighRes, 4, 100)}));
  struct Case {
    qv::TAutoScaleMode mode;
    int page;
    int32_t width, height;
  };
  // Ink at pixels 101 and 102: byte 13, so 14 bytes used; halved, pixel 51 in byte 7, 8 used.
  const Case cases[] = {
      {qv::asDoubleHeight, 1, 112, 8}, {qv::asNone, 1, 64, 4},  {qv::asHalfWidth, 1, 64, 4},
      {qv::asDoubleHeight, 2, 112, 4}, {qv::asNone, 2, 112, 4},
  };
  for (const auto& c : cases) {
    TQvFaxUnpacker u;
    u.SetInFileName(name);
    u.SetAutoScaleMode(c.mode);
    const qv::MonoBitmap bm = u.PageToBitmap(c.page);
    EXPECT_EQ(bm.Width(), c.width) << c.mode << " " << c.page;
    EXPECT_EQ(bm.Height(), c.height) << c.mode << " " << c.page;
    // The page comes in the bitmap's own sense: the ink is black.
    EXPECT_TRUE(bm.IsBlack(c.width == 64 ? 50 : 100, 0));
    EXPECT_FALSE(bm.IsBlack(0, 0));
  }
  TQvFaxUnpacker u;
  u.SetInFileName(name);
  // Pages count from 1 and the file has two, so 3 and 0 are the nearest numbers outside. Both give
  // the same code as a file in a foreign format.
  EXPECT_EQ(CodeOf([&] { u.PageToBitmap(3); }), qv::errNotApfFile);
  EXPECT_EQ(CodeOf([&] { u.PageToBitmap(0); }), qv::errNotApfFile);
}

TEST(FaxUnpackerComponent, ScalingAndCompressionSettings) {
  qvtest::TempDir dir;
  const std::string name = dir.File("f.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({Page(qv::pfHighRes, 10)}));
  TQvFaxUnpacker u;
  u.SetInFileName(name);
  // The factors are stored at once but have no effect until scaling is switched on. Then the width
  // goes from 16 to 16 / 2 = 8 and the height from 10 to 10 * 3 = 30.
  u.SetHorizDiv(2);
  u.SetVertMult(3);
  EXPECT_EQ(u.PageToBitmap(1).Width(), 16); // scaling is off
  u.SetScaling(true);
  const qv::MonoBitmap bm = u.PageToBitmap(1);
  EXPECT_EQ(bm.Width(), 8);
  EXPECT_EQ(bm.Height(), 30);

  u.SetWhitespaceCompression(true);
  // From must not be smaller than To, yet the setters accept 5 and 6. The pair is checked when an
  // operation starts, even one that only counts pages, so the two values can be set one after the
  // other.
  u.SetWhitespaceFrom(5);
  u.SetWhitespaceTo(6);
  EXPECT_EQ(CodeOf([&] { u.PageToBitmap(1); }), qv::errBadArgument);
  EXPECT_EQ(CodeOf([&] { u.ReadPageCount(); }), qv::errBadArgument);
  u.SetWhitespaceTo(2);
  EXPECT_EQ(u.ReadPageCount(), 1);
}

TEST(FaxUnpackerComponent, StatusEventsAndTheirExceptions) {
  qvtest::TempDir dir;
  const std::string name = dir.File("f.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({Page(qv::pfHighRes, 3)}));
  TQvFaxUnpacker u;
  u.SetInFileName(name);
  int calls = 0;
  int32_t lastDone = 0, lastTotal = 0;
  u.OnStatus = [&](qv::TQvCustomFaxUnpacker* sender, const std::string& fName, int page,
                   int32_t done, int32_t total) {
    EXPECT_EQ(sender, &u);
    EXPECT_EQ(fName, name);
    EXPECT_EQ(page, 1);
    ++calls;
    lastDone = done;
    lastTotal = total;
  };
  int lines = 0;
  u.OnOutputLine = [&](qv::TQvCustomFaxUnpacker*, bool, bool, uint8_t*, int, int) { ++lines; };
  u.PageToBitmap(1);
  EXPECT_GT(calls, 3);
  EXPECT_EQ(lastDone, lastTotal);
  EXPECT_EQ(lines, 0); // the bitmap builder collects the lines itself
  // An exception of a status handler reaches the caller as it is.
  u.OnStatus = [](qv::TQvCustomFaxUnpacker*, const std::string&, int, int32_t, int32_t) {
    throw std::runtime_error("status");
  };
  EXPECT_THROW(u.PageToBitmap(1), std::runtime_error);
  u.OnStatus = nullptr;
  EXPECT_EQ(u.PageToBitmap(1).Height(), 3);
}

TEST(FaxUnpackerComponent, AbortWhileYieldingReturnsThePartDecoded) {
  qvtest::TempDir dir;
  const std::string name = dir.File("f.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({Page(qv::pfHighRes, 100)}));
  TQvFaxUnpacker u;
  u.SetInFileName(name);
  // Yields come after every byte while the lines decoded are a multiple of 16; abort at the
  // first one after 100 bytes.
  int bytes = 0;
  u.OnStatus = [&](qv::TQvCustomFaxUnpacker*, const std::string&, int, int32_t, int32_t) {
    ++bytes;
  };
  // The hook holds references to locals of this test, so the old one has to be back before they go
  // out of scope.
  auto old = qv::SetYieldHook([&] {
    if (bytes > 100)
      u.SetOptions({qv::uoYield, qv::uoAbort});
    return false;
  });
  const qv::MonoBitmap part = u.PageToBitmap(1);
  EXPECT_GT(part.Height(), 0);
  EXPECT_LT(part.Height(), 100);
  // Yields happen at multiples of 16 lines, so the abort can take effect at a height such as 16 or
  // 32. A height of 0 would pass this check too, hence the separate test above.
  EXPECT_EQ(part.Height() % 16, 0);
  // The next operation starts without the abort, though the option is still set.
  qv::SetYieldHook(old);
  EXPECT_TRUE(u.Options().Contains(qv::uoAbort));
  EXPECT_EQ(u.PageToBitmap(1).Height(), 100);
}

TEST(FaxUnpackerComponent, AnotherOperationFromAHandlerDoesNotPullTheCoreAway) {
  qvtest::TempDir dir;
  const std::string name = dir.File("f.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({Page(qv::pfHighRes, 40)}));
  TQvFaxUnpacker u;
  u.SetInFileName(name);
  bool nested = false;
  int inner = 0;
  u.OnStatus = [&](qv::TQvCustomFaxUnpacker*, const std::string&, int, int32_t, int32_t) {
    if (nested)
      return;
    // The flag is set before the inner call, so a status event raised by that call returns at once
    // instead of nesting further. The outer page must still come out with all 40 lines.
    nested = true;
    inner = u.ReadPageCount();
  };
  EXPECT_EQ(u.PageToBitmap(1).Height(), 40);
  EXPECT_EQ(inner, 1);
}

TEST(FaxUnpackerComponent, AbortStillReachesThePageUnderWayAfterAHandlerRanAnotherOperation) {
  qvtest::TempDir dir;
  const std::string name = dir.File("f.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({Page(qv::pfHighRes, 100)}));
  TQvFaxUnpacker u;
  u.SetInFileName(name);
  int bytes = 0;
  int inner = 0;
  u.OnStatus = [&](qv::TQvCustomFaxUnpacker*, const std::string&, int, int32_t, int32_t) {
    // The inner operation is over long before the abort, which comes after more than 100 status
    // calls. The abort must then act on the outer page and not on the core that the inner call
    // built. Counting before comparing keeps a nested status event from starting the inner call
    // again.
    if (++bytes == 1)
      inner = u.ReadPageCount(); // builds a core of its own
  };
  auto old = qv::SetYieldHook([&] {
    if (bytes > 100)
      u.SetOptions({qv::uoYield, qv::uoAbort});
    return false;
  });
  const qv::MonoBitmap part = u.PageToBitmap(1);
  qv::SetYieldHook(old);
  EXPECT_EQ(inner, 1);
  EXPECT_GT(part.Height(), 0);
  EXPECT_LT(part.Height(), 100);
  u.OnStatus = nullptr;
  // uoAbort is still in the options here, but it was set before this operation began and so
  // doesn't stop it.
  EXPECT_EQ(u.PageToBitmap(1).Height(), 100);
}

} // namespace
