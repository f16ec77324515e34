// The descriptor is outside input: what a driver (or anyone) may write there must give sound
// values for the outgoing record, never more than its fields hold.
#include "app/intake/PrinterDescriptor.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"

namespace {

using qv::ParsePrinterDescriptor;

// One descriptor text, as the raw bytes of the file, and the three UTF-8 values it must give.
struct DescriptorCase {
  const char* name;
  std::string bytes;
  std::string phone, recipient, subject;
};

TEST(PrinterDescriptor, LinesBecomeTheThreeValues) {
  const std::string sixty(60, 's');
  // Sixty characters of two bytes each, 120 bytes in all. Cut to the subject's 50 characters, 100
  // bytes remain; a limit counted in bytes would keep only 25 characters.
  const std::string twoByte50 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i)
      s += "\xC3\xA9"; // é
    return s;
  }();
  // Some literals are split because a hex escape takes in each hex digit that follows it: \x07 and
  // 5 in one literal would be read as a single escape. A lone \r is dropped as a control character
  // and ends no line, so "S\rub" gives "Sub". Of an escape sequence only the ESC byte goes and
  // "[2J" stays. The text with a NUL needs its length of 7, or the string would end before it.
  const DescriptorCase cases[] = {
      {"crlf", "555 1234\r\nAnn Smith\r\nInvoice\r\n", "555 1234", "Ann Smith", "Invoice"},
      {"lf, no last break", "555\nAnn\nInvoice", "555", "Ann", "Invoice"},
      {"further lines ignored", "1\r\n2\r\n3\r\n4\r\n5\r\n", "1", "2", "3"},
      {"two lines", "555\r\nAnn\r\n", "555", "Ann", ""},
      {"one line without a break", "555", "555", "", ""},
      {"empty", "", "", "", ""},
      {"empty middle line", "555\r\n\r\nSubj\r\n", "555", "", "Subj"},
      {"subject cut at 50", "1\r\n2\r\n" + sixty + "\r\n", "1", "2", sixty.substr(0, 50)},
      {"phone cut at 25, recipient at 35", std::string(30, '9') + "\n" + std::string(40, 'r'),
       std::string(25, '9'), std::string(35, 'r'), ""},
      {"cut in characters, not bytes", "1\n2\n" + twoByte50, "1", "2", twoByte50.substr(0, 100)},
      {"control characters dropped",
       "5\t5\x07"
       "5\r\nA\x1B[2Jnn\x7F\r\nS\rub\x01j\r\n",
       "555", "A[2Jnn", "Subj"},
      {"utf-8 kept", "1\nZo\xC3\xAB\n\xE2\x82\xAC 5\n", "1", "Zo\xC3\xAB", "\xE2\x82\xAC 5"},
      {"cp1252 when not utf-8", "1\nZo\xEB\n\x80 5\n", "1", "Zo\xC3\xAB", "\xE2\x82\xAC 5"},
      {"a byte order mark is no character",
       "\xEF\xBB\xBF"
       "555\nAnn\n",
       "555", "Ann", ""},
      {"nul dropped", std::string("1\n2\nA\0B", 7), "1", "2", "AB"},
      {"c1 controls dropped",
       "1\n\xC2\x85"
       "Ann\n",
       "1", "Ann", ""},
  };
  for (const DescriptorCase& c : cases) {
    const qv::PrinterDescriptor d = ParsePrinterDescriptor(std::string_view(c.bytes));
    EXPECT_EQ(d.Phone, c.phone) << c.name;
    EXPECT_EQ(d.Recipient, c.recipient) << c.name;
    EXPECT_EQ(d.Subject, c.subject) << c.name;
  }
}

// Only the first 4 KB count: a huge first line ends there, and a UTF-8 character cut by the limit
// does not turn the whole text into cp1252.
TEST(PrinterDescriptor, OnlyTheFirstFourKilobytesAreRead) {
  std::string huge = "\xC3\xA9";
  while (huge.size() < 9000)
    huge += "\xC3\xA9";
  // No line break falls within the limit, so the "2" after it is never reached and the recipient
  // stays empty. The phone keeps 25 characters, here 50 bytes.
  const qv::PrinterDescriptor d = ParsePrinterDescriptor(huge + "\n2\n3\n");
  EXPECT_EQ(d.Phone, huge.substr(0, 50));
  EXPECT_EQ(d.Recipient, "");

  std::string odd = std::string(qv::kMaxDescriptorBytes - 1, 'x') + "\xC3\xA9";
  EXPECT_EQ(ParsePrinterDescriptor(odd).Phone, std::string(25, 'x'));

  qvtest::TempDir dir;
  const std::string sevens(5000, '7');
  // The same limit through the file reader: 5000 bytes are more than it takes, yet the file is
  // read and not refused.
  qvtest::WriteBytes(dir.File("big.kpd"), std::vector<uint8_t>(sevens.begin(), sevens.end()));
  qv::PrinterDescriptor read;
  EXPECT_EQ(qv::ReadPrinterDescriptor(dir.File("big.kpd"), read), 0);
  EXPECT_EQ(read.Phone, std::string(25, '7'));
  EXPECT_NE(qv::ReadPrinterDescriptor(dir.File("missing.kpd"), read), 0);
  EXPECT_NE(qv::ReadPrinterDescriptor(dir.Path(), read), 0); // a folder is not read
}

// Besides a stray lead byte and a cut character, the checker must refuse well-shaped sequences
// that the standard forbids: overlong forms (C0 AF, E0 80 AF), a surrogate (ED A0 80) and a value
// above U+10FFFF (F4 90 80 80).
TEST(PrinterDescriptor, Utf8Validity) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},         {"Zo\xC3\xAB", true},        {"\xF0\x9F\x98\x80", true},
      {"Zo\xEB", false},       {"\xC0\xAF", false},         {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xC3", false},
  };
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(qv::IsValidUtf8(text), valid) << text;
}

} // namespace
