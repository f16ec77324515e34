// Fields, orders kept current, files we refuse, journals, packing and shared writers, in process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ErrorCodes.h"
#include "tests/support/TempDir.h"
#include "tests/xbase/XbaseFixtures.h"
#include "xbase/DbfTable.h"
#include "xbase/TableJournal.h"
#include "xbase/XbaseErrors.h"

namespace {

using qv::DbfTable;

// Gives each test its own directory, one table path and one closed table. Tests that need a table
// open call Create() first; those about creating or sharing files call CreateTable themselves.
class DbfTableTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros need it, so the reason for a failure is reported here
  // and not handed back.
  void Create(const std::vector<qv::DbfFieldDef>& fields) {
    std::string why;
    ASSERT_EQ(DbfTable::CreateTable(path_, fields, why), 0) << why;
    ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0) << t_.LastErrorText();
  }
  // Adds to t_ unless another table is given, which lets two tables open on the same file take
  // turns. PHONE is left blank.
  void AddName(const std::string& name, DbfTable* t = nullptr) {
    DbfTable& table = t ? *t : t_;
    ASSERT_EQ(table.Append(), 0);
    ASSERT_EQ(table.SetFieldText("NAME", name), 0);
    ASSERT_EQ(table.Post(), 0) << table.LastErrorText();
  }
  // Walks in the current order and through the current query, so the result shows both at work. It
  // moves the current record, so a test that needs a certain record must go to it again
  // afterwards. HasRecord() ends the walk at once when the query shows nothing.
  std::vector<std::string> Names(DbfTable& t) {
    std::vector<std::string> out;
    for (t.First(); t.HasRecord() && !t.Eof(); t.Next())
      out.push_back(t.FieldText("NAME"));
    return out;
  }

  // The order of these members matters: path_ is built from dir_, and t_ is destroyed before the
  // directory that holds its file.
  qvtest::TempDir dir_;
  std::string path_ = dir_.File("QVPB.DBF");
  DbfTable t_;
};

TEST_F(DbfTableTest, FieldValuesStoreAndRefuse) {
  Create(qvtest::RecFields());
  ASSERT_EQ(t_.Append(), 0);
  bool cut = false;
  // The text has 20 characters and FAXFILE holds 12, so the first 12 are kept, the call still
  // succeeds and only the flag tells of the loss.
  EXPECT_EQ(t_.SetFieldText("FAXFILE", "FAX00001.APF.TOOLONG", &cut), 0);
  EXPECT_TRUE(cut);
  EXPECT_EQ(t_.FieldText("FAXFILE"), "FAX00001.APF");
  // The flag is still true from the call before, so this also checks that a value that fits sets
  // it back to false. A replaced character does not count as a cut.
  EXPECT_EQ(t_.SetFieldText("FROM", "Ünïcode ☃", &cut), 0); // no cp1252 snowman: '?'
  EXPECT_FALSE(cut);
  EXPECT_EQ(t_.FieldText("FROM"), "Ünïcode ?");
  EXPECT_EQ(t_.SetFieldNumber("PAGES", 99), 0);
  // PAGES is two characters wide: 99 and -1 fit, 100 needs three. A refused value leaves the field
  // as it was, which is why -1 is still there after x1.
  EXPECT_EQ(t_.SetFieldNumber("PAGES", 100), qv::errFieldValue);
  EXPECT_EQ(t_.SetFieldText("PAGES", "-1"), 0);
  EXPECT_EQ(t_.SetFieldText("PAGES", "x1"), qv::errFieldValue);
  EXPECT_EQ(t_.FieldText("PAGES"), "-1");
  // 2023 has no 29 February but 2024 has, so the calendar is checked and not just the digits.
  EXPECT_EQ(t_.SetFieldText("DATEREC", "20230229"), qv::errFieldValue);
  EXPECT_EQ(t_.SetFieldText("DATEREC", "20240229"), 0);
  EXPECT_EQ(t_.SetFieldText("ARCHIVED", "maybe"), qv::errFieldValue);
  EXPECT_EQ(t_.SetFieldText("NOSUCH", "x"), qv::errFieldUnknown);
  ASSERT_EQ(t_.Post(), 0);
  EXPECT_EQ(t_.FieldText("ARCHIVED"), "F"); // a new logical is false
  EXPECT_EQ(t_.FieldText("daterec"), "20240229");
  // Post() ended the edit, so a field can be set again only after Edit() or Append().
  EXPECT_EQ(t_.SetFieldText("FROM", "x"), qv::errNotEditing);
}

