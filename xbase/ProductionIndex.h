#pragma once
// A table's structural index: the ".CDX" of the table's base name, which belongs to the table.
//
// The file is derived from the table: it is written whole (new file, sync, rename, folder sync)
// after every change of the table's records or tags, from the orders the table keeps in memory.
// At opening, only the tag directory of an existing file is read; its tags are built afresh from
// the records, in the order of their headers, and the file is written again when what we would
// write differs. So a missing tag stays missing until the tags are created again, and a file
// that cannot be read counts as missing.
//
// Using it
//   DbfTable t;
//   ProductionIndex cdx(t);
//   t.Open(path, DbfTable::Mode::kExclusive);
//   std::string why;
//   if (cdx.Attach(why) != 0) ... the file was unreadable: no tags, why says what was wrong
//   t.CreateIndexTag(...);   // the file is written
#include <cstdint>
#include <string>

#include "xbase/DbfTable.h"

namespace qv {

class ProductionIndex {
 public:
  explicit ProductionIndex(DbfTable& table);
  ~ProductionIndex();
  ProductionIndex(const ProductionIndex&) = delete;
  ProductionIndex& operator=(const ProductionIndex&) = delete;

  // "QVOUT.DBF" gives "QVOUT.CDX"; a lower-case extension gives ".cdx".
  static std::string CdxPathFor(const std::string& tablePath);
  std::string CdxPath() const { return CdxPathFor(table_.Path()); }
  bool Present() const;

  // Reads the tags of the table's CDX (see above). 0 when there is none or it was read;
  // errIndexFormat when it could not be read (the table then has no tags).
  int16_t Attach(std::string& why);

  // Writes the file whole now from the table's orders. Without orders nothing is written (the
  // index files are closed).
  int16_t Write();

  // While deferred, changes write nothing; ending it with write true writes the file once. Tags
  // created together (at first opening, in a rebuild) so never leave a file with only some of
  // them: a build that fails part way removes the file instead, and the next opening builds
  // them all again.
  void BeginDeferred() { deferred_ = true; }
  int16_t EndDeferred(bool write);

  int16_t LastError() const { return lastError_; }
  const std::string& LastErrorText() const { return lastErrorText_; }

 private:
  void OnChange(DbfTable::Change c);

  DbfTable& table_;
  bool attaching_ = false;
  bool deferred_ = false;
  int16_t lastError_ = 0;
  std::string lastErrorText_;
};

} // namespace qv
