// Our index files as DBD::XBase's index_dump and the layout checker read them, and what an
// opening makes of an index file that is missing tags, damaged or behind its table.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TablePeers.h"
#include "tests/xbase/XbaseFixtures.h"
#include "xbase/CdxFile.h"
#include "xbase/Cp1252.h"
#include "xbase/DbfTable.h"
#include "xbase/ProductionIndex.h"
#include "xbase/XbaseErrors.h"

namespace {

using qv::DbfTable;
using qv::ProductionIndex;

struct TagDef {
  const char* name;
  const char* key;
  bool descending;
};

const std::vector<TagDef> kOutTags = {{"DATESENT", "DTOS(DATESENT)+TIMESENT", true},
                                      {"SUBJECT", "UPPER(SUBJECT)", false},
                                      {"RECIPIENT", "UPPER(RECIPIENT)", false},
                                      {"CODES", "UPPER(CODES)", false},
                                      {"ARCHIVED", "ARCHIVED", false}};

std::string CdxCheck() {
  return std::string(QV_TESTDATA_DIR) + "/../support/cdxcheck.py";
}

// 50 outgoing faxes: mixed case and accents, blank dates and times, equal keys, archived and
// deleted rows.
void FillOut(DbfTable& t, int rows) {
  const char* subjects[] = {"invoice", "Invoice", "ÉTÉ", "été", "Zeppelin", "alpha", "", "Ökonom"};
  for (int i = 0; i < rows; ++i) {
    ASSERT_EQ(t.Append(), 0);
    t.SetFieldText("SUBJECT",
                   subjects[i % 8] + std::string(i % 3 == 0 ? "" : " ") + std::to_string(i % 5));
    if (i % 6 != 0)
      t.SetFieldText("DATESENT",
                     "2024" + std::string(i % 2 ? "03" : "11") + std::to_string(10 + i % 7));
    if (i % 4 != 0)
      t.SetFieldText("TIMESENT", std::to_string(10 + i % 3) + ":0" + std::to_string(i % 2));
    t.SetFieldText("RECIPIENT", i % 2 ? "Müller GmbH" : "mueller");
    t.SetFieldText("CODES", std::string(1, static_cast<char>('a' + i % 4)));
    t.SetFieldBool("ARCHIVED", i % 5 == 0);
    ASSERT_EQ(t.Post(), 0);
    if (i % 7 == 3) {
      ASSERT_EQ(t.Delete(), 0);
    }
  }
}

void CreateOutTags(DbfTable& t, ProductionIndex& cdx, const std::vector<TagDef>& tags) {
  cdx.BeginDeferred();
  for (const auto& d : tags)
    ASSERT_EQ(t.CreateIndexTag(d.name, d.key, d.descending, ".not. deleted()"), 0);
  ASSERT_EQ(cdx.EndDeferred(true), 0) << cdx.LastErrorText();
}

// What index_dump must list for each tag, computed by python3-dbf from the table's rows: keys
// ascending, equal keys by record number (by descending record number in a descending tag,
// which is read backwards), deleted rows left out; trailing blanks dropped, as index_dump does.
constexpr const char* kExpectedScript = R"(
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open()
def d(v): return v.strftime('%Y%m%d') if v else ' ' * 8
keys = {
  'DATESENT': (lambda r: d(r.datesent) + r.timesent.ljust(5), True),
  'SUBJECT': (lambda r: r.subject.ljust(50).upper(), False),
  'RECIPIENT': (lambda r: r.recipient.ljust(35).upper(), False),
  'CODES': (lambda r: r.codes.ljust(25).upper(), False),
  'ARCHIVED': (lambda r: 'T' if r.archived else 'F', False),
}
key, desc = keys[sys.argv[2]]
rows = [(key(r), i + 1) for i, r in enumerate(t) if not dbf.is_deleted(r)]
rows.sort(key=lambda kr: (kr[0], -kr[1] if desc else kr[1]))
for k, n in rows:
    print(k.rstrip(' ') + ' ' + str(n))
)";

class CdxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_EQ(DbfTable::CreateTable(path_, qvtest::OutFields(), why), 0);
    ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  }
  std::vector<std::vector<uint32_t>> Orders() {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& o : t_.Orders())
      out.push_back(o.Records());
    return out;
  }
  qvtest::TempDir dir_;
  std::string path_ = dir_.File("QVOUT.DBF");
  std::string cdxPath_ = dir_.File("QVOUT.CDX");
  DbfTable t_;
  ProductionIndex cdx_{t_};
};

