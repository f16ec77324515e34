// Cover templates (.FCT) and cover data files (.FCD): encoding, damage, the shipped templates,
// and a render killed before its rename.
#include <QImage>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/covers/CoverDataFile.h"
#include "app/covers/CoverTemplate.h"
#include "app/settings/AppPaths.h"
#include "tests/app/AppHome.h"
#include "tests/support/ProgramRunner.h"

namespace {

using apptest::AppHome;
using qv::TCoverTemplateItem;
namespace fs = std::filesystem;

// The shipped files are found relative to the test data folder, which is fixed when the tests are
// built.
std::string Shipped(const std::string& name) {
  return std::string(QV_TESTDATA_DIR) + "/../../share/quorvelle/" + name;
}

std::string Tools() {
  return QV_TOOLS_DIR;
}

// Binary mode keeps "\r\n" visible to the comparisons. A file that cannot be opened reads as an
// empty string.
std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CoverTemplate, TheSmallestEncodingOfEveryValue) {
  TCoverTemplateItem item;
  item.Kind = qv::ciShape;
  // The four numbers need different widths: -5 fits a signed byte, 200 and -129 just miss it and
  // take two bytes, and 70000 takes four.
  item.Left = -5;
  item.Top = 200;
  item.Width = 70000;
  item.Height = -129;
  item.Text = "Hi";
  item.FontName = "Arial";
  item.FontSize = 20;
  item.Bold = true;
  const std::vector<uint8_t> want = {
      0x01, 0x02, 2,    0x02, 0xFB, 0x03, 200,  0,   0x04, 0x70, 0x11, 0x01, 0x00, 0x03, 0x7F,
      0xFF, 0x06, 2,    'H',  'i',  0x06, 5,    'A', 'r',  'i',  'a',  'l',  0x02, 20,   0x09,
      0x08, 0x08, 0x02, 0,    0x02, 0,    0x02, 1,   0x02, 0,    0x02, 0,    0x02, 0,    0x00};
  EXPECT_EQ(qv::WriteCoverTemplate({item}), want);
  EXPECT_EQ(qv::ReadCoverTemplate(want.data(), want.size()), std::vector<TCoverTemplateItem>{item});
  item.Text.assign(300, 'x'); // past 255 characters: the long form
  const auto bytes = qv::WriteCoverTemplate({item});
  // Offset 16 is the type byte of Text: before it come one opening byte, then Kind and the four
  // numbers with 2 + 2 + 3 + 5 + 3 bytes. A length of 300 does not fit the single length byte of
  // the short form.
  EXPECT_EQ(bytes[16], 0x0C);
  EXPECT_EQ(qv::ReadCoverTemplate(bytes.data(), bytes.size()),
            std::vector<TCoverTemplateItem>{item});
}

// An older template may hold a font or pen out of range in one item: that item is left out and
// the items after it are still read.
TEST(CoverTemplate, AnItemOutOfRangeIsLeftOutAndTheRestRead) {
  TCoverTemplateItem first, last;
  first.Text = "first";
  last.Text = "last";
  last.Kind = qv::ciLine;
  // The rows mark out the limits: a font size from 1 to 400 and a pen width from 0 to 100 are
  // kept, and one step beyond either end drops the item.
  const struct {
    int32_t font, pen;
    bool kept;
  } cases[] = {{0, 1, false},     {401, 1, false},      {-20, 1, false},  {400, 1, true},
               {1, 0, true},      {12, 100, true},      {12, 101, false}, {12, -1, false},
               {70000, 1, false}, {12, 1 << 30, false}, {500, 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.font) + "/" + std::to_string(c.pen));
    TCoverTemplateItem middle = first;
    middle.Text = "middle";
    middle.FontSize = c.font;
    middle.PenWidth = c.pen;
    // The writer does not check the ranges, so it can produce the bad item. The two items after it
    // show that the reader consumed the rejected item completely and did not lose its place.
    const auto bytes = qv::WriteCoverTemplate({first, middle, last, last});
    const auto items = qv::ReadCoverTemplate(bytes.data(), bytes.size());
    const std::vector<TCoverTemplateItem> want =
        c.kept ? std::vector<TCoverTemplateItem>{first, middle, last, last}
               : std::vector<TCoverTemplateItem>{first, last, last};
    EXPECT_EQ(items, want);
  }
}

