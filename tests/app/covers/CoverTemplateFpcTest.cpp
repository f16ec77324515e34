// The cover template encoding against an independent one: Free Pascal's component stream writer
// and reader (tests/data/fct/FctPeer.pas), label fpc.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/covers/CoverTemplate.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace {

using qv::TCoverTemplateItem;

// One item as one text line, its fields joined by '|' and DataIndex last. The same form feeds the
// peer's write command and is compared with what its read command prints, so a new field order
// here needs the same change in FctPeer.pas.
std::string Line(const TCoverTemplateItem& i) {
  std::string s;
  for (int32_t v : {i.Kind, i.Left, i.Top, i.Width, i.Height})
    s += std::to_string(v) + "|";
  s += i.Text + "|" + i.FontName + "|" + std::to_string(i.FontSize) + "|";
  for (bool b : {i.Bold, i.Italic, i.Underline})
    s += b ? "1|" : "0|";
  for (int32_t v : {i.ShapeKind, i.Fill, i.PenWidth, i.LineDirection, i.CornerPercent})
    s += std::to_string(v) + "|";
  return s + std::to_string(i.DataIndex) + "\n";
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(CoverTemplateFpc, WriterAndReaderAgreeWithFreePascal) {
  qvtest::TempDir dir;
  // Asking the compiler for its version is a cheap way to see that it runs at all.
  if (qvtest::RunProgram({"fpc", "-iV"}, "", "/dev/null", "/dev/null") != 0)
    GTEST_SKIP() << "Free Pascal is not installed";
  const std::string source = std::string(QV_TESTDATA_DIR) + "/fct/FctPeer.pas";
  // Program and units both go into the temporary folder, so compiling leaves nothing beside the
  // source.
  ASSERT_EQ(qvtest::RunProgram({"fpc", "-O1", "-FE" + dir.Path(), "-FU" + dir.Path(), source}, "",
                               dir.File("fpc.log"), dir.File("fpc.log")),
            0);
  const std::string peer = dir.File("FctPeer");

  // Values at every edge of the integer and string encodings.
  std::vector<TCoverTemplateItem> items;
  // Both sides of the 8-bit and 16-bit limits. The smallest 32-bit integer is left out because Top
  // takes the negated value, which would overflow for it.
  const int32_t edges[] = {0, 127, 128, -128, -129, 32767, 32768, -32768, -32769, 2147483647};
  for (size_t n = 0; n < std::size(edges); ++n) {
    TCoverTemplateItem item;
    item.Kind = static_cast<int32_t>(n % 7);
    item.Left = edges[n];
    item.Top = -edges[n];
    // The shifted indexes mix encoding sizes within one item: for n = 0, Left is 0, Width is
    // edges[3] = -128 and DataIndex is edges[5] = 32767.
    item.Width = edges[(n + 3) % std::size(edges)];
    item.DataIndex = edges[(n + 5) % std::size(edges)];
    // 300 characters do not fit a length held in one byte, and \xE9 is a byte outside ASCII.
    item.Text = n == 3 ? std::string(300, 'w') : n == 4 ? std::string("caf\xE9") : "item";
    item.FontName = n == 5 ? "" : "Arial";
    item.Bold = n % 2 == 0;
    item.Underline = n % 3 == 0;
    items.push_back(item);
  }
  std::string lines;
  for (const auto& item : items)
    lines += Line(item);
  qvtest::WriteBytes(dir.File("items.txt"), std::vector<uint8_t>(lines.begin(), lines.end()));
  ASSERT_EQ(qvtest::RunProgram({peer, "write", dir.File("items.txt"), dir.File("peer.fct")}), 0);
  EXPECT_EQ(qvtest::ReadBytes(dir.File("peer.fct")), qv::WriteCoverTemplate(items));

  // Free Pascal reads what we read, and stops where we stop.
  const std::string covers = std::string(QV_TESTDATA_DIR) + "/../../share/quorvelle/Covers/";
  std::vector<std::string> files;
  for (const char* name : {"qv0001.fct", "qv0002.fct", "qv0003.fct"})
    files.push_back(covers + name);
  auto bytes = qvtest::ReadBytes(files[1]);
  // Half a template ends before its data does; both readers must then give the same items up to
  // that point.
  bytes.resize(bytes.size() / 2);
  qvtest::WriteBytes(dir.File("cut.fct"), bytes);
  files.push_back(dir.File("cut.fct"));
  files.push_back(dir.File("peer.fct"));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(qvtest::RunProgram({peer, "read", file}, "", dir.File("read.txt")), 0);
    std::string ours;
    for (const auto& item : qv::ReadCoverTemplateFile(file))
      ours += Line(item);
    EXPECT_EQ(Text(qvtest::ReadBytes(dir.File("read.txt"))), ours);
  }
}

} // namespace
