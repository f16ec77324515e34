// dbftool killed at each write point, and while appending; the next opening finds the old or
// the new table, whole, and no journal. A second process's hold on the table.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TablePeers.h"
#include "tests/xbase/XbaseFixtures.h"
#include "xbase/DbfTable.h"
#include "xbase/TableJournal.h"
#include "xbase/XbaseErrors.h"

namespace {

using qv::DbfTable;

// Every record, deleted ones too, as "name*" or "name", in file order.
std::vector<std::string> AllRecords(const std::string& path) {
  // The exclusive opening is part of the check: after a kill it is where the table gets recovered,
  // so the list shows what the next program would find. A test that holds the table in a handle of
  // its own closes that handle before calling this.
  DbfTable t;
  EXPECT_EQ(t.Open(path, DbfTable::Mode::kExclusive), 0) << t.LastErrorText();
  // Deleted rows have to be walked too, or "Dörte*" would drop out and a lost deleted row would go
  // unnoticed.
  t.SetHideDeleted(false);
  std::vector<std::string> out;
  for (t.First(); t.HasRecord() && !t.Eof(); t.Next())
    out.push_back(t.FieldText("NAME") + (t.IsDeleted() ? "*" : ""));
  return out;
}

// dbfread reads every record the header counts, and the size is just header, records and 0x1A.
void ExpectWholeForPeers(const qvtest::TempDir& dir, const std::string& path) {
  // dbfread lists live and deleted rows apart, so the two counts are added: an untouched phone
  // book gives 3 + 1 = 4, which must equal the header's count. A failed assert ends python with a
  // nonzero status and its numbers in r.err.
  constexpr const char* kScript = R"(
import os, sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252')
n = len(list(t)) + len(list(t.deleted))
size = os.path.getsize(sys.argv[1])
assert n == t.header.numrecords, (n, t.header.numrecords)
assert size == t.header.headerlen + n * t.header.recordlen + 1, size
print(n)
)";
  const auto r = qvtest::RunPython(dir, kScript, {path});
  EXPECT_EQ(r.status, 0) << r.err;
  // Holds only once the table has been opened or refreshed since the kill; straight after a kill
  // the journal may rightly still be there.
  EXPECT_TRUE(qvtest::ReadBytes(qv::JournalFileFor(path)).empty());
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_NE(e.path().extension(), ".tmp") << "left behind: " << e.path();
}

// Leaves four records in the file, the last one deleted, which AllRecords lists as Anna, Bernd,
// Clara, Dörte*. The deleted row gives pack something to remove. A failed ASSERT here returns from
// this helper only; the calling test runs on.
void MakePhoneBook(const std::string& path) {
  std::string why;
  ASSERT_EQ(DbfTable::CreateTable(path, qvtest::PhoneFields(), why), 0);
  DbfTable t;
  ASSERT_EQ(t.Open(path, DbfTable::Mode::kExclusive), 0);
  for (const char* n : {"Anna", "Bernd", "Clara", "Dörte"}) {
    ASSERT_EQ(t.Append(), 0);
    t.SetFieldText("NAME", n);
    ASSERT_EQ(t.Post(), 0);
  }
  ASSERT_EQ(t.GotoRecord(4), 0);
  ASSERT_EQ(t.Delete(), 0);
}

// One dbftool command: the verb goes before the table's path, the arguments behind it.
struct Operation {
  const char* name;
  std::vector<std::string> args; // after the file name
};

// The parameter is the write point handed to dbftool in QV_XBASE_CRASH.
class CrashPointTest : public ::testing::TestWithParam<const char*> {};

// Each operation first runs undisturbed on a copy, which yields the new state to expect, and then
// on the table itself with the crash point set. The table must afterwards equal one of the two
// lists.
TEST_P(CrashPointTest, OldOrNewStateAfterTheKill) {
  const std::vector<Operation> ops = {
      {"add", {"NAME=Emil"}}, {"edit", {"2", "NAME=Berndt"}}, {"delete", {"1"}}, {"pack", {}}};
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    qvtest::TempDir dir;
    const std::string path = dir.File("QVPB.DBF");
    const std::string done = dir.File("DONE.DBF");
    MakePhoneBook(path);
    std::filesystem::copy_file(path, done);
    const std::vector<std::string> before = AllRecords(path);
    std::vector<std::string> argv = {qvtest::DbfTool(), op.name, done};
    argv.insert(argv.end(), op.args.begin(), op.args.end());
    ASSERT_EQ(qvtest::RunProgram(argv), 0);
    const std::vector<std::string> after = AllRecords(done);
    // If the operation changed nothing, old and new would be the same and the check after the kill
    // would prove nothing.
    ASSERT_NE(before, after);
    std::filesystem::remove(done);

    // Slot 2 is the file name, so the same command now runs on the original instead of the copy.
    argv[2] = path;
    ::setenv("QV_XBASE_CRASH", GetParam(), 1);
    const int status = qvtest::RunProgram(argv);
    ::unsetenv("QV_XBASE_CRASH");
    // Pack passes only its own points (and mid-record, while it writes the new file); the
    // record writes pass all but pack's.
    const std::string point = GetParam();
    const bool packPoint = point.find("pack") != std::string::npos;
    // For example, "before-header" kills add, edit and delete but lets pack finish, while
    // "before-pack-rename" kills only pack.
    const bool fires =
        std::string(op.name) == "pack" ? packPoint || point == "mid-record" : !packPoint;
    // RunProgram gives -1 for a killed program. Without this check a point that is never reached
    // would pass unnoticed, since a finished run also leaves a valid state.
    EXPECT_EQ(status, fires ? -1 : 0);
    // This opening does the recovery, so it has to come before ExpectWholeForPeers, which wants
    // the journal gone.
    const std::vector<std::string> now = AllRecords(path);
    EXPECT_TRUE(now == before || now == after) << "killed: " << (status == -1);
    // A command that ran to its end has no excuse for the old state.
    if (status == 0) {
      EXPECT_EQ(now, after);
    }
    ExpectWholeForPeers(dir, path);
  }
}

