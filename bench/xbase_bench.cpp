// The table layer on a 20,000-record outgoing table: opening with the five orders, and one post
// through the journal. Against, in the same run: dbfread reading every record (its own timing,
// Python started once per measurement), and the floor of a post, a plain write of one record
// and the header with one fsync. Prints ours / theirs; the goals are open <= 0.1 x dbfread and
// post <= 3 x the floor.
#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "xbase/DbfTable.h"

namespace {

using qv::DbfTable;

// Set by Prepare; main removes the directory with all its contents at the end.
std::string gDir, gTable;
constexpr int kRecords = 20000;

// Lets the table layer create an empty table, then fills in the records directly in memory, which
// avoids 20,000 posts during setup.
bool Prepare() {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/qv_xbase_bench-XXXXXX";
  if (!mkdtemp(pattern))
    return false;
  gDir = pattern;
  gTable = gDir + "/QVOUT.DBF";
  std::string why;
  const std::vector<qv::DbfFieldDef> fields = {
      {"SUBJECT", 'C', 50}, {"DATESENT", 'D', 8},     {"TIMESENT", 'C', 5}, {"RECIPIENT", 'C', 35},
      {"PHONE", 'C', 25},   {"LASTRESULT", 'C', 100}, {"FAXDOC", 'C', 12},  {"FAXCOVER", 'C', 12},
      {"NOTES", 'C', 50},   {"CODES", 'C', 25},       {"ARCHIVED", 'L', 1}};
  if (DbfTable::CreateTable(gTable, fields, why) != 0)
    return false;
  // Written in one go: the header, then the records, then the count.
  DbfTable t;
  if (t.Open(gTable, DbfTable::Mode::kExclusive) != 0)
    return false;
  const size_t headerLength = t.Header().headerLength;
  const size_t recordLength = t.Header().recordLength;
  t.Close();
  // Blanks are the right default: a blank first byte marks a record as not deleted, and character
  // fields not filled below read as empty. The extra byte is for the end-of-file mark.
  std::vector<uint8_t> bytes(headerLength + recordLength * kRecords + 1, ' ');
  {
    std::ifstream in(gTable, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(headerLength));
  }
  for (int r = 0; r < kRecords; ++r) {
    char* rec = reinterpret_cast<char*>(bytes.data() + headerLength + r * recordLength);
    char buf[64];
    // 7919 shares no factor with 20000, so every subject is different and they come in scrambled
    // order: 0, 7919, 15838, 3757.
    std::snprintf(buf, sizeof buf, "Subject %05d about things", (r * 7919) % kRecords);
    std::memcpy(rec + 1, buf, std::strlen(buf));
    // Date and time are adjacent fields of 8 and 5 characters, written together at offset 1 + 50 =
    // 51. Record 13 gets "2024021413:13". Days stop at 28, so every date exists in its month.
    std::snprintf(buf, sizeof buf, "2024%02d%02d%02d:%02d", 1 + r % 12, 1 + r % 28, r % 24, r % 60);
    std::memcpy(rec + 51, buf, 13);
    std::snprintf(buf, sizeof buf, "Recipient %d", r % 997);
    std::memcpy(rec + 64, buf, std::strlen(buf));
    std::snprintf(buf, sizeof buf, "C%d", r % 31);
    std::memcpy(rec + 1 + 50 + 8 + 5 + 35 + 25 + 100 + 12 + 12 + 50, buf, std::strlen(buf));
    // ARCHIVED is the last field and one byte wide. Every fifth record is archived, so 16,000 of
    // the 20,000 pass the query.
    rec[recordLength - 1] = r % 5 == 0 ? 'T' : 'F';
  }
  // The header holds the record count lowest byte first: 20000 is 0x4E20, stored as 0x20, 0x4E.
  // The two higher bytes stay 0 from the empty table.
  bytes[4] = kRecords & 0xFF;
  bytes[5] = (kRecords >> 8) & 0xFF;
  bytes.back() = 0x1A;
  std::ofstream(gTable, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ::sync(); // every measurement starts with nothing of the setup left to write back
  return true;
}

// The date key appends the time to the date as text, year first, so records of one day sort by
// time.
void OpenWithOrders(DbfTable& t) {
  t.Open(gTable, DbfTable::Mode::kExclusive);
  t.CreateIndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", true, ".not. deleted()");
  t.CreateIndexTag("SUBJECT", "UPPER(SUBJECT)", false, ".not. deleted()");
  t.CreateIndexTag("RECIPIENT", "UPPER(RECIPIENT)", false, ".not. deleted()");
  t.CreateIndexTag("CODES", "UPPER(CODES)", false, ".not. deleted()");
  t.CreateIndexTag("ARCHIVED", "ARCHIVED", false, ".not. deleted()");
  t.SetQuery(".not. archived");
}

void BM_Open_Ours(benchmark::State& state) {
  for (auto _ : state) {
    // A new table object each time, so that an iteration pays for the opening, all five orders and
    // the closing.
    DbfTable t;
    OpenWithOrders(t);
    benchmark::DoNotOptimize(t.QueryRecordCount());
  }
}
BENCHMARK(BM_Open_Ours)->Unit(benchmark::kMillisecond);

void BM_Open_Dbfread(benchmark::State& state) {
  qvbench::TimeDbfread(state, gDir + "/read.py", gTable);
}
// The reported time is the one TimeDbfread hands over, not the wall time of the loop; three
// iterations are fixed because each one reads the whole table.
BENCHMARK(BM_Open_Dbfread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The table is opened once, outside the loop. LASTRESULT is in none of the order keys, so a post
// leaves the keys as they are.
void BM_Post_Ours(benchmark::State& state) {
  DbfTable t;
  OpenWithOrders(t);
  uint32_t r = 1;
  for (auto _ : state) {
    t.GotoRecord(r);
    t.Edit();
    t.SetFieldText("LASTRESULT", "SENT " + std::to_string(r));
    t.Post();
    // Record numbers start at 1: 19999 is followed by 20000, and 20000 by 1.
    r = r % kRecords + 1;
  }
}
BENCHMARK(BM_Post_Ours)->Unit(benchmark::kMicrosecond);

void BM_Post_Floor(benchmark::State& state) {
  const int fd = ::open(gTable.c_str(), O_RDWR);
  std::vector<uint8_t> rec(343, ' '), head(32, 0);
  ::pread(fd, head.data(), head.size(), 0);
  off_t at = 0;
  for (auto _ : state) {
    at = (at + 1) % kRecords;
    benchmark::DoNotOptimize(::pwrite(fd, rec.data(), rec.size(), 32 * 12 + 1 + at * 343));
    // The header bytes read before the loop go back unchanged, so the header keeps its contents.
    benchmark::DoNotOptimize(::pwrite(fd, head.data(), head.size(), 0));
    ::fsync(fd);
  }
  ::close(fd);
}
BENCHMARK(BM_Post_Floor)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Prepare()) {
    std::fprintf(stderr, "cannot make the benchmark table\n");
    return 1;
  }
  qvbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double open = reporter.Seconds("BM_Open_Ours");
  const double dbfread = reporter.Seconds("BM_Open_Dbfread");
  const double post = reporter.Seconds("BM_Post_Ours");
  const double floor = reporter.Seconds("BM_Post_Floor");
  std::printf("\n%-34s %10s %10s %8s %6s\n", "", "ours", "theirs", "ratio", "goal");
  // Tested before dividing; without a peer time the row is left out.
  if (dbfread > 0)
    std::printf("%-34s %9.2fms %9.2fms %8.3f %6s\n", "open + 5 orders / dbfread all", open * 1e3,
                dbfread * 1e3, open / dbfread, "<=0.1");
  if (floor > 0)
    std::printf("%-34s %9.1fus %9.1fus %8.2f %6s\n", "post / write+fsync floor", post * 1e6,
                floor * 1e6, post / floor, "<=3");
  // Only now, as the benchmarks above still open the table in this directory.
  std::filesystem::remove_all(gDir);
  benchmark::Shutdown();
  return 0;
}
