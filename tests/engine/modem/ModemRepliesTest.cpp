/*
 * Checks the text helpers that pick results, codes and values out of modem replies. They work on
 * plain strings and need neither a port nor a modem record; only the pattern matcher carries state
 * from one character to the next, and its caller holds that state.
 */
#include "engine/modem/ModemReplies.h"

#include <gtest/gtest.h>

namespace {

using namespace qv;

// Returns the outcome for the last character only, so a match completed earlier in chars is not
// reported.
bool Feed(uint8_t& state, std::string_view chars, std::string_view pattern) {
  bool done = false;
  for (char c : chars)
    done = MatchPattern(state, c, pattern);
  return done;
}

TEST(ModemReplies, MatchPatternFindsRestartedPatterns) {
  uint8_t s = 0;
  // The second CR breaks the match but also starts a new one, so the LF still completes it. A full
  // match sets the state back to 0.
  EXPECT_TRUE(Feed(s, "\r\r\n", "\r\n"));
  EXPECT_EQ(s, 0);
  s = 0;
  EXPECT_FALSE(Feed(s, "\rX\n", "\r\n"));
  s = 0;
  EXPECT_TRUE(Feed(s, "\x10\x10\x03", "\x10\x03"));
  s = 0;
  EXPECT_TRUE(Feed(s, "OK\r\n", "\r\n"));
}

TEST(ModemReplies, AppendRollingKeepsTheLast128) {
  std::string s;
  for (int i = 0; i < 200; ++i)
    AppendRolling(s, static_cast<char>('a' + i % 26));
  ASSERT_EQ(s.size(), kReplySize);
  EXPECT_EQ(s.back(), static_cast<char>('a' + 199 % 26));
  // Of 200 characters, numbers 72 to 199 remain. 72 % 26 is 20, so the first one is 'u'.
  EXPECT_EQ(s.front(), static_cast<char>('a' + 72 % 26));
}

TEST(ModemReplies, AppendRollingOnTheReplyBuffer) {
  ReplyBuffer b;
  for (int i = 0; i < 130; ++i)
    AppendRolling(b, static_cast<char>(i));
  ASSERT_EQ(b.size(), kReplySize);
  // Bytes 0 and 1 have been pushed out. The cast matters for 129, which is negative where char is
  // signed.
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 2);
  EXPECT_EQ(static_cast<uint8_t>(b[kReplySize - 1]), 129);
}

TEST(ModemReplies, WholeLineResults) {
  struct Row {
    const char* reply;
    const char* word;
    bool exact;
    bool word_prefix;
  };
  // A result must fill a line; a result word must start one and not run on into more letters, as
  // CONNECTED does. In the frame row even the separate OK line after the frame does not count.
  const Row rows[] = {
      {"OK", "OK", true, true},
      {"\r\nOK\r\n", "OK", true, true},
      {"OK\r\nERROR", "OK", true, true}, // an earlier line still counts
      {"OK\r\nERROR", "ERROR", true, true},
      {"CONNECT 9600", "CONNECT", false, true},
      {"CONNECT", "CONNECT", true, true},
      {"CONNECTED", "CONNECT", false, false},
      {"NO CARRIER", "NO CARRIER", true, true},
      {"+FHNG:0", "+FHNG", false, true},
      {"+FHNG: 50", "+FHNG", false, true},
      {"ERROR OK", "ERROR", false, true},
      {"ERROR OK", "OK", false, false},
      {"BOOK", "OK", false, false},
      {"OKAY", "OK", false, false},
      {"+FCSI: \"OK\"", "OK", false, false},
      {"+FTSI:ERROR 123", "ERROR", false, false},
      {"+FCSI: +FHNG", "+FHNG", false, false},
      {"+FDIS:1,3,0", "+FDIS", false, true},
      {"\xFF\x03\x43OK\r\nOK", "OK", false, false}, // a frame is no result line
      {"O\x01K", "OK", false, false},
      {"OK\x80", "OK", false, false},
      {"", "OK", false, false},
      {"OK", "", false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ReplyHasResult(r.reply, r.word), r.exact) << r.reply;
    EXPECT_EQ(ReplyHasResultWord(r.reply, r.word), r.word_prefix) << r.reply;
  }
}

TEST(ModemReplies, Trimming) {
  EXPECT_EQ(TrimControls("\r\n  OK \r\n"), "OK");
  EXPECT_EQ(TrimControls("\r\n"), "");
  EXPECT_EQ(TrimReply(" \"5551234 ACME\"\r\n"), "5551234 ACME");
  // The literal is split because C and D are hex digits and would otherwise join the \x7F escape.
  // Each control character becomes one space.
  EXPECT_EQ(TrimReply("\"AB\x01\x7F"
                      "CD\""),
            "AB  CD");
  EXPECT_EQ(TrimReply("\"\""), "");
  std::string s = "  +FDCS: 1,3,0,2,0,0,0,0\r\n";
  StripReplyPrefix(s);
  EXPECT_EQ(s, "1,3,0,2,0,0,0,0");
  s = "+FCLASS=0,1";
  StripReplyPrefix(s);
  EXPECT_EQ(s, "0,1");
  s = "0,1,2";
  StripReplyPrefix(s);
  EXPECT_EQ(s, "0,1,2");
  EXPECT_EQ(PadString("AB", ' ', 5), "AB   ");
  // Padding never shortens: text longer than the width comes back whole.
  EXPECT_EQ(PadString("ABCDEF", ' ', 5), "ABCDEF");
  EXPECT_EQ(PrintableOnly(std::string("A\0B\x1B~", 5)), "A B ~");
}

TEST(ModemReplies, HangupCodes) {
  // At most three digits are read, so 1234 gives 123. A reply without a number gives 0, the same
  // as a real code 0.
  const std::pair<const char*, int> rows[] = {
      {"+FHNG:100", 100}, {"+FHNG: 50", 50}, {"+FHNG:1,2", 1}, {"+FHNG:0", 0},
      {"+FHS:22", 22},    {"+FHNG", 0},      {"+FHNG:x", 0},   {"+FHNG:1234", 123}};
  for (const auto& [reply, code] : rows)
    EXPECT_EQ(ParseHangupCode(reply), code) << reply;
}

TEST(ModemReplies, Extensions) {
  // The position counts from 1, so the dot after seven characters is 8, and 0 means no extension.
  // The 99 shows that the call really writes it. A dot in a directory name does not count.
  std::size_t dot = 99;
  EXPECT_TRUE(HasExtension("FAX0001.APF", dot));
  EXPECT_EQ(dot, 8u);
  EXPECT_FALSE(HasExtension("dir.d/FAX", dot));
  EXPECT_FALSE(HasExtension("NAME", dot));
  EXPECT_EQ(dot, 0u);
  EXPECT_EQ(AddDefaultExt("FAX", "APF"), "FAX.APF");
  EXPECT_EQ(AddDefaultExt("FAX.TXT", "APF"), "FAX.TXT");
  // An empty name stays empty and does not become ".APF".
  EXPECT_EQ(AddDefaultExt("", "APF"), "");
}

} // namespace