INSTANTIATE_TEST_SUITE_P(Points, CrashPointTest,
                         ::testing::Values("after-journal", "mid-record", "before-header",
                                           "before-journal-delete", "before-pack-rename",
                                           "after-pack-rename"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string n = p.param;
                           // gtest allows only letters, digits and underscores in a test name, so
                           // "mid-record" becomes "mid_record".
                           for (auto& c : n)
                             if (c == '-')
                               c = '_';
                           return n;
                         });

TEST(DbfCrash, KilledWhileAppendingLeavesWholeRecords) {
  // Where the kill lands depends on the machine's speed, so the checks below accept however many
  // records were finished by then.
  for (int delayMs : {0, 2, 5, 15, 40}) {
    SCOPED_TRACE(delayMs);
    qvtest::TempDir dir;
    const std::string path = dir.File("QVPB.DBF");
    MakePhoneBook(path);
    {
      qvtest::ChildProcess child({qvtest::DbfTool(), "append", path, "2000"});
      ASSERT_TRUE(child.Started());
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      child.Kill();
      // The child must be gone before AllRecords asks for the table exclusively.
      child.Wait();
    }
    const std::vector<std::string> now = AllRecords(path);
    ASSERT_GE(now.size(), 4u);
    // Index 4 is the fifth record and must begin with "Rec 5 "; the blank after the number keeps
    // "Rec 50" from passing for it.
    for (size_t i = 4; i < now.size(); ++i)
      EXPECT_EQ(now[i].rfind("Rec " + std::to_string(i + 1) + " ", 0), 0u) << now[i];
    ExpectWholeForPeers(dir, path);
  }
}

// A shared writer killed mid-record leaves its journal; the other program still holding the
// table plays it back before its own next write, which would otherwise take the journal's place.
TEST(DbfCrash, SharedWriterKilledMidRecordIsRestoredByTheOtherWriter) {
  qvtest::TempDir dir;
  const std::string path = dir.File("QVPB.DBF");
  MakePhoneBook(path);
  DbfTable t;
  // Opened before the kill, so playing back the journal cannot be left to an opening.
  ASSERT_EQ(t.Open(path, DbfTable::Mode::kShared), 0) << t.LastErrorText();
  ::setenv("QV_XBASE_CRASH", "mid-record", 1);
  const int status = qvtest::RunProgram({qvtest::DbfTool(), "edit", path, "2",
                                         "NAME=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678", "--shared"});
  ::unsetenv("QV_XBASE_CRASH");
  ASSERT_EQ(status, -1);
  // The edit goes to record 3, not the torn record 2, so "Bernd" can come back only from the
  // journal.
  ASSERT_EQ(t.GotoRecord(3), 0);
  ASSERT_EQ(t.Edit(), 0);
  ASSERT_EQ(t.SetFieldText("NAME", "Claire"), 0);
  ASSERT_EQ(t.Post(), 0) << t.LastErrorText();
  EXPECT_EQ(t.FieldText("NAME"), "Claire");
  ASSERT_EQ(t.GotoRecord(2), 0);
  EXPECT_EQ(t.FieldText("NAME"), "Bernd");
  t.Close();
  EXPECT_EQ(AllRecords(path), (std::vector<std::string>{"Anna", "Bernd", "Claire", "Dörte*"}));
  ExpectWholeForPeers(dir, path);
}