TEST_F(CdxTest, IndexDumpReadsEveryTagAsPythonOrdersTheRows) {
  FillOut(t_, 50);
  CreateOutTags(t_, cdx_, kOutTags);
  // index_dump needs the key type even to list the tags.
  auto r = qvtest::RunCaptured(dir_, {"index_dump", "-type", "char", cdxPath_});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names = qvtest::Lines(r.out);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"ARCHIVED", "CODES", "DATESENT", "RECIPIENT", "SUBJECT"}));
  for (const auto& tag : kOutTags) {
    SCOPED_TRACE(tag.name);
    const auto dump =
        qvtest::RunCaptured(dir_, {"index_dump", "-type", "char", cdxPath_, tag.name});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const auto want = qvtest::RunPython(dir_, kExpectedScript, {path_, tag.name});
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(qv::Cp1252ToUtf8(dump.out), want.out);
    EXPECT_EQ(qvtest::Lines(want.out).size(), 43u); // 50 less the 7 deleted
  }
  r = qvtest::RunCaptured(dir_, {qvtest::kDebianPython, CdxCheck(), cdxPath_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "DATESENT\tDTOS(DATESENT)+TIMESENT\t.not. deleted()\tdesc\t43\n"
                   "SUBJECT\tUPPER(SUBJECT)\t.not. deleted()\tasc\t43\n"
                   "RECIPIENT\tUPPER(RECIPIENT)\t.not. deleted()\tasc\t43\n"
                   "CODES\tUPPER(CODES)\t.not. deleted()\tasc\t43\n"
                   "ARCHIVED\tARCHIVED\t.not. deleted()\tasc\t43\n");
  // The table's header says a structural index belongs to it.
  EXPECT_EQ(qvtest::ReadBytes(path_)[28] & 1, 1);
}

// 600 rows written by python3-dbf (quicker than 600 synced posts): three levels of 50-byte keys,
// eight to an interior node.
constexpr const char* kBulkScript = R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'SUBJECT C(50); DATESENT D; TIMESENT C(5); RECIPIENT C(35); '
              'PHONE C(25); LASTRESULT C(100); FAXDOC C(12); FAXCOVER C(12); NOTES C(50); '
              'CODES C(25); ARCHIVED L', dbf_type='db3', codepage='cp1252')
t.open(mode=dbf.READ_WRITE)
for i in range(600):
    t.append(('Sujet %d été %d' % (i * 7919 % 600, i % 3), None, '', 'Rcpt %d' % (i % 37), '', '',
              '', '', '', 'c%d' % (i % 11), i % 5 == 0))
    if i % 7 == 3:
        dbf.delete(t[-1])
t.close()
)";

TEST_F(CdxTest, DeepTreesStayWholeAndFollowEveryChange) {
  t_.Close();
  std::filesystem::remove(path_);
  const auto made = qvtest::RunPython(dir_, kBulkScript, {path_});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0) << t_.LastErrorText();
  CreateOutTags(t_, cdx_, kOutTags);
  // Changes after the build: the file is written again after each.
  ASSERT_EQ(t_.GotoRecord(10), 0);
  ASSERT_EQ(t_.Edit(), 0);
  t_.SetFieldText("SUBJECT", "AAA first");
  ASSERT_EQ(t_.Post(), 0);
  ASSERT_EQ(t_.GotoRecord(11), 0);
  ASSERT_EQ(t_.Delete(), 0);
  const auto r = qvtest::RunCaptured(dir_, {qvtest::kDebianPython, CdxCheck(), cdxPath_});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<qv::CdxTag> tags;
  std::string why;
  ASSERT_EQ(qv::ReadCdxTags(qvtest::ReadBytes(cdxPath_), tags, why), 0) << why;
  ASSERT_EQ(tags.size(), 5u);
  for (size_t i = 0; i < tags.size(); ++i) {
    std::vector<uint32_t> recnos;
    for (const auto& e : tags[i].entries)
      recnos.push_back(e.second);
    EXPECT_EQ(recnos, t_.Orders()[i].Records()) << tags[i].name;
  }
  const auto dump = qvtest::RunCaptured(dir_, {"index_dump", "-type", "char", cdxPath_, "SUBJECT"});
  ASSERT_EQ(dump.status, 0);
  const auto lines = qvtest::Lines(dump.out);
  ASSERT_EQ(lines.size(), t_.Orders()[1].Records().size());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(lines[i].rfind(' ') + 1),
              std::to_string(t_.Orders()[1].Records()[i]));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "AAA FIRST 10"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "AAA FIRST 11"), lines.end());
}