TEST_F(DbfTableTest, DefinitionsWeRefuse) {
  std::string why;
  EXPECT_EQ(DbfTable::CreateTable(path_, {{"MEMO", 'M', 10}}, why), qv::errBadDefinition);
  // Names that differ only in case count as duplicates, because fields are looked up without
  // regard to case.
  EXPECT_EQ(DbfTable::CreateTable(path_, {{"A", 'C', 5}, {"a", 'C', 5}}, why),
            qv::errBadDefinition);
  // Eleven characters are one too many: the name slot in a dbf field descriptor is 11 bytes and
  // the last is the terminator.
  EXPECT_EQ(DbfTable::CreateTable(path_, {{"ELEVENCHARS", 'C', 5}}, why), qv::errBadDefinition);
  // Success here also shows that the three refusals above left no file at the path, since an
  // existing file is refused by the next call.
  ASSERT_EQ(DbfTable::CreateTable(path_, qvtest::PhoneFields(), why), 0);
  EXPECT_EQ(DbfTable::CreateTable(path_, qvtest::PhoneFields(), why), qv::errFileExists);
}

TEST_F(DbfTableTest, FilesWeCannotReadAreLeftAlone) {
  std::string why;
  ASSERT_EQ(DbfTable::CreateTable(path_, qvtest::PhoneFields(), why), 0);
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  AddName("one");
  AddName("two");
  t_.Close();
  // The file is 220 bytes: 32 of header, two descriptors of 32, one terminator, two records of 61
  // and the end byte.
  const std::vector<uint8_t> good = qvtest::ReadBytes(path_);
  struct Case {
    const char* what;
    size_t at; // byte to change, or the size to cut to when value < 0
    int value;
    int16_t code;
  };
  // Offset 32 + 11 is the type byte of the first descriptor, NAME, which is 35 wide; a date must
  // be 8 wide and a logical 1. Byte 10 is the low byte of the record length, really 61. Cutting 40
  // of the 220 bytes leaves 180, less than the 219 that two whole records need.
  const std::vector<Case> cases = {
      {"version 4", 0, 0x04, qv::errTableFormat},
      {"memo version", 0, 0x83, qv::errTableFormat},
      {"field type M", 32 + 11, 'M', qv::errTableFormat},
      {"date field 35 wide", 32 + 11, 'D', qv::errTableFormat},
      {"logical field 35 wide", 32 + 11, 'L', qv::errTableFormat},
      {"record length", 10, 99, qv::errTableFormat},
      {"short by a record", good.size() - 40, -1, qv::errTableShort},
      {"header only", 20, -1, qv::errTableFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the good bytes, so just one thing is wrong at a time.
    std::vector<uint8_t> bad = good;
    if (c.value < 0)
      bad.resize(c.at);
    else
      bad[c.at] = static_cast<uint8_t>(c.value);
    qvtest::WriteBytes(path_, bad);
    EXPECT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), c.code);
    // rfind with position 0 tests for a prefix: the message must begin with the file name.
    EXPECT_EQ(t_.LastErrorText().rfind("QVPB.DBF", 0), 0u) << t_.LastErrorText();
    EXPECT_FALSE(t_.IsOpen());
    // A refused table must stay byte for byte as it was, with nothing repaired or cut.
    EXPECT_EQ(qvtest::ReadBytes(path_), bad);
  }
}

TEST_F(DbfTableTest, OrdersStayCurrentThroughPostsAndDeletes) {
  Create(qvtest::PhoneFields());
  for (const char* n : {"mike", "Zed", "adam", "Bea", "adam"})
    AddName(n);
  ASSERT_EQ(t_.CreateIndexTag("NAME", "NAME", false, ".not. deleted()"), 0);
  ASSERT_EQ(t_.CreateIndexTag("UNAME", "UPPER(NAME)", true, ""), 0);
  // Creating a tag makes it the current order, so UNAME has to give way to NAME before the walk.
  t_.SetOrderNumber(1);
  // cp1252 byte order: capitals first; equal names by record number.
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"Bea", "Zed", "adam", "adam", "mike"}));
  // Record 2 is Zed. Renaming it to Al must move it from second place to first in the NAME order.
  ASSERT_EQ(t_.GotoRecord(2), 0);
  ASSERT_EQ(t_.Edit(), 0);
  ASSERT_EQ(t_.SetFieldText("NAME", "Al"), 0);
  ASSERT_EQ(t_.Post(), 0);
  AddName("Carl");
  // Record 4 is Bea. Deleting it takes it out of the NAME order, whose condition no longer holds
  // for it.
  ASSERT_EQ(t_.GotoRecord(4), 0);
  ASSERT_EQ(t_.Delete(), 0);
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"Al", "Carl", "adam", "adam", "mike"}));
  // The orders kept current equal orders built afresh.
  const std::vector<uint32_t> kept1 = t_.Orders()[0].Records();
  const std::vector<uint32_t> kept2 = t_.Orders()[1].Records();
  // The kept lists are copies, so they outlive the rebuild, and a tag of the same name takes the
  // old one's place, so the positions still match. The NAME order is 2, 6, 3, 5, 1 both times.
  ASSERT_EQ(t_.CreateIndexTag("NAME", "NAME", false, ".not. deleted()"), 0);
  ASSERT_EQ(t_.CreateIndexTag("UNAME", "UPPER(NAME)", true, ""), 0);
  EXPECT_EQ(t_.Orders()[0].Records(), kept1);
  EXPECT_EQ(t_.Orders()[1].Records(), kept2);
  EXPECT_EQ(kept2.size(), 6u); // no FOR clause: the deleted record keeps its place
  // Deleted records are hidden here, so the query counts five, while RecordCount() counts what the
  // file holds.
  EXPECT_EQ(t_.QueryRecordCount(), 5u);
  EXPECT_EQ(t_.RecordCount(), 6u);
}

