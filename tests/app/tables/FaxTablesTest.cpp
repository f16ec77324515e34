// The three fax tables as the main window opens them: created in an empty folder with the tags
// of each, found in any case, rebuilt when the index file is gone, and the faults that an
// opening must report.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "app/tables/FaxTables.h"
#include "tests/app/AppHome.h"
#include "tests/support/TablePeers.h"

namespace {

using qv::TableComponent;

// The script sits in a "support" folder beside QV_TESTDATA_DIR, so both must keep their places.
// The test below hands it one index file and compares its exit status and its whole output.
std::string CdxCheck() {
  return std::string(QV_TESTDATA_DIR) + "/../support/cdxcheck.py";
}
std::string TableTool() {
  return std::string(QV_TOOLS_DIR) + "/tabletool";
}

class FaxTablesTest : public ::testing::Test {
 protected:
  // The folder must exist before a table is opened in it. The filter is a global, so it is set
  // afresh for each test: the last test here leaves "NOSUCH" in it.
  void SetUp() override {
    std::filesystem::create_directories(home_.Home());
    qv::ArchiveFilter = ".not. archived";
  }
  // Append, the field values and Post make one record; Delete then marks that same record, as it
  // is still the current one. An ASSERT that fails in here leaves this helper alone, and the
  // calling test goes on.
  void AddOut(TableComponent& t, const std::string& subject, bool archived, bool deleted) {
    ASSERT_EQ(t.Table.Append(), 0);
    t.Table.SetFieldText("SUBJECT", subject);
    t.Table.SetFieldBool("ARCHIVED", archived);
    ASSERT_EQ(t.Table.Post(), 0);
    if (deleted) {
      ASSERT_EQ(t.Table.Delete(), 0);
    }
  }
  // Walks the table in its active order and under its current query, so the result shows both at
  // work. The walk moves the table's position, and HasRecord keeps an empty table from being read.
  std::vector<std::string> Subjects(TableComponent& t) {
    std::vector<std::string> out;
    for (t.Table.First(); t.Table.HasRecord() && !t.Table.Eof(); t.Table.Next())
      out.push_back(t.Table.FieldText("SUBJECT"));
    return out;
  }
  apptest::AppHome home_;
};

TEST_F(FaxTablesTest, AnEmptyFolderGetsTheThreeTablesWithTheirTags) {
  // The tool is a process of its own and has ended before the index files are read below, so the
  // peers see what is on disk and nothing still held in memory.
  const auto r = qvtest::RunCaptured(home_.Dir(), {TableTool(), "open", home_.Home()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "QVOUT.DBF: open\nQVREC.DBF: open\nQVPB.DBF: open\n");
  struct Want {
    const char* cdx;
    std::vector<std::string> tags; // index_dump lists them by name
    const char* check;
  };
  // The third member is compared as one text, so its lines must stand in the order the tags are
  // created: DATESENT first and ARCHIVED last. The second member is sorted by name instead, and a
  // new tag has to be entered in both.
  const std::vector<Want> wants = {{"QVOUT.CDX",
                                    {"ARCHIVED", "CODES", "DATESENT", "RECIPIENT", "SUBJECT"},
                                    "DATESENT\tDTOS(DATESENT)+TIMESENT\t.not. deleted()\tdesc\t0\n"
                                    "SUBJECT\tUPPER(SUBJECT)\t.not. deleted()\tasc\t0\n"
                                    "RECIPIENT\tUPPER(RECIPIENT)\t.not. deleted()\tasc\t0\n"
                                    "CODES\tUPPER(CODES)\t.not. deleted()\tasc\t0\n"
                                    "ARCHIVED\tARCHIVED\t.not. deleted()\tasc\t0\n"},
                                   {"QVREC.CDX",
                                    {"ARCHIVED", "DATETIME", "FROM"},
                                    "DATETIME\tDTOS(DATEREC)+TIMEREC\t.not. deleted()\tdesc\t0\n"
                                    "FROM\tUPPER(FROM)\t.not. deleted()\tdesc\t0\n"
                                    "ARCHIVED\tARCHIVED\t.not. deleted()\tasc\t0\n"},
                                   {"QVPB.CDX", {"NAME"}, "NAME\tNAME\t.not. deleted()\tasc\t0\n"}};
  for (const auto& w : wants) {
    SCOPED_TRACE(w.cdx);
    const std::string cdx = home_.Home() + w.cdx;
    auto dump = qvtest::RunCaptured(home_.Dir(), {"index_dump", "-type", "char", cdx});
    ASSERT_EQ(dump.status, 0) << dump.err;
    auto names = qvtest::Lines(dump.out);
    // Sorting frees the comparison from the order of the dump, but it needs w.tags to be in byte
    // order too.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, w.tags);
    const auto check = qvtest::RunCaptured(home_.Dir(), {qvtest::kDebianPython, CdxCheck(), cdx});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, w.check);
  }
}

TEST_F(FaxTablesTest, TagsAndQueriesHideWhatTheyShould) {
  TableComponent out;
  ASSERT_TRUE(qv::OpenOutTable(out)) << out.LastErrorText;
  EXPECT_EQ(out.Table.Orders().size(), 5u);
  EXPECT_EQ(out.Table.CurrentOrder(), 5u); // the last tag created is the active order
  AddOut(out, "beta", false, false);
  AddOut(out, "Alpha", true, false);
  AddOut(out, "gamma", false, true);
  // The three records are numbered 1 to 3 as added. The opening's query ".not. archived" hides
  // Alpha and the tag's own condition hides the deleted gamma, which leaves beta alone.
  out.Table.SetOrderNumber(out.Table.OrderOfTag("SUBJECT"));
  EXPECT_EQ(Subjects(out), (std::vector<std::string>{"beta"}));
  EXPECT_EQ(out.Table.QueryRecordCount(), 1u);
  // An empty query brings Alpha back but not gamma, since the tag still leaves deleted records
  // out. Alpha comes first although it was added second, because the key is UPPER(SUBJECT).
  ASSERT_EQ(out.Table.SetQuery(""), 0);
  EXPECT_EQ(Subjects(out), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(out.Table.QueryRecordCount(), 2u);
  for (const auto& o : out.Table.Orders())
    EXPECT_EQ(o.PositionOf(3), -1) << o.Name(); // the deleted record is in no order
  out.Table.Close();

  TableComponent rec;
  ASSERT_TRUE(qv::OpenRecFaxDBF(rec));
  EXPECT_EQ(rec.Table.Query(), ".not. deleted()");
  EXPECT_EQ(rec.Table.OrderOfTag("DATETIME"), 1u);
  TableComponent phone;
  ASSERT_TRUE(qv::OpenPhoneBookTable(phone, false));
  EXPECT_EQ(phone.Table.OpenMode(), qv::DbfTable::Mode::kShared);
  EXPECT_EQ(phone.Table.CurrentOrder(), phone.Table.OrderOfTag("NAME"));
}

TEST_F(FaxTablesTest, AMissingIndexIsBuiltAgainAndAMissingTagStaysMissing) {
  {
    // The block ends this component's life before the index file is removed, so the next opening
    // has to start from the files alone.
    TableComponent out;
    ASSERT_TRUE(qv::OpenOutTable(out));
    AddOut(out, "kept", false, false);
  }
  std::filesystem::remove(home_.Home() + "QVOUT.CDX");
  {
    TableComponent out;
    ASSERT_TRUE(qv::OpenOutTable(out));
    EXPECT_EQ(out.Table.Orders().size(), 5u);
    EXPECT_EQ(out.Table.RecordCount(), 1u);
    // Leave an index without the CODES tag.
    out.Table.CloseIndexFiles();
    std::string why;
    std::vector<qv::TagDefinition> four = qv::OutTableTags();
    // Position 3 counted from zero is CODES: DATESENT 0, SUBJECT 1, RECIPIENT 2, CODES 3, ARCHIVED
    // 4.
    four.erase(four.begin() + 3);
    ASSERT_EQ(qv::CreateTags(out, four, why), 0) << why;
  }
  TableComponent out;
  ASSERT_TRUE(qv::OpenOutTable(out));
  EXPECT_EQ(out.Table.Orders().size(), 4u);
  // Orders are numbered from 1, so 0 means that there is no such tag. Without CODES, ARCHIVED
  // moves up from order 5 to 4.
  EXPECT_EQ(out.Table.OrderOfTag("CODES"), 0u);
  EXPECT_EQ(out.Table.OrderOfTag("ARCHIVED"), 4u);
}

TEST_F(FaxTablesTest, NamesAreFoundInAnyCase) {
  {
    TableComponent out;
    ASSERT_TRUE(qv::OpenOutTable(out));
    AddOut(out, "lower", false, false);
  }
  // Where file names are case-sensitive, an opening that looked for the upper-case names alone
  // would find nothing here and start an empty table.
  std::filesystem::rename(home_.Home() + "QVOUT.DBF", home_.Home() + "qvout.dbf");
  std::filesystem::rename(home_.Home() + "QVOUT.CDX", home_.Home() + "qvout.cdx");
  TableComponent out;
  ASSERT_TRUE(qv::OpenOutTable(out));
  EXPECT_EQ(out.Table.RecordCount(), 1u);
  EXPECT_EQ(out.Table.Orders().size(), 5u);
  // A second, upper-case pair of files would split the user's records between two tables.
  EXPECT_FALSE(std::filesystem::exists(home_.Home() + "QVOUT.DBF"));
  EXPECT_FALSE(std::filesystem::exists(home_.Home() + "QVOUT.CDX"));
}

TEST_F(FaxTablesTest, AnOpeningThatFailsSaysWhy) {
  // Four bytes are less than the 32-byte start of any DBF header, so the file cannot be read as a
  // table. The opening must fail and leave those bytes as they were, not put an empty table in
  // their place.
  qvtest::WriteBytes(home_.Home() + "QVOUT.DBF", {0x8B, 1, 2, 3});
  TableComponent out;
  EXPECT_FALSE(qv::OpenOutTable(out));
  // A result of 0 from rfind with start 0 means that the text begins with the file name.
  EXPECT_EQ(out.LastErrorText.rfind("QVOUT.DBF", 0), 0u) << out.LastErrorText;
  EXPECT_EQ(qvtest::ReadBytes(home_.Home() + "QVOUT.DBF"), (std::vector<uint8_t>{0x8B, 1, 2, 3}));
  // A tag that cannot be built leaves the table open, no index file, and the reason.
  std::filesystem::remove(home_.Home() + "QVOUT.DBF");
  std::string why;
  ASSERT_TRUE(qv::CreateOutTable(why));
  qv::ArchiveFilter = "NOSUCH";
  TableComponent again;
  // The result is true although something went wrong, so a caller who wants to know of a failed
  // tag has to look at LastErrorText as well.
  EXPECT_TRUE(qv::OpenOutTable(again));
  EXPECT_NE(again.LastErrorText.find("NOSUCH"), std::string::npos);
}

} // namespace