// A program that only reads a shared table sees another program's records whole: a writer
// killed at any point of a record leaves the old record or the new one, never half of each.
TEST(DbfCrash, SharedReaderNeverSeesATornRecord) {
  // Both commands need --shared, because t keeps the table open and an exclusive opening would be
  // refused.
  const std::vector<Operation> ops = {
      {"edit", {"2", "NAME=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678", "--shared"}},
      {"add", {"--shared", "NAME=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678"}}};
  for (const auto& op : ops) {
    for (const char* point : {"after-journal", "mid-record", "before-header"}) {
      SCOPED_TRACE(std::string(op.name) + " killed " + point);
      qvtest::TempDir dir;
      const std::string path = dir.File("QVPB.DBF");
      MakePhoneBook(path);
      DbfTable t;
      ASSERT_EQ(t.Open(path, DbfTable::Mode::kShared), 0) << t.LastErrorText();
      t.SetHideDeleted(false);
      // Reads through the handle that was open during the kill; a new opening would test recovery
      // there instead.
      auto records = [&t] {
        std::vector<std::string> out;
        for (t.First(); t.HasRecord() && !t.Eof(); t.Next())
          out.push_back(t.FieldText("NAME"));
        return out;
      };
      const std::vector<std::string> before = records();
      std::vector<std::string> after = before;
      // The edit replaces record 2, which is index 1; the add makes a fifth record.
      if (std::string(op.name) == "edit")
        after[1] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
      else
        after.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
      std::vector<std::string> argv = {qvtest::DbfTool(), op.name, path};
      argv.insert(argv.end(), op.args.begin(), op.args.end());
      ::setenv("QV_XBASE_CRASH", point, 1);
      const int status = qvtest::RunProgram(argv);
      ::unsetenv("QV_XBASE_CRASH");
      ASSERT_EQ(status, -1);
      // The reader writes nothing, so Refresh is its only step between the kill and the second
      // reading.
      ASSERT_EQ(t.Refresh(), 0) << t.LastErrorText();
      const std::vector<std::string> now = records();
      EXPECT_TRUE(now == before || now == after) << now[1];
      t.Close();
      ExpectWholeForPeers(dir, path);
    }
  }
}

// The index flag in the header is a change of the table like a record's: it too waits for the
// other writers and plays back a dead one's journal instead of writing its own over it.
TEST(DbfCrash, SharedIndexFlagChangeRestoresAKilledWritersRecord) {
  qvtest::TempDir dir;
  const std::string path = dir.File("QVPB.DBF");
  MakePhoneBook(path);
  DbfTable t;
  ASSERT_EQ(t.Open(path, DbfTable::Mode::kShared), 0) << t.LastErrorText();
  ::setenv("QV_XBASE_CRASH", "mid-record", 1);
  const int status = qvtest::RunProgram({qvtest::DbfTool(), "edit", path, "2",
                                         "NAME=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678", "--shared"});
  ::unsetenv("QV_XBASE_CRASH");
  ASSERT_EQ(status, -1);
  // Both effects must show below: record 2 is back to "Bernd", and the flag, bit 0 of header byte
  // 28, is set.
  ASSERT_EQ(t.SetStructuralIndexFlag(true), 0) << t.LastErrorText();
  ASSERT_EQ(t.GotoRecord(2), 0);
  EXPECT_EQ(t.FieldText("NAME"), "Bernd");
  t.Close();
  EXPECT_EQ(AllRecords(path), (std::vector<std::string>{"Anna", "Bernd", "Clara", "Dörte*"}));
  EXPECT_EQ(qvtest::ReadBytes(path)[28] & 1, 1);
  ExpectWholeForPeers(dir, path);
}

TEST(DbfLock, SecondProcessIsRefusedOrShares) {
  qvtest::TempDir dir;
  const std::string path = dir.File("QVPB.DBF");
  MakePhoneBook(path);
  const std::vector<uint8_t> before = qvtest::ReadBytes(path);
  for (const char* holder : {"exclusive", "shared"}) {
    SCOPED_TRACE(holder);
    qvtest::ChildProcess child({qvtest::DbfTool(), "hold", path, holder});
    // Waiting for "held" makes sure the child has the table before this process tries to open it.
    ASSERT_EQ(child.ReadLine(), "held");
    DbfTable t;
    EXPECT_EQ(t.Open(path, DbfTable::Mode::kExclusive), qv::errTableInUse);
    EXPECT_EQ(t.LastErrorText(), "QVPB.DBF is in use by another program");
    const auto r = qvtest::RunCaptured(dir, {qvtest::DbfTool(), "add", path, "NAME=Intruder"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("QVPB.DBF is in use by another program"), std::string::npos);
    // The refused add must not have touched a single byte.
    EXPECT_EQ(qvtest::ReadBytes(path), before);
    // Only shared with shared goes together; an exclusive holder refuses this opening as well.
    const int16_t shared = t.Open(path, DbfTable::Mode::kShared);
    if (std::string(holder) == "shared") {
      EXPECT_EQ(shared, 0);
    } else {
      EXPECT_EQ(shared, qv::errTableInUse);
    }
    t.Close();
    // The child holds the table until its input closes, then exits with 0.
    child.CloseInput();
    EXPECT_EQ(child.Wait(), 0);
  }
  // With both holders gone the table is free again; no hold outlives its process.
  DbfTable t;
  EXPECT_EQ(t.Open(path, DbfTable::Mode::kExclusive), 0);
}

} // namespace
