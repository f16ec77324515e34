// Queries, keys and conditions on one outgoing table: what each shows, in which order, and the
// expressions that must be refused rather than show everything.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/xbase/XbaseFixtures.h"
#include "xbase/DbfTable.h"
#include "xbase/XbaseErrors.h"

namespace {

using qv::DbfTable;

// Empty date and time strings become blank fields. Each row's place in kRows plus one is its
// record number, and the expected lists below depend on that.
struct OutRow {
  const char* subject;
  const char* date;
  const char* time;
  bool archived;
  bool deleted;
};

// Record numbers 1..6.
const std::vector<OutRow> kRows = {
    {"beta", "20240301", "10:00", false, false}, {"Alpha", "", "", false, false},
    {"gamma", "20240301", "09:00", true, false}, {"ALPHA", "20231231", "23:59", false, true},
    {"Émile", "", "08:00", false, false},        {"delta", "20240102", "12:00", true, false}};

class XbaseExpressionTest : public ::testing::Test {
 protected:
  // Builds the six records anew for each test. A fatal failure here makes gtest skip the test
  // body, so no test runs on a half-filled table.
  void SetUp() override {
    std::string why;
    ASSERT_EQ(DbfTable::CreateTable(path_, qvtest::OutFields(), why), 0) << why;
    ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
    for (const auto& r : kRows) {
      ASSERT_EQ(t_.Append(), 0);
      t_.SetFieldText("SUBJECT", r.subject);
      t_.SetFieldText("DATESENT", r.date);
      t_.SetFieldText("TIMESENT", r.time);
      t_.SetFieldBool("ARCHIVED", r.archived);
      ASSERT_EQ(t_.Post(), 0);
      // A record must be posted before it can be deleted; Delete() then acts on the one just
      // posted.
      if (r.deleted) {
        ASSERT_EQ(t_.Delete(), 0);
      }
    }
  }

  // Gives record numbers in the current order and through the current query, leaving out deleted
  // records while they are hidden.
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> out;
    for (t_.First(); t_.HasRecord() && !t_.Eof(); t_.Next())
      out.push_back(t_.CurrentRecordNumber());
    return out;
  }

  qvtest::TempDir dir_;
  std::string path_ = dir_.File("QVOUT.DBF");
  DbfTable t_;
};