TEST_F(DbfTableTest, OrderNumbersAndCurrentRecord) {
  Create(qvtest::PhoneFields());
  EXPECT_EQ(t_.CurrentRecordNumber(), 1u); // none: RecordCount + 1
  AddName("b");
  AddName("a");
  ASSERT_EQ(t_.CreateIndexTag("NAME", "NAME", false, ".not. deleted()"), 0);
  // There is one order, so 5 is out of range and leaves order 1 current.
  EXPECT_EQ(t_.SetOrderNumber(5), 1u);
  EXPECT_EQ(t_.CurrentOrder(), 1u);
  EXPECT_EQ(t_.SetOrderNumber(0), 1u);
  EXPECT_EQ(t_.OrderOfTag("name"), 1u);
  EXPECT_EQ(t_.OrderOfTag("NONE"), 0u);
  t_.CloseIndexFiles();
  EXPECT_EQ(t_.CurrentOrder(), 0u);
  EXPECT_EQ(t_.OrderOfTag("NAME"), 0u);
  // Comparisons are not part of the expression language, so this is refused, while the constant
  // .f. is a valid query that shows nothing.
  ASSERT_EQ(t_.SetQuery("NAME = 'x'"), qv::errExpression);
  ASSERT_EQ(t_.SetQuery(".f."), 0);
  t_.First();
  EXPECT_FALSE(t_.HasRecord());
  // Two records and no current one give 2 + 1.
  EXPECT_EQ(t_.CurrentRecordNumber(), 3u);
}

TEST_F(DbfTableTest, QueryIsAppliedAgainAtEveryOpen) {
  Create(qvtest::RecFields());
  for (bool archived : {true, false, true}) {
    ASSERT_EQ(t_.Append(), 0);
    t_.SetFieldBool("ARCHIVED", archived);
    ASSERT_EQ(t_.Post(), 0);
  }
  ASSERT_EQ(t_.SetQuery(".not. archived"), 0);
  EXPECT_EQ(t_.QueryRecordCount(), 1u);
  t_.Close();
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  EXPECT_EQ(t_.QueryRecordCount(), 1u);
  // Opening goes to the first record the query shows; record 1 is archived, so that is record 2.
  EXPECT_EQ(t_.CurrentRecordNumber(), 2u);
  // Set while closed: checked against the fields at the next opening.
  t_.Close();
  ASSERT_EQ(t_.SetQuery("ARCHIVED"), 0);
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  EXPECT_EQ(t_.QueryRecordCount(), 2u);
  t_.Close();
  // A closed table has no fields to check the name against, so the query is accepted and the
  // opening succeeds too, but with no records shown.
  ASSERT_EQ(t_.SetQuery("NOSUCH"), 0);
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  EXPECT_EQ(t_.QueryRecordCount(), 0u); // never all of them
}

