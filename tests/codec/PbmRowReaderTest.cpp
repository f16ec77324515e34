/*
 * Holds the row-by-row PBM reader against the whole-file reader on the same bytes. ReadByRows
 * rebuilds whole images from single rows, and the test then compares both readers' verdicts, error
 * texts and pixels, for good files and for damaged ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/PbmSupport.h"
#include "tests/support/TempDir.h"

namespace {

// Reads every image row by row, as faxtool's encoder does.
bool ReadByRows(const std::string& name, std::vector<qvtest::PbmImage>& images,
                std::string& error) {
  qvtest::PbmRowReader reader;
  images.clear();
  if (!reader.Open(name, error))
    return false;
  // Open has already read the first header, so the rows come first and NextImage moves on only
  // after the last of them.
  do {
    qvtest::PbmImage img = qvtest::PbmImage::Blank(reader.Width(), reader.Height());
    for (int y = 0; y < img.height; ++y)
      if (!reader.ReadRow(img.Row(y), error))
        return false;
    images.push_back(std::move(img));
  } while (reader.NextImage(error));
  // NextImage returns false both at the end of the file and for a bad follower; only the error
  // text tells them apart. The caller must therefore pass in an empty error.
  return error.empty();
}

// The row reader takes and refuses what the whole-file reader does, with the same reasons.
TEST(PbmRowReader, ReadsWhatTheWholeFileReaderReads) {
  // Ten pixels take two bytes a row: C0 40 is black at 0, 1 and 9, and FF C0 is all black with six
  // pad bits.
  const std::string raw = std::string("P4\n# comment\n10 2\n") + '\xC0' + '\x40' + '\xFF' + '\xC0';
  const std::string plain = "P1 3 2\n1 0 1\n# row two\n011\n";
  const struct {
    const char* what;
    std::string bytes;
    const char* error; // "" when it is read
  } cases[] = {
      {"raw then plain", raw + plain + "\n\n", ""},
      {"plain then raw", plain + raw, ""},
      {"raw data cut short", raw.substr(0, raw.size() - 1), "PBM image data cut short"},
      {"plain data cut short", "P1 3 2\n1 0 1\n0", "PBM image data cut short"},
      {"garbage behind an image", raw + "xyz", "not a PBM image"},
      {"bad size", "P4 0 3\n", "bad PBM size"},
      {"empty", "  \n", "no PBM image"},
  };
  qvtest::TempDir dir;
  for (const auto& c : cases) {
    const std::string name = dir.File("in.pbm");
    qvtest::WriteBytes(name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    std::vector<qvtest::PbmImage> whole, rows;
    std::string wholeError, rowsError;
    const bool wholeOk = qvtest::ReadPbmFile(name, whole, wholeError);
    const bool rowsOk = ReadByRows(name, rows, rowsError);
    EXPECT_EQ(rowsOk, *c.error == '\0') << c.what;
    EXPECT_EQ(rowsOk, wholeOk) << c.what;
    EXPECT_EQ(rowsError, c.error) << c.what;
    EXPECT_EQ(wholeError, c.error) << c.what;
    if (!rowsOk)
      continue;
    // Equal counts are required before whole is indexed by the positions of rows.
    ASSERT_EQ(rows.size(), whole.size()) << c.what;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(rows[i].SamePixels(whole[i])) << c.what << " image " << i;
    }
  }
}

} // namespace