TEST_F(CdxTest, ReopeningTakesTheTagsInCreationOrder) {
  FillOut(t_, 50);
  // Created out of name order: the order numbers follow creation, not names.
  CreateOutTags(t_, cdx_, kOutTags);
  const auto orders = Orders();
  const std::vector<uint8_t> file = qvtest::ReadBytes(cdxPath_);
  t_.Close();
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  std::string why;
  ASSERT_EQ(cdx_.Attach(why), 0) << why;
  EXPECT_EQ(Orders(), orders);
  EXPECT_EQ(t_.OrderOfTag("DATESENT"), 1u);
  EXPECT_EQ(t_.OrderOfTag("ARCHIVED"), 5u);
  EXPECT_TRUE(t_.Orders()[0].Descending());
  EXPECT_EQ(qvtest::ReadBytes(cdxPath_), file); // nothing differed, nothing written
}

TEST_F(CdxTest, MissingTagStaysMissingAndATableChangedBehindTheFileIsCaughtUp) {
  FillOut(t_, 20);
  CreateOutTags(t_, cdx_, {kOutTags[0], kOutTags[1], kOutTags[2], kOutTags[4]});
  t_.Close();
  // Another program appends without keeping the index.
  ASSERT_EQ(qvtest::RunProgram({qvtest::DbfTool(), "add", path_, "SUBJECT=aaa late"}), 0);
  ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
  std::string why;
  ASSERT_EQ(cdx_.Attach(why), 0);
  EXPECT_EQ(t_.Orders().size(), 4u);
  EXPECT_EQ(t_.OrderOfTag("CODES"), 0u);
  EXPECT_EQ(t_.OrderOfTag("ARCHIVED"), 4u);
  const auto dump = qvtest::RunCaptured(dir_, {"index_dump", "-type", "char", cdxPath_, "SUBJECT"});
  const auto lines = qvtest::Lines(dump.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "AAA LATE 21"), lines.end());
}

TEST_F(CdxTest, AnUnreadableFileCountsAsMissing) {
  FillOut(t_, 5);
  CreateOutTags(t_, cdx_, kOutTags);
  t_.Close();
  for (const auto& damage :
       std::vector<std::pair<size_t, uint8_t>>{{14, 0}, {0, 0x33}, {1024 + 8, 0x77}}) {
    std::vector<uint8_t> bytes = qvtest::ReadBytes(cdxPath_);
    bytes[damage.first] = damage.second;
    qvtest::WriteBytes(cdxPath_, bytes);
    ASSERT_EQ(t_.Open(path_, DbfTable::Mode::kExclusive), 0);
    std::string why;
    EXPECT_EQ(cdx_.Attach(why), qv::errIndexFormat);
    EXPECT_NE(why.find("QVOUT.DBF"), std::string::npos);
    EXPECT_TRUE(t_.Orders().empty());
    CreateOutTags(t_, cdx_, kOutTags); // as an opening does for a missing file
    t_.Close();
  }
  const auto r = qvtest::RunCaptured(dir_, {qvtest::kDebianPython, CdxCheck(), cdxPath_});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CdxTest, AFailedTagBuildLeavesNoFile) {
  FillOut(t_, 5);
  cdx_.BeginDeferred();
  ASSERT_EQ(t_.CreateIndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", true, ".not. deleted()"), 0);
  EXPECT_NE(t_.CreateIndexTag("BROKEN", "NOSUCH", false, ""), 0);
  ASSERT_EQ(cdx_.EndDeferred(false), 0);
  EXPECT_FALSE(cdx_.Present());
  EXPECT_EQ(qvtest::ReadBytes(path_)[28] & 1, 0);
}

// The index file keeps a tag's key and condition in 512 bytes of its header; longer ones are
// refused when the tag is made, not written past the header.
TEST_F(CdxTest, ExpressionsTooLongForTheHeaderAreRefused) {
  FillOut(t_, 3);
  const std::string key = "UPPER(SUBJECT)" + std::string(300, ' ');
  const std::string cond = ".not. deleted()" + std::string(300, ' ');
  EXPECT_EQ(t_.CreateIndexTag("LONG", key, false, cond), qv::errBadDefinition);
  EXPECT_FALSE(cdx_.Present());
  ASSERT_EQ(t_.CreateIndexTag("LONG", key, false, ".not. deleted()"), 0) << t_.LastErrorText();
  std::vector<qv::CdxTag> tags;
  std::string why;
  ASSERT_EQ(qv::ReadCdxTags(qvtest::ReadBytes(cdxPath_), tags, why), 0) << why;
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].keyExpr, key);
  EXPECT_EQ(tags[0].forExpr, ".not. deleted()");
}

