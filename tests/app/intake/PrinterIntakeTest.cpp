// The fax printer driver's pairs taken in as outgoing records: every pair once, nothing taken
// twice, and a crash at any moment leaving each APF file in exactly one record or still with its
// descriptor.
#include "app/intake/PrinterIntake.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/settings/AppPaths.h"
#include "app/tables/FaxTables.h"
#include "tests/app/AppHome.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using qv::TableComponent;

struct OutRecord {
  std::string faxdoc, phone, recipient, subject;
  bool operator==(const OutRecord&) const = default;
};

class PrinterIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::CreateDataDirs();
    send_ = qv::GetSendDir();
    ASSERT_TRUE(qv::OpenOutTable(out_)) << out_.LastErrorText;
  }

  void Pair(const std::string& stem, const std::string& descriptor,
            const std::string& apfExt = ".APF", const std::string& kpdExt = ".kpd") {
    WriteText(send_ + stem + apfExt, "APF10 body of " + stem);
    WriteText(send_ + stem + kpdExt, descriptor);
  }
  static void WriteText(const std::string& path, const std::string& text) {
    qvtest::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  static std::string ReadText(const std::string& path) {
    const auto b = qvtest::ReadBytes(path);
    return std::string(b.begin(), b.end());
  }
  std::vector<OutRecord> Records() {
    std::vector<OutRecord> r;
    for (uint32_t n = 1; n <= out_.Table.RecordCount(); ++n) {
      out_.Table.GotoRecord(n);
      r.push_back({out_.Table.FieldText("FAXDOC"), out_.Table.FieldText("PHONE"),
                   out_.Table.FieldText("RECIPIENT"), out_.Table.FieldText("SUBJECT")});
    }
    return r;
  }
  std::set<std::string> SendFiles() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(send_))
      names.insert(e.path().filename().string());
    return names;
  }
  qv::IntakeResult Intake() { return qv::ProcessExtraPDFaxFiles(out_.Table, send_); }

  apptest::AppHome home_;
  std::string send_;
  TableComponent out_;
};

TEST_F(PrinterIntakeTest, EachPairBecomesOneRecordAndItsDescriptorGoes) {
  Pair("A1", "555 0101\r\nAnn\r\nFirst\r\n");
  Pair("b2", "555 0202\nBob\nSecond", ".apf", ".KPD"); // found without regard to case
  const qv::IntakeResult r = Intake();
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Added, 2);
  EXPECT_EQ(r.LastRecord, 2u);
  EXPECT_EQ(Records(), (std::vector<OutRecord>{{"A1.APF", "555 0101", "Ann", "First"},
                                               {"b2.apf", "555 0202", "Bob", "Second"}}));
  EXPECT_EQ(SendFiles(), (std::set<std::string>{"A1.APF", "b2.apf"}));
  out_.Table.GotoRecord(1);
  EXPECT_FALSE(out_.Table.FieldBool("ARCHIVED"));
  EXPECT_EQ(out_.Table.FieldText("FAXCOVER"), "");
  EXPECT_EQ(out_.Table.FieldText("DATESENT"), "");

  const qv::IntakeResult again = Intake();
  EXPECT_FALSE(again.Found);
  EXPECT_EQ(again.Added, 0);
  EXPECT_EQ(out_.Table.RecordCount(), 2u);
}

// What is not a pair stays as it is, activation after activation, and adds nothing.
TEST_F(PrinterIntakeTest, WhatIsNoPairStays) {
  WriteText(send_ + "lonely.kpd", "1\n2\n3\n");
  fs::create_directory(send_ + "x.kpd");
  WriteText(send_ + "x.APF", "APF10");
  WriteText(send_ + "target.txt", "1\n2\n3\n");
  fs::create_symlink(send_ + "target.txt", send_ + "link.kpd");
  WriteText(send_ + "link.APF", "APF10");
  fs::create_directory(send_ + "dir.APF");
  WriteText(send_ + "dir.kpd", "1\n2\n3\n");
  const std::set<std::string> before = SendFiles();
  for (int i = 0; i < 3; ++i) {
    const qv::IntakeResult r = Intake();
    EXPECT_TRUE(r.Found); // the lonely descriptor is looked at each time
    EXPECT_EQ(r.Added, 0);
  }
  EXPECT_EQ(out_.Table.RecordCount(), 0u);
  EXPECT_EQ(SendFiles(), before);
}

// FAXDOC holds 12 characters: a longer name, or one cp1252 cannot give back, would name another
// file. Such a file gets a fresh FAXnnnnn.APF (never one that exists) before it is recorded.
TEST_F(PrinterIntakeTest, ANameTheFieldCannotHoldBecomesAFreshFaxName) {
  const std::string longStem = "Quarterly report for Ann"; // 24 + ".APF" = 28 characters
  Pair(longStem + "xy", "1\n2\nLong\n");
  WriteText(send_ + "FAX00000.APF", "someone else's");
  Pair("\xE2\x98\x83", "1\n2\nSnowman\n"); // U+2603 is no cp1252 character
  const qv::IntakeResult r = Intake();
  EXPECT_EQ(r.Added, 2);
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  std::set<std::string> docs;
  for (const auto& rec : recs) {
    EXPECT_EQ(rec.faxdoc.size(), 12u) << rec.faxdoc;
    EXPECT_EQ(rec.faxdoc.substr(0, 3), "FAX");
    EXPECT_NE(rec.faxdoc, "FAX00000.APF");
    docs.insert(rec.faxdoc);
  }
  EXPECT_EQ(ReadText(send_ + "FAX00000.APF"), "someone else's");
  EXPECT_EQ(ReadText(send_ + recs[0].faxdoc), "APF10 body of " + longStem + "xy");
  EXPECT_EQ(recs[0].subject, "Long");
  EXPECT_EQ(ReadText(send_ + recs[1].faxdoc), "APF10 body of \xE2\x98\x83");
  std::set<std::string> expected = {"FAX00000.APF"};
  expected.insert(docs.begin(), docs.end());
  EXPECT_EQ(SendFiles(), expected);
}

