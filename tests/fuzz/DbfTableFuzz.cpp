// Fuzzes a table file from a user's folder: it is opened shared, every record and field is read,
// an order over each field and a query are built and walked, and one record is posted. Whatever
// the bytes, the table either refuses to open or keeps its counts straight, and the posted record
// is there when the file is opened again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzScratchDir.h"
#include "xbase/DbfTable.h"

namespace {

using qv::DbfTable;

// An index key of the field's kind, as the program's tags are made.
std::string KeyFor(const qv::DbfFieldDef& f) {
  if (f.type == 'C')
    return "UPPER(" + f.name + ")";
  if (f.type == 'D')
    return "DTOS(" + f.name + ")";
  return f.name;
}

// Walks the active order; it must visit each visible record once.
void WalkOrder(DbfTable& t) {
  uint32_t seen = 0;
  for (t.First(); t.HasRecord() && !t.Eof(); t.Next()) {
    if (++seen > t.QueryRecordCount() || !t.IsVisible(t.CurrentRecordNumber()))
      std::abort();
  }
  if (seen != t.QueryRecordCount())
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzdir::FreshFile("FUZZ.DBF", data, size);
  DbfTable t;
  if (t.Open(path, DbfTable::Mode::kShared) != 0)
    return 0;
  t.SetHideDeleted(false);
  for (uint32_t r = 1; r <= t.RecordCount(); ++r) {
    if (t.GotoRecord(r) != 0 || t.RecordBytes(r) == nullptr)
      std::abort();
    t.IsDeleted();
    for (const auto& f : t.Fields()) {
      t.FieldText(f.name);
      t.FieldNumber(f.name);
      t.FieldBool(f.name);
    }
  }
  WalkOrder(t);
  t.SetHideDeleted(true);
  for (const auto& f : t.Fields()) {
    if (t.CreateIndexTag(f.name, KeyFor(f), f.type == 'N', ".not. deleted()") == 0)
      WalkOrder(t);
  }
  // The program's queries test a logical field (archived or not).
  std::string query = ".not. deleted()";
  for (const auto& f : t.Fields())
    if (f.type == 'L')
      query = ".not. " + f.name + " .and. " + query;
  if (t.SetQuery(query) == 0)
    WalkOrder(t);
  t.SetQuery("");
  const uint32_t before = t.RecordCount();
  if (t.Append() != 0)
    return 0;
  for (const auto& f : t.Fields())
    t.SetFieldText(f.name, f.type == 'L' ? "T" : f.type == 'D' ? "20240229" : "1");
  if (t.Post() != 0)
    return 0;
  if (t.RecordCount() != before + 1)
    std::abort();
  const std::string posted(reinterpret_cast<const char*>(t.RecordBytes(before + 1)),
                           t.Header().recordLength);
  t.Close();
  DbfTable again;
  if (again.Open(path, DbfTable::Mode::kExclusive) != 0 || again.RecordCount() != before + 1 ||
      std::string(reinterpret_cast<const char*>(again.RecordBytes(before + 1)),
                  again.Header().recordLength) != posted)
    std::abort();
  return 0;
}
