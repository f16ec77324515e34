// The sender's output helpers on a line in memory: DLE doubling, padding to the minimum line
// length, blank lines, line records (short, long, cut off), and the dial and ID filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/ApfFile.h"
#include "engine/sending/FaxSender.h"
#include "engine/sending/SenderStates.h"
#include "platform/LittleEndian.h"
#include "tests/engine/rigs/ScriptedLine.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;
using qv::test::ScriptedLine;

class OutputRig {
 public:
  OutputRig() : line_([](const std::string&) { return std::string(); }) {
    line_.SetRawSink([this](const std::string& bytes) { out += bytes; });
    EXPECT_EQ(CreateSender(rec_, "ID", line_.Handle(), nullptr), 0);
  }
  ~OutputRig() { FreeSender(rec_); }
  TFaxSenderRec& Rec() { return *rec_; }
  std::string out;

 private:
  ScriptedLine line_;
  TFaxSenderRec* rec_ = nullptr;
};

TEST(SenderPageOutput, RasterRowsDoubleDleAndPadToTheMinimum) {
  OutputRig rig;
  rig.Rec().Modem->MinLineBytes = 24;
  std::vector<uint8_t> row(20, 0x5A);
  row[3] = 0x10;
  ASSERT_EQ(SendRasterRow(rig.Rec(), row.data(), row.size()), 0);
  ASSERT_EQ(rig.out.size(), 21u + 4u);
  EXPECT_EQ(rig.out.substr(3, 2), std::string("\x10\x10", 2));
  EXPECT_EQ(rig.out.substr(21), std::string(4, '\0'));
  EXPECT_EQ(rig.Rec().Session->BytesDone, 24);
  // A row at least as long as the minimum goes out as it is.
  rig.out.clear();
  rig.Rec().Modem->MinLineBytes = 0;
  ASSERT_EQ(SendRasterRow(rig.Rec(), row.data(), row.size()), 0);
  EXPECT_EQ(rig.out.size(), 21u);
  EXPECT_EQ(rig.Rec().Session->BytesDone, 44);
}

TEST(SenderPageOutput, BlankLines) {
  OutputRig rig;
  SendBlankLines(rig.Rec(), 2);
  EXPECT_EQ(rig.out, std::string("\x00\x80\xB2\x59\x01\x00\x00\x80\xB2\x59\x01\x00", 12));
  rig.out.clear();
  rig.Rec().Modem->MinLineBytes = 24;
  SendBlankLines(rig.Rec(), 1);
  EXPECT_EQ(rig.out.size(), 6u + 19u); // MinLineBytes - 5 zero bytes behind each
}

// A page of line records: 20-byte rows padded to 24, BytesDone counting the length words; a
// record longer than any the format has is skipped whole; a record cut off by the file's end is
// the read error.
TEST(SenderPageOutput, LineRecords) {
  qvtest::TempDir dir;
  std::vector<uint8_t> file(64 + 16, 0);
  auto record = [&](size_t n, uint8_t fill) {
    uint8_t len[2];
    PutLe16(len, static_cast<uint16_t>(n));
    file.insert(file.end(), len, len + 2);
    file.insert(file.end(), n, fill);
  };
  record(20, 0x11);
  record(5000, 0x22);
  record(20, 0x33);
  record(10, 0x44);
  file.resize(file.size() - 4); // the last record is cut off
  qvtest::WriteBytes(dir.File("rows.apf"), file);
  OutputRig rig;
  TFaxModemRec& m = *rig.Rec().Modem;
  ASSERT_EQ(m.FaxFileVar.OpenRead(dir.File("rows.apf")), 0);
  ASSERT_EQ(m.FaxFileVar.Seek(80), 0);
  m.MinLineBytes = 24;
  ASSERT_EQ(ReadRowBlock(rig.Rec()), 0);
  EXPECT_EQ(m.BlockLength, 24);
  EXPECT_EQ(m.DataBuffer[0], 0x11);
  EXPECT_EQ(m.DataBuffer[23], 0);
  EXPECT_EQ(rig.Rec().Session->BytesDone, 22);
  ASSERT_EQ(ReadRowBlock(rig.Rec()), 0);
  EXPECT_EQ(m.BlockLength, 0);
  EXPECT_EQ(rig.Rec().Session->BytesDone, 22 + 5002);
  ASSERT_EQ(ReadRowBlock(rig.Rec()), 0);
  EXPECT_EQ(m.DataBuffer[0], 0x33);
  EXPECT_EQ(ReadRowBlock(rig.Rec()), errReadBeyondEof);
}

TEST(SenderPageOutput, DialAndIdFilters) {
  EXPECT_EQ(DialCharacters("+1 (555) 123-4567"), "15551234567");
  EXPECT_EQ(DialCharacters("9W,*70#p;ATH;\"\r"), "9W,*70#pAT"); // no H, no command end
  EXPECT_EQ(DialCharacters("abcdT"), "abcdT");
  EXPECT_EQ(StationIdForModem("MY \"FAX\"\x01\x7F ID"), "MY FAX ID");
}

} // namespace

// Bits (first bit first) to bytes, first bit in bit 0, and back.
std::vector<uint8_t> BitBytes(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1')
      out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return out;
}
std::string BytesBits(const std::vector<uint8_t>& bytes) {
  std::string bits;
  for (uint8_t b : bytes)
    for (int i = 0; i < 8; ++i)
      bits += (b >> i) & 1 ? '1' : '0';
  return bits;
}

// The fill squeezed out for a receiver without a scan time: after a line whose runs fill the
// page's width, the end-of-line code keeps just its 11 zeros, the line's last code all of its
// own (white 3 ends with three zeros); a line that does not add up keeps 14 zeros, enough
// whatever its last code was.
TEST(SenderPageOutput, FillSqueezedToWhatTheCodesNeed) {
  const std::string eol = "000000000001";
  const std::string fill(30, '0');
  // White 0, black make-up 1664, black 61, white 3: 1728 pixels.
  const std::string full = "00110101"
                           "0000001100101"
                           "000001011010"
                           "1000";
  // White 0, black 61, white 3: 64 pixels only.
  const std::string shortLine = "00110101"
                                "000001011010"
                                "1000";
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"a full line", fill + eol + full + fill + eol, std::string(11, '0') + "1" + full + eol},
      {"a short line", eol + shortLine + fill + eol,
       eol + shortLine.substr(0, shortLine.size() - 3) + std::string(14, '0') + "1"},
      {"the end of a page", eol + full + eol + eol + eol, eol + full + eol + eol + eol},
  };
  for (const Case& c : cases) {
    FillSqueezer q;
    q.On = true;
    const std::vector<uint8_t> in = BitBytes(c.in);
    std::vector<uint8_t> out;
    // Two blocks: a code may stand across them.
    Squeeze(q, in.data(), in.size() / 2, out);
    Squeeze(q, in.data() + in.size() / 2, in.size() - in.size() / 2, out);
    SqueezeEnd(q, out);
    // The zeros behind the last code (the input's last byte filled up) are no line's.
    std::string bits = BytesBits(out);
    bits.erase(bits.find_last_of('1') + 1);
    EXPECT_EQ(bits, c.want) << c.name;
  }
}