// A record that cannot be posted leaves the pair waiting for the next activation.
TEST_F(PrinterIntakeTest, APostThatFailsLeavesTheDescriptor) {
  std::string why;
  qv::DbfTable odd;
  ASSERT_EQ(qv::DbfTable::CreateTable(home_.Home() + "ODD.DBF", {{"OTHER", 'C', 10}}, why), 0);
  ASSERT_EQ(odd.Open(home_.Home() + "ODD.DBF", qv::DbfTable::Mode::kExclusive), 0);
  Pair("p1", "1\n2\n3\n");
  Pair("a long name beyond twelve", "1\n2\n3\n");
  const qv::IntakeResult r = qv::ProcessExtraPDFaxFiles(odd, send_);
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Added, 0);
  EXPECT_EQ(odd.RecordCount(), 0u);
  const std::set<std::string> files = SendFiles();
  EXPECT_TRUE(files.count("p1.kpd") && files.count("p1.APF"));
  // The long one was renamed with its descriptor: still a pair, now one the field holds.
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(Intake().Added, 2);
  EXPECT_EQ(SendFiles().size(), 2u);
}

// Claims a crash left: the one whose record was posted goes, the other is taken in.
TEST_F(PrinterIntakeTest, ClaimsLeftByACrashAreSettled) {
  Pair("done", "1\n2\n3\n");
  ASSERT_EQ(Intake().Added, 1);
  WriteText(send_ + "done.kpd.intake", "1\n2\n3\n");
  WriteText(send_ + "half.APF", "APF10 half");
  WriteText(send_ + "half.kpd.intake", "9\nHal\nHalf\n");
  const qv::IntakeResult r = Intake();
  EXPECT_EQ(r.Added, 1);
  EXPECT_EQ(Records(), (std::vector<OutRecord>{{"done.APF", "1", "2", "3"},
                                               {"half.APF", "9", "Hal", "Half"}}));
  EXPECT_EQ(SendFiles(), (std::set<std::string>{"done.APF", "half.APF"}));
}

TEST_F(PrinterIntakeTest, OneFileByItsPath) {
  Pair("one", "1\nOne\nSubject\n");
  Pair("two", "2\nTwo\n\n");
  EXPECT_EQ(qv::ProcessPDFaxFile(out_.Table, send_ + "missing.APF"), 0u);
  EXPECT_EQ(qv::ProcessPDFaxFile(out_.Table, send_ + "one.APF"), 1u);
  EXPECT_EQ(Records(), (std::vector<OutRecord>{{"one.APF", "1", "One", "Subject"}}));
  EXPECT_TRUE(fs::exists(send_ + "two.kpd"));
}

// The intake killed at moments along a run of 100 pairs, then run again from the start: every
// APF file is in exactly one record or still has its descriptor, and no record names a file
// that is not there.
TEST_F(PrinterIntakeTest, KilledAtAnyMomentEveryFileIsInOneRecordOrWaits) {
  out_.Table.Close();
  std::vector<std::string> stems;
  for (int i = 0; i < 100; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "P%03d", i);
    stems.push_back(stem);
    Pair(stem, std::string("555\nR") + stem + "\nS\n");
  }
  const int delaysUs[] = {300, 40000, 400000, 1500000};
  for (const int delay : delaysUs) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TableComponent t;
      if (!qv::OpenOutTable(t))
        ::_exit(3);
      qv::ProcessExtraPDFaxFiles(t.Table, send_);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    TableComponent t;
    ASSERT_TRUE(qv::OpenOutTable(t)) << t.LastErrorText;
    std::map<std::string, int> inRecords;
    for (uint32_t n = 1; n <= t.Table.RecordCount(); ++n) {
      t.Table.GotoRecord(n);
      ++inRecords[t.Table.FieldText("FAXDOC")];
    }
    const std::set<std::string> files = [&] {
      std::set<std::string> f;
      for (const auto& e : fs::directory_iterator(send_))
        f.insert(e.path().filename().string());
      return f;
    }();
    for (const std::string& s : stems) {
      const int records = inRecords.count(s + ".APF") ? inRecords[s + ".APF"] : 0;
      // A claim counts as waiting until its record is posted.
      const bool waiting = files.count(s + ".kpd") || files.count(s + ".kpd.intake");
      EXPECT_TRUE(files.count(s + ".APF")) << s << " after " << delay << " us";
      EXPECT_LE(records, 1) << s << " after " << delay << " us";
      EXPECT_TRUE(records == 1 || waiting) << s << " after " << delay << " us";
      EXPECT_FALSE(records == 1 && files.count(s + ".kpd")) << s << " after " << delay << " us";
    }
    // The next activation settles everything the kill left.
    qv::ProcessExtraPDFaxFiles(t.Table, send_);
    EXPECT_EQ(t.Table.RecordCount(), 100u) << "after " << delay << " us";
    for (const auto& e : fs::directory_iterator(send_))
      EXPECT_EQ(e.path().extension(), ".APF") << e.path();
    // Back to 100 waiting pairs for the next kill.
    t.Table.Close();
    fs::remove(home_.Home() + "QVOUT.DBF");
    fs::remove(home_.Home() + "QVOUT.CDX");
    for (const std::string& s : stems)
      WriteText(send_ + s + ".kpd", std::string("555\nR") + s + "\nS\n");
  }
}

} // namespace
