/*
 * Checks that a bounded string keeps the leading bytes that fit its capacity and drops the rest
 * without an error, on assignment and on appending alike.
 */
#include "platform/BoundedString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::BoundedString;

TEST(BoundedString, CutAtCapacity) {
  struct Case {
    std::string in;
    std::string kept;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"12345", "12345"},
      {"123456", "12345"},
      {std::string(300, 'z'), "zzzzz"},
      {std::string("a\0b", 3), std::string("a\0b", 3)}, // bytes, not C strings
  };
  for (const auto& c : cases) {
    BoundedString<5> s = c.in;
    // The capacity leaves out the terminator: "12345" is kept whole at capacity 5, and c_str()
    // still has its zero at index 5.
    EXPECT_EQ(s.str(), c.kept) << c.in.size();
    EXPECT_EQ(s.size(), c.kept.size());
    EXPECT_EQ(s.c_str()[s.size()], '\0');
  }
}

TEST(BoundedString, AppendKeepsWhatFits) {
  BoundedString<5> s = "abc";
  // Two places are left, so "de" is taken and "fg" dropped.
  s += "defg";
  EXPECT_EQ(s, "abcde");
  s += "x";
  EXPECT_EQ(s, "abcde");
  s.clear();
  EXPECT_TRUE(s.empty());
  s += "12";
  EXPECT_EQ(s, std::string("12"));
}

TEST(BoundedString, InPlaceEditsKeepLength) {
  qv::StationIdText id = "station";
  for (std::size_t i = 0; i < id.size(); ++i)
    id[i] = static_cast<char>(id[i] - 'a' + 'A');
  EXPECT_EQ(id, "STATION");
  EXPECT_EQ(qv::StationIdText::capacity(), 20u);
  EXPECT_EQ(qv::PhoneNumberText::capacity(), 40u);
  EXPECT_EQ(qv::InitString::capacity(), 40u);
  EXPECT_EQ(qv::FileNameStr::capacity(), 255u);
  EXPECT_EQ(qv::HeaderText::capacity(), 255u);
}

TEST(BoundedString, NullCharPointerIsEmpty) {
  const char* none = nullptr;
  BoundedString<5> s = "abc";
  // The string held "abc" before, so a null pointer has to clear it and not merely leave it alone.
  s = none;
  EXPECT_TRUE(s.empty());
}

} // namespace