TEST(CoverTemplate, DamageEndsTheItemsAndKeepsThoseBefore) {
  TCoverTemplateItem good;
  good.Text = "ok";
  // Items follow one another without a file header, so the size of this one is also the offset at
  // which a second item starts.
  const auto one = qv::WriteCoverTemplate({good});
  // A type byte that does not fit ends the read.
  auto typo = qv::WriteCoverTemplate({good, good});
  typo[one.size() + 1] = 0x06; // the second item's Kind as a string
  EXPECT_EQ(qv::ReadCoverTemplate(typo.data(), typo.size()).size(), 1u);

  // A long string that claims 2 GiB.
  std::vector<uint8_t> huge = one;
  // A second item that is sound up to its text, whose length field then claims far more than the
  // single byte that follows. The length has to be compared with what is left in the buffer; the
  // item before it is kept.
  const std::vector<uint8_t> tail = {0x01, 0x02, 0,    0x02, 0,    0x02, 0,    0x02, 0,
                                     0x02, 0,    0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  huge.insert(huge.end(), tail.begin(), tail.end());
  EXPECT_EQ(qv::ReadCoverTemplate(huge.data(), huge.size()).size(), 1u);

  // A Boolean of another type byte is False and the item goes on.
  auto odd = one;
  // Counted from the end: three one-byte Booleans, six integers of two bytes each and the closing
  // byte make 3 + 12 + 1 = 16.
  const size_t boldAt = one.size() - 16; // Bold, Italic, Underline, then six integers, list end
  ASSERT_EQ(odd[boldAt], 0x08);
  odd[boldAt] = 0x02;
  const auto items = qv::ReadCoverTemplate(odd.data(), odd.size());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].Bold);
  // A wrong list end is damage.
  std::vector<uint8_t> end(one.begin(), one.end() - 1);
  // All values of the item are intact, yet it is dropped because it is not closed properly. An
  // item counts only once its end has been read.
  end.push_back(0x01);
  EXPECT_TRUE(qv::ReadCoverTemplate(end.data(), end.size()).empty());
}

TEST(CoverTemplate, ShippedTemplateCutAtEveryOffsetKeepsTheWholeItemsBeforeTheCut) {
  const std::string name = Shipped("Covers/qv0001.fct");
  const auto bytes = qvtest::ReadBytes(name);
  const auto items = qv::ReadCoverTemplate(bytes.data(), bytes.size());
  ASSERT_GT(items.size(), 10u);
  // ends[k - 1] is the length of the file after its first k items. This holds only if the shipped
  // file uses the writer's own encoding, which the size check after the loop confirms.
  std::vector<size_t> ends;
  for (size_t k = 1; k <= items.size(); ++k)
    ends.push_back(qv::WriteCoverTemplate({items.begin(), items.begin() + k}).size());
  ASSERT_EQ(ends.back(), bytes.size()) << "the shipped file is written in the smallest encoding";
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    // The head is a copy, so the bytes beyond the cut are not in the buffer that is read.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + cut);
    const auto read = qv::ReadCoverTemplate(head.data(), head.size());
    // upper_bound counts the ends that are at or before the cut: a cut exactly behind the third
    // item gives 3, one byte less gives 2, and a cut at 0 gives 0.
    const size_t whole = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin();
    ASSERT_EQ(read.size(), whole) << cut;
    ASSERT_TRUE(std::equal(read.begin(), read.end(), items.begin())) << cut;
  }
}