TEST_F(XbaseExpressionTest, QueriesShowWhatTheySay) {
  struct Case {
    const char* query;
    bool hideDeleted;
    std::vector<uint32_t> want;
  };
  // Hiding deleted records and the query both apply, so .not. deleted() without hiding shows the
  // same as an empty query with it. The .and. case shows that .not. binds tighter: taken as .not.
  // (archived .and. .not. deleted()) it would also show record 4.
  const std::vector<Case> cases = {
      {".not. archived", true, {1, 2, 5}},
      {".not. ARCHIVED", true, {1, 2, 5}},
      {".NOT.archived", true, {1, 2, 5}},
      {"!archived", true, {1, 2, 5}},
      {".not. deleted()", false, {1, 2, 3, 5, 6}},
      {"", true, {1, 2, 3, 5, 6}},
      {"", false, {1, 2, 3, 4, 5, 6}},
      {"deleted()", false, {4}},
      {"archived .or. deleted()", false, {3, 4, 6}},
      {".not. archived .and. .not. deleted()", false, {1, 2, 5}},
      {"(archived)", true, {3, 6}},
      {".T.", true, {1, 2, 3, 5, 6}},
      {".f.", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    t_.SetHideDeleted(c.hideDeleted);
    ASSERT_EQ(t_.SetQuery(c.query), 0) << t_.LastErrorText();
    EXPECT_EQ(Walk(), c.want);
    // The count must agree with the walk, as the two could be worked out separately.
    EXPECT_EQ(t_.QueryRecordCount(), c.want.size());
  }
}

TEST_F(XbaseExpressionTest, RefusedExpressionsKeepTheQuery) {
  ASSERT_EQ(t_.SetQuery(".not. archived"), 0);
  // Covers unknown names, a wrong argument type, a result that is not logical, operators outside
  // the language, and unfinished text. SUBJECT alone is a valid key but not a valid query.
  for (const char* bad : {".not archived", "FOO()", "archived .xor. .t.", "NOSUCH",
                          "UPPER(ARCHIVED)", "DTOS(SUBJECT)", "SUBJECT", "'open", "archived = .t.",
                          ".not.", "(archived", "DELETED(SUBJECT)", "SUBJECT + ARCHIVED"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(t_.SetQuery(bad), qv::errExpression);
    EXPECT_NE(t_.LastErrorText().find("QVOUT.DBF"), std::string::npos);
    // A failed call must not clear the old query, since an empty one would show everything.
    EXPECT_EQ(t_.Query(), ".not. archived");
    EXPECT_EQ(Walk(), (std::vector<uint32_t>{1, 2, 5}));
  }
  EXPECT_EQ(t_.CreateIndexTag("BAD", "FOO(SUBJECT)", false, ""), qv::errExpression);
  // The condition of a tag must be logical, just like a query.
  EXPECT_EQ(t_.CreateIndexTag("BAD", "SUBJECT", false, "SUBJECT"), qv::errExpression);
  EXPECT_EQ(t_.CreateIndexTag("TOOLONGNAME1", "SUBJECT", false, ""), qv::errBadDefinition);
  // None of the refused tags may leave an order behind.
  EXPECT_EQ(t_.Orders().size(), 0u);
}

TEST_F(XbaseExpressionTest, TagsSortTheirKeys) {
  struct Case {
    const char* key;
    bool descending;
    std::vector<uint32_t> want;
  };
  // Deleted record 4 is in no order; blank dates sort below every date; equal keys go by record
  // number in both directions; UPPER folds accents too ("ÉMILE" after the ASCII letters).
  const std::vector<Case> cases = {
      {"UPPER(SUBJECT)", false, {2, 1, 6, 3, 5}},
      {"upper(subject)", true, {5, 3, 6, 1, 2}},
      {"SUBJECT", false, {2, 1, 6, 3, 5}},
      {"DTOS(DATESENT)+TIMESENT", false, {2, 5, 6, 3, 1}},
      {"DTOS(DATESENT)+TIMESENT", true, {1, 3, 6, 5, 2}},
      {"ARCHIVED", false, {1, 2, 5, 3, 6}},
      {"DATESENT", false, {2, 5, 6, 1, 3}},
  };
  // With hiding off and no query, only the tag's own condition can keep record 4 out of the walk.
  t_.SetHideDeleted(false);
  ASSERT_EQ(t_.SetQuery(""), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(t_.CreateIndexTag("T", c.key, c.descending, ".not. deleted()"), 0)
        << t_.LastErrorText();
    EXPECT_EQ(t_.Orders().back().Records(), c.want);
    // The new tag became the current order when it was created, so the walk follows it without
    // SetOrderNumber().
    EXPECT_EQ(Walk(), c.want);
  }
  EXPECT_EQ(t_.Orders().size(), 1u); // the same name replaced the tag in its place
  // The width is that of the last key, DATESENT, so nothing of the earlier wider keys remains.
  EXPECT_EQ(t_.Orders()[0].KeyWidth(), 8u);
}

TEST_F(XbaseExpressionTest, KeyWidthsAreTheExpressionsWidths) {
  ASSERT_EQ(t_.CreateIndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", true, ".not. deleted()"), 0);
  ASSERT_EQ(t_.CreateIndexTag("SUBJECT", "UPPER(SUBJECT)", false, ".not. deleted()"), 0);
  ASSERT_EQ(t_.CreateIndexTag("ARCHIVED", "ARCHIVED", false, ".not. deleted()"), 0);
  // Eight characters from DTOS and five from TIMESENT make 13.
  EXPECT_EQ(t_.Orders()[0].KeyWidth(), 13u);
  EXPECT_EQ(t_.Orders()[1].KeyWidth(), 50u);
  EXPECT_EQ(t_.Orders()[2].KeyWidth(), 1u);
  // KeyOf() takes a record number counted from 1, while the list of orders is indexed from 0 and
  // OrderOfTag() counts from 1.
  EXPECT_EQ(t_.Orders()[0].KeyOf(1), "2024030110:00");
  // Blank parts keep their full width, so the time starts at the same place in every key.
  EXPECT_EQ(t_.Orders()[0].KeyOf(2), std::string(13, ' '));
  EXPECT_EQ(t_.Orders()[2].KeyOf(3), "T");
  EXPECT_EQ(t_.OrderOfTag("subject"), 2u);
  EXPECT_EQ(t_.CurrentOrder(), 3u);
}

} // namespace
