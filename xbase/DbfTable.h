#pragma once
// A DBF table open for use: records in memory, orders (index tags) kept in memory and current,
// a query that hides records, navigation, and edits written through the rollback journal so that
// a crash leaves either the old or the new table, never a half-written one.
//
// Using it
//   std::string why;
//   DbfTable::CreateTable("/p/QVPB.DBF", {{"NAME", 'C', 35}, {"PHONE", 'C', 25}}, why);
//   DbfTable t;
//   if (t.Open("/p/QVPB.DBF", DbfTable::Mode::kShared) != 0) show(t.LastErrorText());
//   t.CreateIndexTag("NAME", "NAME", false, ".not. deleted()");   // becomes the active order
//   t.SetQuery(".not. deleted()");
//   t.Append(); t.SetFieldText("NAME", "Zoë"); t.Post();
//   for (t.First(); !t.Eof(); t.Next()) use(t.FieldText("NAME"));
//
// Each operation returns 0 or a negative code and keeps a text for the user naming the table
// ("QVOUT.DBF is in use by another program"). Opening exclusively fails at once when any other
// process has the table open; opening shared fails when one holds it exclusively. On a shared
// table each write takes a short write lock and reads the header again, so two programs
// appending at once both keep their records.
//
// The table keeps no index file itself; a listener (SetChangeListener) hears every change so
// that the index layer can write one.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xbase/DbfFormat.h"
#include "xbase/DbfOrder.h"
#include "xbase/TableLock.h"
#include "xbase/XbaseExpression.h"

namespace qv {

class DbfTable {
 public:
  enum class Mode { kExclusive, kShared };
  enum class EditState { kBrowse, kEdit, kAppend };
  enum class Change { kRecord, kPack, kTags };

  DbfTable();
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // Writes a new, empty version 0x03 table. Never replaces a file: errFileExists when path is
  // taken. errBadDefinition (why says which field) for a field we cannot store.
  static int16_t CreateTable(const std::string& path, const std::vector<DbfFieldDef>& fields,
                             std::string& why);

  // Opens path, first playing back a journal a crash left behind. The stored query is applied.
  int16_t Open(const std::string& path, Mode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  std::string TableName() const; // the file name without its folder
  Mode OpenMode() const { return mode_; }
  int16_t LastError() const { return lastError_; }
  const std::string& LastErrorText() const { return lastErrorText_; }

  const DbfHeader& Header() const { return header_; }
  const std::vector<DbfFieldDef>& Fields() const { return header_.fields; }
  int FieldIndex(const std::string& name) const; // case-blind; -1 when missing

  // Tags. The new tag is built over every record and becomes the active order; a tag of the
  // same name is replaced in its place. descending is the tag's flag.
  int16_t CreateIndexTag(const std::string& tag, const std::string& expression, bool descending,
                         const std::string& condition);
  const std::vector<DbfOrder>& Orders() const { return orders_; }
  uint32_t CurrentOrder() const { return order_; }
  // 0 is the natural order, 1..tags a tag; a larger number changes nothing. Gives the previous.
  uint32_t SetOrderNumber(uint32_t n);
  uint32_t OrderOfTag(const std::string& tag) const; // 0 when there is no such tag
  void CloseIndexFiles();                            // drops every tag; natural order

  // Only records for which the expression holds are visible; empty shows all. Kept across
  // Close and applied again by every Open. On an open table errExpression leaves the query as
  // it was; set on a closed table it is checked at the next Open, and one that does not fit that
  // table shows no record (never all of them).
  int16_t SetQuery(const std::string& expression);
  const std::string& Query() const { return querySource_; }
  // Records marked deleted are hidden too (on by default).
  void SetHideDeleted(bool hide);

  uint32_t RecordCount() const { return header_.recordCount; }
  uint32_t QueryRecordCount() const { return visibleCount_; }
  // The current record; RecordCount() + 1 when there is none.
  uint32_t CurrentRecordNumber() const;
  int16_t GotoRecord(uint32_t recno);
  bool IsVisible(uint32_t recno) const;

  // Moving among the visible records in the active order.
  void First();
  void Last();
  bool Next(); // false (and Eof) when there is no next record
  bool Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool HasRecord() const { return current_ != 0; }

  // Editing. Append starts a blank record, Edit the current one; fields are set on the edit
  // buffer and Post writes it (Cancel drops it). Delete marks the current record at once.
  int16_t Append();
  int16_t Edit();
  int16_t Post();
  void Cancel();
  int16_t Delete();
  EditState State() const { return state_; }

  // Field values of the current record (or of the edit buffer), see DbfFieldValue.h.
  std::string FieldText(const std::string& field) const;
  bool FieldBool(const std::string& field) const;
  double FieldNumber(const std::string& field) const;
  bool IsDeleted() const;
  // errFieldUnknown, errNotEditing or errFieldValue; cut tells that text was cut to the width.
  int16_t SetFieldText(const std::string& field, const std::string& text, bool* cut = nullptr);
  int16_t SetFieldBool(const std::string& field, bool value);
  int16_t SetFieldNumber(const std::string& field, double value);

  // The bytes of record recno (its deletion byte first), or nullptr.
  const uint8_t* RecordBytes(uint32_t recno) const;

  // Removes the records marked deleted for good: a new file is written and renamed over the
  // table. Needs an exclusive opening. The active order and query stay; the first record
  // becomes current.
  int16_t PackTable();

  // Hears the progress of packing and of building tags, 0 to 100; empty stops the reports.
  void SetGaugeWindow(std::function<void(int)> percent) { gauge_ = std::move(percent); }

  // Hears every change written to the table, after the table itself is safe.
  void SetChangeListener(std::function<void(Change)> listener) {
    changeListener_ = std::move(listener);
  }

  // Sets or clears the header flag that says a structural index belongs to the table.
  int16_t SetStructuralIndexFlag(bool on);

  // Reads the table from its file again (what other programs wrote to a shared table).
  int16_t Refresh();

 private:
  int16_t Fail(int16_t code, const std::string& text);
  int16_t FailCode(int16_t code);
  int16_t Load();
  int16_t SyncFromFile();
  int16_t LockOutWriters(TableLock& write, bool& played);
  int16_t BeginChange(TableLock& write);
  int16_t WriteRecord(uint32_t recno, const std::vector<uint8_t>& bytes, bool append);
  int16_t ReadOld(uint64_t offset, size_t n, uint64_t fileLength, std::vector<uint8_t>& out);
  void RecomputeVisibility();
  void UpdateVisibility(uint32_t recno);
  void Notify(Change c);
  const std::vector<uint32_t>* OrderList() const;
  uint8_t* MutableRecord(uint32_t recno);
  const uint8_t* CurrentBytes() const;
  void SettleAfterDelete();
  void RemoveStaleTemporaries();

  std::string path_;
  int fd_ = -1;
  Mode mode_ = Mode::kExclusive;
  TableLock useLock_;
  DbfHeader header_;
  std::vector<uint8_t> data_; // header and records exactly as in the file
  std::vector<DbfOrder> orders_;
  uint32_t order_ = 0;
  XbaseExpression query_;
  std::string querySource_;
  bool queryBroken_ = false;
  bool hideDeleted_ = true;
  std::vector<uint8_t> visible_;
  uint32_t visibleCount_ = 0;
  uint32_t current_ = 0;
  bool eof_ = true, bof_ = true;
  EditState state_ = EditState::kBrowse;
  std::vector<uint8_t> buffer_;
  std::function<void(int)> gauge_;
  std::function<void(Change)> changeListener_;
  int16_t lastError_ = 0;
  std::string lastErrorText_;
};

} // namespace qv
