/*
 * Checks the fax session record by itself, with no modem or line: what a freshly constructed
 * record holds, how its bounded strings treat text that is too long, and how a stored error code
 * reads back. Each test builds its own record, so no state passes between them. The capacity and
 * error code tests run small tables of cases against one record and name the failing case in the
 * message.
 */
#include "engine/FaxSessionRec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qv;

TEST(FaxSessionRec, Defaults) {
  int window = 0;
  const TFaxSessionRec r("MY STATION", 0, &window);
  EXPECT_EQ(r.DataTrigger, 0u);
  EXPECT_EQ(r.StatusTimer, 0u);
  EXPECT_EQ(r.TimeoutTimer, 0u);
  EXPECT_EQ(r.OutFreeTrigger, 0u);
  EXPECT_EQ(r.OutUsedTrigger, 0u);
  EXPECT_EQ(r.StatusInterval, 1u);
  EXPECT_EQ(r.Window, &window);
  EXPECT_EQ(r.Port, 0);
  EXPECT_EQ(r.StepProc, nullptr);
  EXPECT_FALSE(r.IsSender);
  EXPECT_FALSE(r.SendingCover);
  EXPECT_FALSE(r.ModemReady);
  EXPECT_EQ(r.DialAttempts, 1);
  EXPECT_EQ(r.DialAttempt, 0);
  EXPECT_EQ(r.DialRetryWait, 0);
  EXPECT_EQ(r.Options, 0);
  EXPECT_EQ(r.Progress, prgNone);
  EXPECT_EQ(r.ErrorCode, 0);
  EXPECT_EQ(r.Page, 0);
  EXPECT_EQ(r.PageCount, 0);
  EXPECT_EQ(r.CoverPages, 0);
  EXPECT_EQ(r.BytesDone, 0);
  EXPECT_EQ(r.PageLength, 0);
  EXPECT_EQ(r.FaxClass, fcUnknown);
  EXPECT_EQ(r.StationID, "MY STATION");
  EXPECT_TRUE(r.RemoteID.empty());
  EXPECT_TRUE(r.DestinationDir.empty());
  EXPECT_EQ(r.FaxFileExt, "APF");
  EXPECT_TRUE(r.FaxFile.empty());
  EXPECT_TRUE(r.CoverFile.empty());
  EXPECT_TRUE(r.PhoneNumber.empty());
  EXPECT_TRUE(r.HeaderTitle.empty());
  EXPECT_TRUE(r.HeaderRecipient.empty());
  EXPECT_TRUE(r.HeaderSender.empty());
  EXPECT_FALSE(r.Running);
  EXPECT_FALSE(r.Initializing);
  EXPECT_FALSE(r.CancelPending);
}

TEST(FaxSessionRec, StringsAreCutAtTheirCapacity) {
  // The constructor cuts the station name as an assignment would: 20 of the 30 characters stay.
  TFaxSessionRec r(std::string(30, 'S'), 3, nullptr);
  EXPECT_EQ(r.StationID.str(), std::string(20, 'S'));
  EXPECT_EQ(r.Port, 3);

  struct Case {
    const char* field;
    std::size_t kept;
    // A plain function pointer can hold these lambdas because they capture nothing.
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
    // One character over, exactly full, then empty: for RemoteID, 21 gives 20, 20 gives 20 and 0
    // gives 0. The record is reused, so the empty case also has to replace earlier text.
    EXPECT_EQ(c.assign(r, std::string(c.kept + 1, 'x')), c.kept) << c.field;
    EXPECT_EQ(c.assign(r, std::string(c.kept, 'x')), c.kept) << c.field;
    EXPECT_EQ(c.assign(r, ""), 0u) << c.field;
  }
}

TEST(FaxSessionRec, ErrorCodeIsReadAsItsLowSixteenBits) {
  TFaxSessionRec r;
  // Stored values from 32768 to 65535 wrap to negative codes: 57535 - 65536 is -8001, and 65536 -
  // 8071 = 57465 gives -8071. Values that already fit 16 signed bits come back unchanged.
  const struct {
    int32_t stored;
    int16_t code;
  } cases[] = {{0, 0}, {-6005, -6005}, {57535, -8001}, {0x10000 - 8071, -8071}, {5, 5}};
  for (const auto& c : cases) {
    r.ErrorCode = c.stored;
    EXPECT_EQ(r.SessionError(), c.code) << c.stored;
  }
}

} // namespace
