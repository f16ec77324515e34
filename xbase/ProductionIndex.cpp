/*
 * Keeps the index file beside a table in step with the orders the table holds in memory.
 * Constructing the object hooks it to the table's change listener, so a reported change reaches
 * OnChange, which has Write build the whole file from the current orders. Attach runs the other
 * way: it takes tag definitions from the file and has the table build them. Two flags, one for
 * attaching and one for deferral, silence OnChange while several tags are being created. The table
 * must outlive this object, since the destructor still calls it.
 */
#include "xbase/ProductionIndex.h"

#include <sys/stat.h>

#include "platform/ErrorCodes.h"
#include "platform/FileIo.h"
#include "platform/SafeWrite.h"
#include "xbase/CdxFile.h"
#include "xbase/CrashHook.h"
#include "xbase/XbaseErrors.h"

namespace qv {

namespace {

int16_t ReadWhole(const std::string& name, std::vector<uint8_t>& bytes) {
  PosixFile f;
  int16_t rc = f.OpenRead(name);
  int64_t size = 0;
  if (rc == 0)
    rc = f.Size(size);
  if (rc == 0) {
    bytes.resize(static_cast<size_t>(size));
    if (size > 0)
      rc = f.ReadExact(bytes.data(), bytes.size());
  }
  return rc;
}

// Entries follow the record list of each order as it stands; nothing is sorted here. An order that
// leaves records out yields a tag with fewer entries than the table has records.
std::vector<CdxTag> TagsOf(const DbfTable& table) {
  std::vector<CdxTag> tags;
  for (const auto& o : table.Orders()) {
    CdxTag t;
    t.name = o.Name();
    t.keyExpr = o.KeySource();
    t.forExpr = o.ForSource();
    t.descending = o.Descending();
    t.keyLength = static_cast<uint16_t>(o.KeyWidth());
    t.entries.reserve(o.Records().size());
    for (uint32_t r : o.Records())
      t.entries.push_back({o.KeyOf(r), r});
    tags.push_back(std::move(t));
  }
  return tags;
}

} // namespace

// The listener captures this, so the destructor has to unhook it before the object goes.
ProductionIndex::ProductionIndex(DbfTable& table) : table_(table) {
  table_.SetChangeListener([this](DbfTable::Change c) { OnChange(c); });
}

ProductionIndex::~ProductionIndex() {
  table_.SetChangeListener(nullptr);
}

std::string ProductionIndex::CdxPathFor(const std::string& tablePath) {
  const size_t slash = tablePath.rfind('/');
  const size_t dot = tablePath.rfind('.');
  // A dot counts only after the last slash: "/a.b/QV" has no extension and gives "/a.b/QV.CDX".
  // The first letter of the extension alone decides the case.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string base = hasExt ? tablePath.substr(0, dot) : tablePath;
  const bool lower = hasExt && dot + 1 < tablePath.size() && tablePath[dot + 1] >= 'a' &&
                     tablePath[dot + 1] <= 'z';
  return base + (lower ? ".cdx" : ".CDX");
}

bool ProductionIndex::Present() const {
  struct stat st {};
  return ::stat(CdxPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int16_t ProductionIndex::Attach(std::string& why) {
  lastError_ = 0;
  lastErrorText_.clear();
  if (!Present())
    return 0;
  std::vector<uint8_t> bytes;
  std::vector<CdxTag> tags;
  int16_t rc = ReadWhole(CdxPath(), bytes);
  std::string reason;
  if (rc == 0)
    rc = ReadCdxTags(bytes, tags, reason);
  else
    reason = XbaseErrorText(rc);
  if (rc != 0) {
    why = table_.TableName() + ": its index file cannot be read (" + reason + ")";
    lastError_ = errIndexFormat;
    lastErrorText_ = why;
    return errIndexFormat;
  }
  // Without this flag a tag built in the loop could trigger Write while later tags are still
  // missing from the table.
  attaching_ = true;
  const uint32_t keepOrder = table_.CurrentOrder();
  for (const auto& t : tags) {
    if (table_.CreateIndexTag(t.name, t.keyExpr, t.descending, t.forExpr) != 0) {
      // A tag this table cannot build is left out; the file is written without it below.
      why = table_.LastErrorText();
      lastErrorText_ = why;
    }
  }
  attaching_ = false;
  // Creating a tag makes it active, so the earlier order is put back. If that was 2 and just one
  // tag could be built, natural order (0) is used.
  table_.SetOrderNumber(keepOrder <= table_.Orders().size() ? keepOrder : 0);
  // The file as we would write it: written again only when the stored one differs.
  const std::vector<uint8_t> fresh = BuildCdxFile(TagsOf(table_));
  if (fresh != bytes)
    return Write();
  return 0;
}

int16_t ProductionIndex::Write() {
  if (table_.Orders().empty())
    return 0;
  const std::vector<uint8_t> bytes = BuildCdxFile(TagsOf(table_));
  SafeWriteFile out;
  int16_t rc = out.Begin(CdxPath());
  // Written in two parts so that the crash point falls inside the file; 5 bytes go out as 2, then
  // 3.
  const size_t half = bytes.size() / 2;
  if (rc == 0)
    rc = out.File().WriteAll(bytes.data(), half);
  CrashPoint("mid-index");
  if (rc == 0)
    rc = out.File().WriteAll(bytes.data() + half, bytes.size() - half);
  if (rc == 0)
    rc = out.Commit();
  // The header flag is set after the commit, so it does not announce a file that failed to be
  // written.
  if (rc == 0)
    rc = table_.SetStructuralIndexFlag(true);
  lastError_ = rc;
  lastErrorText_ = rc == 0 ? ""
                           : table_.TableName() + ": its index file cannot be written (" +
                                 XbaseErrorText(rc) + ")";
  return rc;
}

int16_t ProductionIndex::EndDeferred(bool write) {
  // Changes made while deferred are not queued; Write takes the orders as they are now, which
  // already include them.
  deferred_ = false;
  if (write)
    return Write();
  const int16_t rc = RemoveFile(CdxPath());
  table_.SetStructuralIndexFlag(false);
  return rc == errFileNotFound ? 0 : rc;
}

void ProductionIndex::OnChange(DbfTable::Change c) {
  if (attaching_ || deferred_)
    return;
  if (c == DbfTable::Change::kTags && table_.Orders().empty()) {
    table_.SetStructuralIndexFlag(false); // the index files are closed; the file may go
    return;
  }
  // Nobody receives this result, so a failure shows in LastError and LastErrorText.
  Write();
}

} // namespace qv
