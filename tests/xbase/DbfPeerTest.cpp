// Our tables as the independent readers see them, and theirs as we read them.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TablePeers.h"
#include "tests/xbase/XbaseFixtures.h"
#include "xbase/Cp1252.h"
#include "xbase/DbfTable.h"

namespace {

using qv::DbfTable;
using qvtest::Lines;
using qvtest::RecRows;

// One line per row: date|time|from|pages|file|notes|archived, the way each peer prints it.
std::string Expected(bool deleted) {
  // Rows keep their record order and the caller picks live or deleted ones, so two calls with the
  // separator between them give a whole peer listing. Record 4 becomes
  // 20240102|00:00|Ærøskøbing|0|FAX0004.APF|old|T.
  std::string out;
  for (const auto& r : RecRows())
    if (r.deleted == deleted)
      out += r.date + "|" + r.time + "|" + r.from + "|" + std::to_string(r.pages) + "|" + r.file +
             "|" + r.notes + "|" + (r.archived ? "T" : "F") + "\n";
  return out;
}

constexpr const char* kDbfreadScript = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')
def line(r):
    d = r['DATEREC'].strftime('%Y%m%d') if r['DATEREC'] else ''
    return '|'.join([d, r['TIMEREC'], r['FROM'], str(r['PAGES']), r['FAXFILE'], r['NOTES'],
                     'T' if r['ARCHIVED'] else 'F'])
for r in t: print(line(r))
print('--')
for r in t.deleted: print(line(r))
)";

// This library yields deleted records among the live ones, so the loop sorts them into two lists
// to get the same layout. It keeps the padding of character fields, hence rstrip, and FROM needs
// the subscript form because from is a Python keyword.
constexpr const char* kPythonDbfScript = R"(
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open()
live, gone = [], []
for r in t:
    d = r.daterec.strftime('%Y%m%d') if r.daterec else ''
    s = '|'.join([d, r.timerec.rstrip(), r['from'].rstrip(), str(int(r.pages)), r.faxfile.rstrip(),
                  r.notes.rstrip(), 'T' if r.archived else 'F'])
    (gone if dbf.is_deleted(r) else live).append(s)
print('\n'.join(live)); print('--'); print('\n'.join(gone))
)";

TEST(DbfPeer, DbfreadAndPythonDbfReadOurValuesAndDeletedRows) {
  qvtest::TempDir dir;
  const std::string path = dir.File("QVREC.DBF");
  qvtest::WriteRecFixture(path);
  const std::string want = Expected(false) + "--\n" + Expected(true);
  auto r = qvtest::RunPython(dir, kDbfreadScript, {path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
  r = qvtest::RunPython(dir, kPythonDbfScript, {path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
}

TEST(DbfPeer, DbfDumpAgrees) {
  qvtest::TempDir dir;
  const std::string path = dir.File("QVREC.DBF");
  qvtest::WriteRecFixture(path);
  // dbf_dump leaves deleted records out and prints the raw cp1252 bytes; it gives logicals as
  // 1 or 0 and numbers without padding.
  auto r = qvtest::RunCaptured(dir, {"dbf_dump", "--fs", "|", path});
  ASSERT_EQ(r.status, 0) << r.err;
  // Expected() cannot serve here: its text is UTF-8 and its logicals are T and F. Only FROM and
  // NOTES are converted, as the other columns hold plain ASCII.
  std::string want;
  for (const auto& row : RecRows())
    if (!row.deleted)
      want += row.date + "|" + row.time + "|" + qv::Utf8ToCp1252(row.from) + "|" +
              std::to_string(row.pages) + "|" + row.file + "|" + qv::Utf8ToCp1252(row.notes) + "|" +
              (row.archived ? "1" : "0") + "\n";
  EXPECT_EQ(r.out, want);
}

struct TheirTable {
  const char* kind;
  const char* script;
};

// The second argument becomes dbf_type, so one script writes both the db3 and the vfp variant.
// None stores a blank date.
constexpr const char* kPythonDbfWriter = R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'NAME C(20); WHEN D; OK L; PAGES N(2,0)', dbf_type=sys.argv[2],
              codepage='cp1252')
t.open(mode=dbf.READ_WRITE)
t.append(('Zoë Ærø', datetime.date(2024, 1, 2), True, 99))
t.append(('gone', None, False, 1))
t.append(('blank', None, False, 0))
dbf.delete(t[1])
t.close()
)";

// The raw string passes the escapes on to Perl, which makes them single cp1252 bytes: eb, c6 and
// f8 are ë, Æ and ø. XBase numbers records from 0, so its record 1 is our record 2.
constexpr const char* kPerlWriter = R"(
use XBase;
my $t = XBase->create(name => $ARGV[0], field_names => ["NAME", "WHEN", "OK", "PAGES"],
  field_types => ["C", "D", "L", "N"], field_lengths => [20, 8, 1, 2],
  field_decimals => [0, 0, 0, 0]) or die XBase->errstr;
$t->set_record(0, "Zo\xeb \xc6r\xf8", "20240102", 1, 99);
$t->set_record(1, "gone", "", 0, 1);
$t->set_record(2, "blank", "", 0, 0);
$t->delete_record(1);
$t->close;
)";

TEST(DbfPeer, WeReadTablesTheyWrite) {
  // Each line is record number, deletion mark, NAME, WHEN, OK and PAGES. All three writers must
  // give the same lines.
  const std::vector<std::string> want = {"1| |Zoë Ærø|20240102|T|99", "2|*|gone||F|1",
                                         "3| |blank||F|0"};
  for (const std::string kind : {"db3", "vfp", "perl"}) {
    SCOPED_TRACE(kind);
    qvtest::TempDir dir;
    // DBD::XBase adds ".dbf" to a name that lacks it in lower case.
    const std::string path = dir.File("theirs.dbf");
    qvtest::Captured r;
    if (kind == "perl") {
      const std::string script = dir.File("w.pl");
      // The temporary stream is destroyed at the end of the statement, which flushes and closes
      // the script before perl reads it.
      std::ofstream(script) << kPerlWriter;
      r = qvtest::RunCaptured(dir, {"perl", script, path});
    } else {
      r = qvtest::RunPython(dir, kPythonDbfWriter, {path, kind});
    }
    ASSERT_EQ(r.status, 0) << r.err;
    DbfTable t;
    ASSERT_EQ(t.Open(path, DbfTable::Mode::kExclusive), 0) << t.LastErrorText();
    // Without this the walk would skip record 2 and its deletion mark would go unchecked.
    t.SetHideDeleted(false);
    std::vector<std::string> got;
    // The field names are asked for in different letter cases on purpose, since lookup must not
    // depend on case.
    for (t.First(); !t.Eof(); t.Next())
      got.push_back(std::to_string(t.CurrentRecordNumber()) + "|" + (t.IsDeleted() ? "*" : " ") +
                    "|" + t.FieldText("name") + "|" + t.FieldText("When") + "|" +
                    t.FieldText("OK") + "|" + t.FieldText("PAGES"));
    EXPECT_EQ(got, want);
  }
}

} // namespace