TEST_F(DbfTableTest, JournalsArePlayedBackOrDropped) {
  Create(qvtest::PhoneFields());
  AddName("before");
  t_.Close();
  const std::vector<uint8_t> old = qvtest::ReadBytes(path_);
  // A whole journal of the header and record 1, then the table changed behind it.
  std::vector<qv::JournalRange> ranges(2);
  // The 32 header bytes include the record count, so restoring them undoes the change made to it
  // below.
  ranges[0].offset = 0;
  ranges[0].oldBytes.assign(old.begin(), old.begin() + 32);
  // From the end of the file, step back over the end byte and one 61-byte record: 159 - 1 - 61 =
  // 97, just past the header. The second range runs to the end of the file and so includes the end
  // byte.
  const size_t rec = old.size() - 1 - 61;
  ranges[1].offset = rec;
  ranges[1].oldBytes.assign(old.begin() + static_cast<long>(rec), old.end());
  // The old size goes into the journal as well, because restoring ranges alone would not remove
  // bytes appended after them.
  ASSERT_EQ(qv::WriteTableJournal(path_, old.size(), ranges), 0);
  std::vector<uint8_t> damaged = old;
  // The byte at rec is the deletion flag, so rec + 1 is the first letter of NAME.
  damaged[rec + 1] = 'X';
  damaged[4] = 7;                          // count
  damaged.insert(damaged.end(), 200, 'J'); // a half-appended tail
  qvtest::WriteBytes(path_, damaged);
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0) << t_.LastErrorText();
  EXPECT_EQ(Names(t_), std::vector<std::string>{"before"});
  t_.Close();
  EXPECT_EQ(qvtest::ReadBytes(path_), old);
  EXPECT_TRUE(qvtest::ReadBytes(qv::JournalFileFor(path_)).empty());

  // A torn journal (cut short) never led to a change: it is dropped, the table kept.
  ASSERT_EQ(qv::WriteTableJournal(path_, old.size(), ranges), 0);
  std::vector<uint8_t> torn = qvtest::ReadBytes(qv::JournalFileFor(path_));
  torn.resize(torn.size() - 5);
  qvtest::WriteBytes(qv::JournalFileFor(path_), torn);
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  t_.Close();
  EXPECT_EQ(qvtest::ReadBytes(path_), old);
  EXPECT_TRUE(qvtest::ReadBytes(qv::JournalFileFor(path_)).empty());
}

TEST_F(DbfTableTest, PackRemovesDeletedRecordsAndKeepsOrderAndQuery) {
  Create(qvtest::PhoneFields());
  for (const char* n : {"d", "c", "b", "a"})
    AddName(n);
  ASSERT_EQ(t_.CreateIndexTag("NAME", "NAME", false, ".not. deleted()"), 0);
  ASSERT_EQ(t_.SetQuery(".not. deleted()"), 0);
  ASSERT_EQ(t_.GotoRecord(2), 0);
  ASSERT_EQ(t_.Delete(), 0);
  std::vector<int> seen;
  // The callback holds a reference to seen, so the table must not report progress once this test
  // body has ended.
  t_.SetGaugeWindow([&seen](int p) { seen.push_back(p); });
  ASSERT_EQ(t_.PackTable(), 0) << t_.LastErrorText();
  // Record 2, c, is gone and the rest move up: d, b and a are now records 1 to 3.
  EXPECT_EQ(t_.RecordCount(), 3u);
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"a", "b", "d"}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  // Progress may repeat a value but must not go back.
  for (size_t i = 1; i < seen.size(); ++i)
    EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_EQ(t_.Query(), ".not. deleted()");
  EXPECT_EQ(t_.CurrentOrder(), 1u);
  // The file is the packed table, and later writes go to it.
  AddName("e");
  t_.Close();
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  // After reopening no order is in force, so the names come in record order.
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"d", "b", "a", "e"}));
  // 32 + 64 + 1 + 244 + 1 = 342 bytes, so nothing of the longer file from before the pack is left
  // behind.
  EXPECT_EQ(qvtest::ReadBytes(path_).size(), 32u + 2 * 32 + 1 + 4 * 61 + 1);
}

TEST_F(DbfTableTest, SharedWritersBothKeepTheirRecords) {
  std::string why;
  ASSERT_EQ(DbfTable::CreateTable(path_, qvtest::PhoneFields(), why), 0);
  DbfTable a, b;
  ASSERT_EQ(a.Open(path_, DbfTable::Mode::kShared), 0);
  ASSERT_EQ(b.Open(path_, DbfTable::Mode::kShared), 0);
  // Only a has an order. The record b adds must still turn up in it, which shows that a takes in
  // what others wrote.
  ASSERT_EQ(a.CreateIndexTag("NAME", "NAME", false, ".not. deleted()"), 0);
  AddName("from a", &a);
  AddName("from b", &b); // b reads the header again and appends after a's record
  AddName("again a", &a);
  EXPECT_EQ(a.RecordCount(), 3u);
  EXPECT_EQ(Names(a), (std::vector<std::string>{"again a", "from a", "from b"}));
  // Packing renumbers records, so it is refused while the table is open shared and b still has it.
  EXPECT_EQ(a.PackTable(), qv::errTableInUse);
  DbfTable c;
  // Both shared tables are still open here, and either would be enough to refuse an exclusive
  // opening.
  EXPECT_EQ(c.Open(path_, DbfTable::Mode::kExclusive), qv::errTableInUse);
  EXPECT_EQ(c.LastErrorText(), "QVPB.DBF is in use by another program");
}

} // namespace
