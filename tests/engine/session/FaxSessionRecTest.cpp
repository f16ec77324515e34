/*
 * Checks the session record alone, with no modem, port or fax file: what its constructor sets, how
 * its text members cut what is assigned to them, and how SessionError narrows the stored error
 * code. The cases stand in tables, and each failure names the field or the stored value.
 */
#include "engine/session/FaxSessionRec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qv;

// Only the defaults that are not zero or empty: the rest is the members' own initialisers.
TEST(FaxSessionRec, DefaultsThatAreNotZero) {
  int window = 0;
  const TFaxSessionRec r("MY STATION", 0, &window);
  const struct {
    const char* field;
    std::string got, want;
  } cases[] = {
      {"StatusInterval", std::to_string(r.StatusInterval), "1"},
      {"DialAttempts", std::to_string(r.DialAttempts), "1"},
      {"FaxFileExt", r.FaxFileExt.str(), "APF"},
      {"StationID", r.StationID.str(), "MY STATION"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.want) << c.field;
  EXPECT_EQ(r.Window, &window);
}

TEST(FaxSessionRec, StringsAreCutAtTheirCapacity) {
  // 30 characters go in and the first 20 stay, so the constructor cuts the ID as an assignment
  // does.
  TFaxSessionRec r(std::string(30, 'S'), 3, nullptr);
  EXPECT_EQ(r.StationID.str(), std::string(20, 'S'));
  EXPECT_EQ(r.Port, 3);

  struct Case {
    const char* field;
    std::size_t kept;
    // Captureless lambdas convert to this plain function pointer, which lets one table reach
    // different members; each returns the member's size after the assignment.
    std::size_t (*assign)(TFaxSessionRec&, const std::string&);
  };
  const Case cases[] = {
      {"RemoteID", 20,
       [](TFaxSessionRec& x, const std::string& s) { return (x.RemoteID = s).size(); }},
      {"PhoneNumber", 40,
       [](TFaxSessionRec& x, const std::string& s) { return (x.PhoneNumber = s).size(); }},
      {"FaxFile", 255,
       [](TFaxSessionRec& x, const std::string& s) { return (x.FaxFile = s).size(); }},
      {"CoverFile", 255,
       [](TFaxSessionRec& x, const std::string& s) { return (x.CoverFile = s).size(); }},
      {"DestinationDir", 255,
       [](TFaxSessionRec& x, const std::string& s) { return (x.DestinationDir = s).size(); }},
      {"HeaderTitle", 255,
       [](TFaxSessionRec& x, const std::string& s) { return (x.HeaderTitle = s).size(); }},
  };
  for (const auto& c : cases) {
    // One over the capacity, exactly the capacity, then empty: for RemoteID 21 gives 20, 20 gives
    // 20 and "" gives 0, so no old text stays behind.
    EXPECT_EQ(c.assign(r, std::string(c.kept + 1, 'x')), c.kept) << c.field;
    EXPECT_EQ(c.assign(r, std::string(c.kept, 'x')), c.kept) << c.field;
    EXPECT_EQ(c.assign(r, ""), 0u) << c.field;
  }
}

TEST(FaxSessionRec, ErrorCodeIsReadAsItsLowSixteenBits) {
  TFaxSessionRec r;
  const struct {
    int32_t stored;
    int16_t code;
  } cases[] = {{0, 0}, {-6005, -6005}, {57535, -8001}, {0x10000 - 8071, -8071}, {5, 5}};
  // 57535 is above 32767, so its low 16 bits read as signed give 57535 - 65536 = -8001.
  for (const auto& c : cases) {
    r.ErrorCode = c.stored;
    EXPECT_EQ(r.SessionError(), c.code) << c.stored;
  }
}

} // namespace
