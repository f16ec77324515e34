// The viewer component: properties forwarded to its window, exceptions, events and drops.
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/QvException.h"
#include "platform/YieldHook.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/FaxViewer.h"

namespace {

using namespace viewtest;
using qv::TQvFaxViewer;

// The component with its events counted.
struct Viewer {
  // Each test or case makes its own Viewer, so the counts and lists start empty and belong to one
  // component alone.
  TQvFaxViewer v;
  int pageChanges = 0;
  std::vector<int32_t> errors;
  std::vector<std::string> drops;
  // The handlers capture this, so a Viewer has to stay where it was built. They are set before
  // resize and show, so events raised by those calls would be counted as well.
  Viewer() {
    v.OnPageChange = [this](qv::TQvCustomFaxViewer*) { ++pageChanges; };
    v.OnViewerError = [this](qv::TQvCustomFaxViewer*, int32_t code) { errors.push_back(code); };
    v.OnDropFile = [this](qv::TQvCustomFaxViewer*, const std::string& f) { drops.push_back(f); };
    v.resize(300, 200);
    v.show();
  }
};

// Returns the code of an EQvException that f raises, or 0 when f returns normally, so comparing
// with an error code also proves that something was raised. Exceptions of other types pass through
// and fail the test.
int16_t RaisedCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const qv::EQvException& e) {
    return e.ErrorCode();
  }
  return 0;
}

class FaxViewerComponent : public testing::Test {
 protected:
  // Writes the three-page fax on the first call and returns the same path afterwards. gtest builds
  // a new fixture for each test, so no test sees another's file.
  const std::string& Fax() {
    if (fax.empty())
      fax = WriteFax(
          dir, "fax.apf",
          {{PatternPage(1728, 300, 1)}, {PatternPage(1728, 300, 2)}, {PatternPage(1728, 300, 3)}});
    return fax;
  }
  qvtest::TempDir dir;
  std::string fax;
};