TEST(CoverTemplate, ShippedTemplatesAreBuiltFromTheirSourcesAndShowEverything) {
  AppHome home;
  std::set<int> kinds, fields;
  for (const char* name : {"qv0001", "qv0002", "qv0003"}) {
    SCOPED_TRACE(name);
    const std::string built = home.Dir().File(std::string(name) + ".fct");
    // The build also writes the description next to its output, under the same base name with
    // .DES; it is compared further down.
    ASSERT_EQ(qvtest::RunProgram({Tools() + "/fcttool", "build",
                                  Shipped("cover-sources/" + std::string(name) + ".txt"), built},
                                 "", "/dev/null", "/dev/null"),
              0);
    const std::string shipped = Shipped("Covers/" + std::string(name));
    EXPECT_EQ(qvtest::ReadBytes(built), qvtest::ReadBytes(shipped + ".fct"));
    EXPECT_EQ(qvtest::ReadBytes(home.Dir().File(std::string(name) + ".DES")),
              qvtest::ReadBytes(shipped + ".DES"));
    const QImage preview(QString::fromStdString(shipped + ".bmp"));
    EXPECT_EQ(preview.size(), QSize(432, 539)) << "a quarter of the page";
    EXPECT_EQ(preview.depth(), 1);
    for (const auto& item : qv::ReadCoverTemplateFile(shipped + ".fct")) {
      kinds.insert(item.Kind);
      if (item.Kind == qv::ciDataField)
        fields.insert(item.DataIndex);
    }
    // dump gives the text form back.
    const std::string dumped = home.Dir().File("dump.txt");
    const std::string rebuilt = home.Dir().File("rebuilt.fct");
    // The dump goes to standard output, which is redirected into the file that the next build
    // reads. Equal bytes at the end show that the text form loses nothing.
    ASSERT_EQ(qvtest::RunProgram({Tools() + "/fcttool", "dump", shipped + ".fct"}, "", dumped), 0);
    ASSERT_EQ(qvtest::RunProgram({Tools() + "/fcttool", "build", dumped, rebuilt}, "", "/dev/null",
                                 "/dev/null"),
              0);
    EXPECT_EQ(qvtest::ReadBytes(rebuilt), qvtest::ReadBytes(shipped + ".fct"));
  }
  // Taken together, the three templates must use each kind of item and each data field, so a new
  // kind or field needs a place in one of them.
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(fields, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // The program folder gets the shipped templates.
  qv::CreateDataDirs();
  EXPECT_EQ(qvtest::ReadBytes(qv::GetCoversDir() + "qv0001.fct"),
            qvtest::ReadBytes(Shipped("Covers/qv0001.fct")));
}

TEST(CoverDataFile, WrittenAndReadBack) {
  AppHome home;
  qv::CreateDataDirs();
  const std::string cover = qv::GetSendDir() + "COV00003.APF";
  qv::CoverDataFile data;
  std::array<bool, 5> flags{};
  // The text has one character for each of the five flags, X or a blank, so flags 0 and 3 give "X
  // X ". The blank at the end belongs to it and must survive the file.
  flags[0] = flags[3] = true; // Urgent, Please Reply
  data.Flags = qv::FlagsText(flags);
  data.MessageLines = {"Dear Ann,", "the report follows."};
  // The cover itself does not exist here: its path only supplies the folder and base name of the
  // .FCD file. TemplateName was left alone, so its default, qv0001.fct, is what gets written.
  ASSERT_EQ(qv::WriteCoverData(cover, data), 0);
  EXPECT_EQ(ReadText(qv::GetSendDir() + "COV00003.FCD"),
            "qv0001.fct\r\nX  X \r\nDear Ann,\r\nthe report follows.\r\n");
  qv::CoverDataFile back;
  ASSERT_TRUE(qv::ReadCoverData(cover, back));
  EXPECT_EQ(back.TemplateName, "qv0001.fct");
  EXPECT_EQ(qv::FlagsFromText(back.Flags), flags);
  EXPECT_EQ(back.MessageLines, data.MessageLines);
  // Joining puts a break between the lines but none after the last.
  EXPECT_EQ(qv::JoinMessage(back.MessageLines), "Dear Ann,\nthe report follows.");
}

TEST(CoverDataFile, OddFilesReadSafely) {
  AppHome home;
  qv::CreateDataDirs();
  const std::string send = qv::GetSendDir();
  // Only the file name of a template is kept, whether the folders are written with "/" or with
  // "\\". Missing lines read as empty values, so even an empty file is read with success.
  const struct {
    const char* what;
    const char* text;
    std::string templateName;
    std::string flags;
    std::vector<std::string> lines;
  } cases[] = {
      {"a folder in the template", "../../x.fct\r\nX    \r\n", "x.fct", "X    ", {}},
      {"a Windows folder", "C:\\QV\\Covers\\qv0002.fct\r\n", "qv0002.fct", "", {}},
      {"an empty file", "", "", "", {}},
      {"LF lines", "qv0003.fct\nXX\nhello\n", "qv0003.fct", "XX", {"hello"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(send + "cov00009.fcd", std::ios::binary) << c.text; // any case is found
    qv::CoverDataFile data;
    ASSERT_TRUE(qv::ReadCoverData(send + "COV00009.APF", data));
    EXPECT_EQ(data.TemplateName, c.templateName);
    EXPECT_EQ(data.Flags, c.flags);
    EXPECT_EQ(data.MessageLines, c.lines);
  }
  EXPECT_EQ(qv::FlagsFromText("XX"), (std::array<bool, 5>{})) << "not five: no flag";
  qv::CoverDataFile data;
  // A break inside the flags would push the rest into the message, so it becomes a blank. A break
  // inside a message line simply starts another line, and the empty entry is kept as an empty
  // line.
  data.Flags = "X\nX";
  data.MessageLines = {"one\r\ntwo", "", "three"};
  ASSERT_EQ(qv::WriteCoverData(send + "COV00009.APF", data), 0);
  EXPECT_EQ(ReadText(send + "COV00009.FCD"), "qv0001.fct\r\nX X\r\none\r\ntwo\r\n\r\nthree\r\n");
  EXPECT_TRUE(fs::exists(send + "COV00009.FCD"));
  EXPECT_FALSE(fs::exists(send + "cov00009.fcd")) << "one spelling";
  // Without a data file the read reports false, unlike the empty file above.
  EXPECT_FALSE(qv::ReadCoverData(send + "COV00010.APF", data));
}

TEST(CoverDataFile, ARenderKilledBeforeItsRenameKeepsTheOldCoverAndItsData) {
  AppHome home;
  qv::CreateDataDirs();
  const std::string cover = qv::GetSendDir() + "COV00000.APF";
  const std::string fct = Shipped("Covers/qv0001.fct");
  ASSERT_EQ(qvtest::RunProgram({Tools() + "/fcttool", "render", fct, cover, "--data3=Ann",
                                "--flags=X    ", "--line=old", "--fcd"},
                               "", "/dev/null", "/dev/null"),
            0);
  const auto oldCover = qvtest::ReadBytes(cover);
  const std::string oldData = ReadText(qv::GetSendDir() + "COV00000.FCD");
  EXPECT_EQ(oldData, "qv0001.fct\r\nX    \r\nold\r\n");

  int out = -1;
  // The second render uses other values throughout, so any part of it that reached the old files
  // would show in the comparisons.
  const pid_t pid =
      qvtest::StartWithStdoutPipe({Tools() + "/fcttool", "render", fct, cover, "--data3=Bob",
                                   "--flags=    X", "--line=new", "--fcd", "--pause-before-rename"},
                                  out);
  ASSERT_GT(pid, 0);
  std::string said;
  char c;
  // Reads byte by byte until the marker is complete. If the tool ends early, the pipe closes, the
  // loop stops and the check below fails instead of waiting for ever.
  while (said.find("PAUSED\n") == std::string::npos && ::read(out, &c, 1) == 1)
    said += c;
  ::close(out);
  ASSERT_EQ(said, "PAUSED\n");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The child was killed with a signal it cannot catch and has been waited for, so no cleanup of
  // its own ran and nothing can still be writing.
  EXPECT_EQ(qvtest::ReadBytes(cover), oldCover);
  EXPECT_EQ(ReadText(qv::GetSendDir() + "COV00000.FCD"), oldData);

  // The same render without the pause must succeed in spite of anything the killed one left
  // behind. It also shows that these values do change the cover, so the equality above was not a
  // matter of course.
  ASSERT_EQ(qvtest::RunProgram({Tools() + "/fcttool", "render", fct, cover, "--data3=Bob",
                                "--flags=    X", "--line=new", "--fcd"},
                               "", "/dev/null", "/dev/null"),
            0);
  EXPECT_NE(qvtest::ReadBytes(cover), oldCover);
  EXPECT_EQ(ReadText(qv::GetSendDir() + "COV00000.FCD"), "qv0001.fct\r\n    X\r\nnew\r\n");
}

} // namespace
