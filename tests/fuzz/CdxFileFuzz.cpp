// Fuzzes a table's index file: its tags are read and walked, those tags written again read back
// as themselves, and the file is attached to a small received-fax table as at opening, every tag
// it names then built and walked in its order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzScratchDir.h"
#include "xbase/CdxFile.h"
#include "xbase/DbfTable.h"
#include "xbase/ProductionIndex.h"

namespace {

using qv::DbfTable;

bool SameTags(const std::vector<qv::CdxTag>& a, const std::vector<qv::CdxTag>& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].keyExpr != b[i].keyExpr || a[i].forExpr != b[i].forExpr ||
        a[i].descending != b[i].descending || a[i].keyLength != b[i].keyLength ||
        a[i].entries != b[i].entries)
      return false;
  }
  return true;
}

// The bytes of a received-fax table of three records, made once, with the fields of the
// program's "QVREC.DBF".
const std::vector<uint8_t>& TableBytes() {
  static std::vector<uint8_t> bytes;
  if (!bytes.empty())
    return bytes;
  const std::string path = fuzzdir::FreshFile("MAKE.DBF", nullptr, 0);
  std::filesystem::remove(path);
  std::string why;
  if (DbfTable::CreateTable(path,
                            {{"DATEREC", 'D', 8},
                             {"TIMEREC", 'C', 5},
                             {"FROM", 'C', 20},
                             {"PAGES", 'N', 2},
                             {"FAXFILE", 'C', 12},
                             {"NOTES", 'C', 60},
                             {"ARCHIVED", 'L', 1}},
                            why) != 0)
    std::abort();
  {
    DbfTable t;
    if (t.Open(path, DbfTable::Mode::kExclusive) != 0)
      std::abort();
    const char* from[] = {"Anna", "", "Zoe"};
    for (int i = 0; i < 3; ++i) {
      t.Append();
      t.SetFieldText("DATEREC", i == 1 ? "" : "20240301");
      t.SetFieldText("TIMEREC", i == 0 ? "09:15" : "23:59");
      t.SetFieldText("FROM", from[i]);
      t.SetFieldNumber("PAGES", i + 1);
      t.SetFieldText("FAXFILE", "FAX000" + std::to_string(i) + ".APF");
      t.SetFieldBool("ARCHIVED", i == 2);
      if (t.Post() != 0)
        std::abort();
    }
  }
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  std::vector<qv::CdxTag> tags;
  std::string why;
  if (qv::ReadCdxTags(file, tags, why) == 0) {
    std::vector<qv::CdxTag> again;
    if (qv::ReadCdxTags(qv::BuildCdxFile(tags), again, why) != 0 || !SameTags(tags, again))
      std::abort();
  }

  const std::vector<uint8_t>& table = TableBytes();
  const std::string path = fuzzdir::FreshFile("QVREC.DBF", table.data(), table.size());
  fuzzdir::WriteFile("QVREC.CDX", data, size);
  DbfTable t;
  qv::ProductionIndex cdx(t);
  if (t.Open(path, DbfTable::Mode::kExclusive) != 0)
    std::abort();
  cdx.Attach(why);
  for (uint32_t n = 1; n <= t.Orders().size(); ++n) {
    t.SetOrderNumber(n);
    uint32_t seen = 0;
    for (t.First(); t.HasRecord() && !t.Eof(); t.Next())
      if (++seen > t.RecordCount())
        std::abort();
  }
  return 0;
}