TEST_F(FaxViewerComponent, Table) {
  struct Case {
    const char* name;
    std::function<void(Viewer&)> run;
  };
  // The cases capture this path and the fixture by reference and run before the test returns, so
  // both outlive them.
  const std::string file = Fax();
  const std::vector<Case> cases = {
      {"the same name does nothing, another letter case loads again",
       [&](Viewer& c) {
         c.v.SetFileName(file);
         EXPECT_EQ(c.pageChanges, 0);
         const std::string upper = dir.File("FAX.apf");
         // The directory is shared by all cases of the table, and the rotation case below loads
         // this copy, so this case has to run before it. skip_existing leaves a file that is
         // already there as it is.
         std::filesystem::copy_file(file, upper, std::filesystem::copy_options::skip_existing);
         c.v.SetFileName(upper);
         EXPECT_EQ(c.pageChanges, 1);
         EXPECT_EQ(c.v.FileName(), upper);
       }},
      {"a missing file raises and keeps the name",
       [&](Viewer& c) {
         const std::string missing = dir.File("missing.apf");
         EXPECT_EQ(RaisedCode([&] { c.v.SetFileName(missing); }), qv::errFileNotFound);
         // The property keeps the failed name, unlike a name refused during a decode, which is
         // dropped.
         EXPECT_EQ(c.v.FileName(), missing);
         // The window still shows the file it had; a fresh component shows nothing.
         Viewer fresh;
         EXPECT_EQ(RaisedCode([&] { fresh.v.SetFileName(missing); }), qv::errFileNotFound);
         EXPECT_EQ(fresh.v.PageCount(), 0);
         EXPECT_EQ(fresh.v.CurrentPage(), 0);
       }},
      {"a factor of 0 is ignored; factors reach the window only with Scaling",
       [&](Viewer& c) {
         c.v.SetHorizMult(0);
         EXPECT_EQ(c.v.HorizMult(), 1u);
         c.v.SetHorizDiv(2);
         // With Scaling off the divisor is only stored: the window is not laid out again and no
         // page change is raised.
         EXPECT_EQ(c.pageChanges, 0);
         c.v.SetScaling(true);
         EXPECT_EQ(c.pageChanges, 1);
         // The stored factors take effect now: 1728 * 1 / 2 = 864.
         EXPECT_EQ(c.v.Viewer()->ScaledWidth(), 864);
         c.v.SetScaling(false);
         EXPECT_EQ(c.v.Viewer()->ScaledWidth(), 1728);
         // Switching Scaling off brings the window back to 1:1 but leaves the factor in the
         // property, so switching it on again reuses it.
         EXPECT_EQ(c.v.HorizDiv(), 2u);
         // A factor the window refuses is raised.
         c.v.SetScaling(true);
         EXPECT_EQ(RaisedCode([&] { c.v.SetHorizMult(3000000000u); }), qv::errBadArgument);
       }},
      {"a batch of four factor writes lays the page out once",
       [&](Viewer& c) {
         c.v.SetScaling(true);
         // Switching Scaling on can raise a page change of its own, so the count starts after it.
         c.pageChanges = 0;
         c.v.BeginUpdate();
         c.v.SetHorizMult(1);
         c.v.SetHorizDiv(4);
         c.v.SetVertMult(1);
         c.v.SetVertDiv(4);
         EXPECT_EQ(c.pageChanges, 0);
         // The four writes were held back until here and arrive as one change; the height becomes
         // 300 * 1 / 4 = 75.
         c.v.EndUpdate();
         EXPECT_EQ(c.pageChanges, 1);
         EXPECT_EQ(c.v.Viewer()->ScaledHeight(), 75);
       }},
      {"a page beyond the last raises, navigation stops at the ends",
       [&](Viewer& c) {
         // Pages count from 1, so for this fax of three pages both 4 and 0 are out of range.
         EXPECT_EQ(RaisedCode([&] { c.v.SetCurrentPage(c.v.PageCount() + 1); }),
                   qv::errBadArgument);
         EXPECT_EQ(RaisedCode([&] { c.v.SetCurrentPage(0); }), qv::errBadArgument);
         c.v.PrevPage();
         c.v.FirstPage();
         EXPECT_EQ(c.pageChanges, 0);
         c.v.NextPage();
         c.v.LastPage();
         EXPECT_EQ(c.v.CurrentPage(), 3);
         c.v.NextPage();
         // NextPage went from 1 to 2 and LastPage from 2 to 3, which makes two changes; the
         // NextPage on page 3 added none.
         EXPECT_EQ(c.pageChanges, 2);
         Viewer empty;
         empty.v.SetCurrentPage(5); // without a file: ignored
         EXPECT_EQ(empty.v.CurrentPage(), 0);
       }},
      {"the page width is 1 without a file and the turned width with one",
       [&](Viewer& c) {
         EXPECT_EQ(c.v.PageWidth(), 1728);
         c.v.SetRotation(1);
         // A rotation of 1 swaps the sides of the 1728 x 300 page, so its width is now the former
         // height.
         EXPECT_EQ(c.v.PageWidth(), 300);
         EXPECT_EQ(RaisedCode([&] { c.v.SetRotation(7); }), qv::errBadArgument);
         // The refused value 7 leaves the earlier rotation in place.
         EXPECT_EQ(c.v.Rotation(), 1);
         // Loading leaves the window unturned and 1:1, and so the properties.
         c.v.SetFileName(dir.File("FAX.apf"));
         EXPECT_EQ(c.v.Rotation(), 0);
         Viewer empty;
         EXPECT_EQ(empty.v.PageWidth(), 1);
       }},
      {"a failed whole-fax decode is raised",
       [&](Viewer& c) {
         const std::string liar = WriteFax(dir, "liar.apf", {{PatternPage(1728, 50)}}, 2);
         // Loading this file raises nothing; the error comes up only when all its pages are asked
         // for.
         c.v.SetFileName(liar);
         EXPECT_EQ(RaisedCode([&] { c.v.SetLoadWholeFax(true); }), qv::errNotApfFile);
         // The property stays on although the decode failed, and the one failure is both raised to
         // the caller and reported once through OnViewerError.
         EXPECT_TRUE(c.v.LoadWholeFax());
         EXPECT_EQ(c.errors, std::vector<int32_t>{qv::errNotApfFile});
       }},
      {"a drop becomes the file name and reaches OnDropFile; a failed one OnViewerError",
       [&](Viewer& c) {
         const std::string other = WriteFax(dir, "other.apf", {{PatternPage(1728, 80)}});
         ASSERT_TRUE(DropFiles(c.v, {other, file}));
         // Of several dropped files only the first is taken, and OnDropFile is called once, for
         // that one.
         EXPECT_EQ(c.v.FileName(), other);
         EXPECT_EQ(c.drops, std::vector<std::string>{other});
         EXPECT_EQ(c.v.PageCount(), 1);
         qvtest::WriteBytes(dir.File("notes.apf"), {'n', 'o', '\n'});
         ASSERT_TRUE(DropFiles(c.v, {dir.File("notes.apf")}));
         // A drop has no caller to raise to, so the load error goes to OnViewerError. OnDropFile
         // is still told the name.
         EXPECT_EQ(c.errors, std::vector<int32_t>{qv::errNotApfFile});
         EXPECT_EQ(c.drops.back(), dir.File("notes.apf"));
         // Switched off, drops are not taken.
         c.v.SetAcceptDragged(false);
         EXPECT_FALSE(DropFiles(c.v, {file}));
         c.v.SetAcceptDragged(true);
         EXPECT_TRUE(DropFiles(c.v, {file}));
         EXPECT_EQ(c.v.FileName(), file);
       }},
      {"colours, border and steps reach the window",
       [&](Viewer& c) {
         // Only the middle byte is set, so the colour reads the same whether red or blue comes
         // first.
         c.v.SetBGColor(0x00FF00);
         c.v.SetBorderStyle(qv::bsNone);
         EXPECT_EQ(c.v.frameShape(), QFrame::NoFrame);
         c.v.SetVertScroll(20);
         c.v.SetCurrentPage(2);
         // The page switch accounts for the one change; colour, border and scroll step raise none.
         EXPECT_EQ(c.pageChanges, 1);
         QTest::keyClick(&c.v, Qt::Key_Down);
         EXPECT_EQ(c.v.Viewer()->VScrollPos(), 20);
         EXPECT_EQ(Rgb(Shot(c.v), 2, 2), 0x00FF00u); // paper takes the background colour
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new component with the fax already loaded and the count cleared, so it
    // sees only the changes it causes itself.
    Viewer comp;
    comp.v.SetFileName(file);
    comp.pageChanges = 0;
    c.run(comp);
  }
}

// Runs f from the yield hook of the next decode's second yield, and then lets events run.
void WhileDecoding(const std::function<void()>& start, const std::function<void()>& f) {
  int calls = 0;
  const qv::YieldHook old = qv::SetYieldHook([&] {
    // The count is raised before f runs, so yields from within f cannot start it a second time.
    if (++calls == 2)
      f();
    QApplication::processEvents();
    return false;
  });
  start();
  // The hook refers to calls and f, so it has to be taken out before this function returns.
  qv::SetYieldHook(old);
  // With fewer than two yields f would never have run, and the caller's checks would prove
  // nothing.
  ASSERT_GE(calls, 2);
}

TEST_F(FaxViewerComponent, KeepingAllPagesWhileTheWindowDecodesChangesNothing) {
  Viewer c;
  int16_t refused = 0;
  WhileDecoding([&] { c.v.SetFileName(Fax()); },
                [&] { refused = RaisedCode([&] { c.v.SetLoadWholeFax(true); }); });
  EXPECT_EQ(refused, qv::errBadArgument);
  EXPECT_FALSE(c.v.LoadWholeFax()) << "the property says what the window does";
  // The refusal lasts only as long as the decode: the same request now succeeds and decodes all
  // three pages.
  c.v.SetLoadWholeFax(true);
  EXPECT_EQ(c.v.Viewer()->DecodedPages(), 3);
}

TEST_F(FaxViewerComponent, AFileDroppedWhileTheWindowDecodesIsNotTaken) {
  Viewer c;
  const std::string other = WriteFax(dir, "other.apf", {{PatternPage(1728, 80)}});
  // Starts as true, so that a false afterwards shows the drop was really tried and turned down.
  bool taken = true;
  WhileDecoding([&] { c.v.SetFileName(Fax()); }, [&] { taken = DropFiles(c.v, {other}); });
  EXPECT_FALSE(taken);
  EXPECT_EQ(c.v.FileName(), Fax()) << "the name of the file the window shows";
  EXPECT_TRUE(c.drops.empty());
  EXPECT_TRUE(c.errors.empty());
  EXPECT_EQ(c.v.PageCount(), 3);
  EXPECT_TRUE(DropFiles(c.v, {other})) << "taken once the load is done";
  EXPECT_EQ(c.v.FileName(), other);
}

TEST_F(FaxViewerComponent, AFileNameWrittenWhileTheWindowDecodesIsRefusedAndNotKept) {
  Viewer c;
  const std::string other = WriteFax(dir, "other.apf", {{PatternPage(1728, 80)}});
  int16_t refused = 0;
  WhileDecoding([&] { c.v.SetFileName(Fax()); },
                [&] { refused = RaisedCode([&] { c.v.SetFileName(other); }); });
  EXPECT_EQ(refused, qv::errBadArgument);
  EXPECT_EQ(c.v.FileName(), Fax()) << "the name of the file the window shows";
  EXPECT_EQ(c.v.PageCount(), 3);
  // This works only because the refused name was not kept; had it been, the write would count as
  // the same name and do nothing.
  c.v.SetFileName(other);
  EXPECT_EQ(c.v.PageCount(), 1) << "the same name written again loads it";
}

TEST_F(FaxViewerComponent, StartsAsItsPropertiesSay) {
  // Made directly and not through Viewer, which would resize it to 300 x 200 and hide the initial
  // size.
  TQvFaxViewer v;
  EXPECT_EQ(v.width(), 100);
  EXPECT_EQ(v.height(), 50);
  EXPECT_EQ(v.BorderStyle(), qv::bsSingle);
  EXPECT_EQ(v.AutoScaleMode(), qv::asDoubleHeight);
  EXPECT_TRUE(v.AcceptDragged());
  EXPECT_EQ(v.HorizScroll(), 8u);
  EXPECT_EQ(v.FileName(), "");
  EXPECT_EQ(v.PageCount(), 0);
}

} // namespace