// A leaf whose item layout claims more bits than its items hold is refused as damaged.
TEST_F(CdxTest, ALeafWithImpossibleBitCountsIsDamaged) {
  FillOut(t_, 3);
  ASSERT_EQ(t_.CreateIndexTag("SUBJECT", "UPPER(SUBJECT)", false, ""), 0);
  const std::vector<uint8_t> good = qvtest::ReadBytes(cdxPath_);
  ASSERT_GT(good.size(), qv::kCdxHeader + 24);
  for (size_t at : {size_t{20}, size_t{21}}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> bad = good;
    bad[qv::kCdxHeader + at] = 70; // the directory's root leaf
    std::vector<qv::CdxTag> tags;
    std::string why;
    EXPECT_EQ(qv::ReadCdxTags(bad, tags, why), qv::errIndexFormat);
  }
}

// A directory whose names point at the directory's own header, into it, or two names at one
// header is refused: those bytes are no tag of their own.
TEST_F(CdxTest, TagsWithoutAHeaderOfTheirOwnAreDamaged) {
  FillOut(t_, 3);
  ASSERT_EQ(t_.CreateIndexTag("SUBJECT", "UPPER(SUBJECT)", false, ""), 0);
  ASSERT_EQ(t_.CreateIndexTag("RECIPIENT", "UPPER(RECIPIENT)", false, ""), 0);
  const std::vector<uint8_t> good = qvtest::ReadBytes(cdxPath_);
  // The directory's root leaf and its items' record numbers, which are the tags' headers.
  const uint8_t* leaf = good.data() + qv::kCdxHeader;
  ASSERT_EQ(leaf[0] & 2, 2);
  ASSERT_EQ(leaf[2], 2);
  const int recBits = leaf[20], itemBytes = leaf[23];
  auto item = [&](const std::vector<uint8_t>& f, int i) {
    uint64_t v = 0;
    for (int b = 0; b < itemBytes; ++b)
      v |= static_cast<uint64_t>(f[qv::kCdxHeader + 24 + i * itemBytes + b]) << (8 * b);
    return v;
  };
  const uint64_t recMask = (uint64_t{1} << recBits) - 1;
  auto withHeader = [&](int i, uint64_t at) {
    std::vector<uint8_t> f = good;
    const uint64_t v = (item(good, i) & ~recMask) | at;
    for (int b = 0; b < itemBytes; ++b)
      f[qv::kCdxHeader + 24 + i * itemBytes + b] = static_cast<uint8_t>(v >> (8 * b));
    return f;
  };
  std::vector<qv::CdxTag> tags;
  std::string why;
  ASSERT_EQ(qv::ReadCdxTags(good, tags, why), 0) << why;
  for (const auto& bad :
       {withHeader(0, 0), withHeader(1, 512), withHeader(0, item(good, 1) & recMask)}) {
    EXPECT_EQ(qv::ReadCdxTags(bad, tags, why), qv::errIndexFormat);
    EXPECT_EQ(why, "the tag directory names a tag without a header of its own");
  }
}

// Two tags of one name are refused: the second would stand for the first one's order.
TEST_F(CdxTest, ATagNamedTwiceIsDamaged) {
  FillOut(t_, 3);
  ASSERT_EQ(t_.CreateIndexTag("SUBJECTA", "UPPER(SUBJECT)", false, ""), 0);
  ASSERT_EQ(t_.CreateIndexTag("SUBJECTB", "UPPER(RECIPIENT)", false, ""), 0);
  std::vector<uint8_t> twice = qvtest::ReadBytes(cdxPath_);
  // The directory's keys stand from its leaf's end backwards: "SUBJECTA", then of "SUBJECTB"
  // only what differs from the key before.
  const size_t end = qv::kCdxHeader + qv::kCdxNode;
  ASSERT_EQ(std::string(twice.begin() + end - 9, twice.begin() + end), "BSUBJECTA");
  twice[end - 9] = 'A';
  std::vector<qv::CdxTag> tags;
  std::string why;
  EXPECT_EQ(qv::ReadCdxTags(twice, tags, why), qv::errIndexFormat);
  EXPECT_EQ(why, "the tag directory names a tag twice");
}

} // namespace
