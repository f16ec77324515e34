/*
 * Holds a whole table in memory and writes each change through to its file. Load fills data_ with
 * the header and records, and from these come the orders and the visibility flags that navigation
 * walks. Edits collect in buffer_ until Post hands them to WriteRecord, which locks, catches up
 * with other programs, journals the old bytes, writes the file and only then updates memory. data_
 * must end exactly after the last record, since appends are added at its end. Whatever changes
 * data_ must also bring orders_ and visible_ up to date.
 */
#include "xbase/DbfTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ErrorCodes.h"
#include "platform/FileIo.h"
#include "platform/LittleEndian.h"
#include "platform/SafeWrite.h"
#include "xbase/CrashHook.h"
#include "xbase/DbfFieldValue.h"
#include "xbase/TableJournal.h"
#include "xbase/XbaseErrors.h"

namespace qv {

namespace {

// Must be called right after the failed call, before anything else can change errno.
int16_t Errno(FileOp op) {
  return static_cast<int16_t>(-FileErrorFromErrno(errno, op));
}

// pwrite may write less than asked, so the loop carries on from where it stopped. A write of 0
// bytes is reported as a full disk, since trying again could loop forever.
int16_t PWriteAll(int fd, const uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return w < 0 ? Errno(FileOp::Write) : errDiskFull;
    p += w;
    n -= static_cast<size_t>(w);
    at += static_cast<uint64_t>(w);
  }
  return 0;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

DbfTable::DbfTable() = default;

DbfTable::~DbfTable() {
  Close();
}

std::string DbfTable::TableName() const {
  return BaseName(path_);
}

int16_t DbfTable::Fail(int16_t code, const std::string& text) {
  lastError_ = code;
  lastErrorText_ = text;
  return code;
}

int16_t DbfTable::FailCode(int16_t code) {
  return Fail(code, TableName() + ": " + XbaseErrorText(code));
}

int16_t DbfTable::CreateTable(const std::string& path, const std::vector<DbfFieldDef>& fields,
                              std::string& why) {
  if (fields.empty() || fields.size() > 255) {
    why = BaseName(path) + ": a table needs 1 to 255 fields";
    return errBadDefinition;
  }
  // Starts at 1 for the deletion byte. The sum is kept in size_t because the header's record
  // length has only 16 bits, and the limit is checked before NewDbfHeader narrows it.
  size_t width = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string bad = CheckFieldDef(fields[i]);
    if (!bad.empty()) {
      why = BaseName(path) + ": " + bad;
      return errBadDefinition;
    }
    for (size_t j = 0; j < i; ++j)
      if (strcasecmp(fields[i].name.c_str(), fields[j].name.c_str()) == 0) {
        why = BaseName(path) + ": the field " + fields[i].name + " is named twice";
        return errBadDefinition;
      }
    width += fields[i].width;
  }
  if (width > 65535) {
    why = BaseName(path) + ": the record is too wide";
    return errBadDefinition;
  }
  std::vector<uint8_t> bytes = BuildDbfHeader(NewDbfHeader(fields));
  bytes.push_back(kDbfEndOfFile);
  PosixFile file;
  int16_t rc = CreateExclusive(file, path);
  if (rc == 0)
    rc = file.WriteAll(bytes.data(), bytes.size());
  // The file's contents are synced before the folder entry, so a table that survives a crash under
  // its name is complete.
  if (rc == 0 && ::fsync(file.Descriptor()) != 0)
    rc = Errno(FileOp::Write);
  if (rc == 0)
    rc = file.Close();
  if (rc == 0)
    rc = SyncFolder(FolderOfPath(path));
  if (rc != 0) {
    // On errFileExists the file at path belongs to someone else and must stay; after other errors
    // the partial file is removed.
    if (rc != errFileExists)
      RemoveFile(path);
    why = BaseName(path) + ": " + XbaseErrorText(rc);
  }
  return rc;
}

void DbfTable::RemoveStaleTemporaries() {
  // A pack killed before its rename leaves the safe-write helper's ".<name>.<pid>.<n>.tmp".
  const std::string folder = FolderOfPath(path_);
  std::string prefix = ".";
  prefix += TableName();
  prefix += '.';
  DIR* d = ::opendir(folder.c_str());
  if (!d)
    return;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    // For a table a.dbf the prefix is ".a.dbf.", and something must stand between it and ".tmp".
    // Open calls this only in exclusive mode, when no other program can be in the middle of a
    // pack.
    if (n.size() > prefix.size() + 4 && n.compare(0, prefix.size(), prefix) == 0 &&
        n.compare(n.size() - 4, 4, ".tmp") == 0)
      RemoveFile(folder + "/" + n);
  }
  ::closedir(d);
}

// The order matters: the use lock first, then the write lock, then journal recovery, and only then
// opening and reading. Reading before recovery could take in a half-written record.
int16_t DbfTable::Open(const std::string& path, Mode mode) {
  Close();
  path_ = path;
  mode_ = mode;
  lastError_ = 0;
  lastErrorText_.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return FailCode(Errno(FileOp::OpenRead));
  int16_t rc =
      useLock_.Acquire(LockFileFor(path), mode == Mode::kExclusive ? TableLock::Mode::kExclusive
                                                                   : TableLock::Mode::kShared);
  if (rc == errTableInUse)
    return Fail(rc, TableName() + " is in use by another program");
  if (rc != 0)
    return FailCode(rc);
  // A writer of a shared table holds the write lock while its journal exists, so a journal
  // found under that lock is a dead writer's; and the records read under it are whole.
  TableLock write;
  rc = write.Acquire(WriteLockFileFor(path), TableLock::Mode::kWait);
  bool played = false;
  if (rc == 0)
    rc = RecoverTableJournal(path, played);
  if (rc != 0) {
    useLock_.Release();
    return FailCode(rc);
  }
  if (mode == Mode::kExclusive)
    RemoveStaleTemporaries();
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    rc = Errno(FileOp::OpenRead);
    useLock_.Release();
    return FailCode(rc);
  }
  rc = Load();
  write.Release(); // Close takes it again
  if (rc != 0) {
    const int16_t keep = lastError_;
    const std::string text = lastErrorText_;
    Close();
    path_ = path;
    return Fail(keep, text);
  }
  First();
  return 0;
}

// Everything is read and checked in locals first, so a failed load leaves the previous header and
// records in place. It is also used to reread an open table, in which case the orders already
// defined are built anew.
int16_t DbfTable::Load() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    return FailCode(Errno(FileOp::Read));
  const auto size = static_cast<size_t>(st.st_size);
  std::vector<uint8_t> bytes(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return FailCode(n < 0 ? Errno(FileOp::Read) : errReadBeyondEof);
    got += static_cast<size_t>(n);
  }
  DbfHeader h;
  std::string why;
  if (ParseDbfHeader(bytes.data(), bytes.size(), h, why) != 0)
    return Fail(errTableFormat, TableName() + " " + why);
  // Computed in 64 bits, because the count and the record length multiplied can exceed 32 bits.
  const uint64_t need =
      static_cast<uint64_t>(h.headerLength) + static_cast<uint64_t>(h.recordCount) * h.recordLength;
  if (need > size)
    return Fail(errTableShort, TableName() + " is shorter than its header claims (" +
                                   std::to_string(h.recordCount) + " records)");
  // Drops the end mark and anything behind it, so that data_ ends with the last record.
  bytes.resize(static_cast<size_t>(need));
  header_ = std::move(h);
  data_ = std::move(bytes);
  // Rebuild what depends on the records.
  for (auto& o : orders_)
    o.Build(
        header_.recordCount, [this](uint32_t r) { return RecordBytes(r); }, nullptr);
  // A query set before opening may not suit these fields. The load still succeeds, but with
  // queryBroken_ set no record is visible until SetQuery gets a valid one.
  queryBroken_ = query_.Compile(querySource_, header_.fields, why) != 0 ||
                 (!query_.Empty() && query_.Kind() != XbaseKind::Logical);
  RecomputeVisibility();
  return 0;
}

// Can be called repeatedly. The path, the query source and the hide-deleted setting survive and
// apply to the next Open; the orders do not.
void DbfTable::Close() {
  if (fd_ >= 0) {
    // The journal stays between writes (creating it each time would cost two more syncs); a
    // table closed with no change under way needs none. Other writers of a shared table open
    // it afresh under the write lock, so removing it under that lock is safe.
    TableLock write;
    if (write.Acquire(WriteLockFileFor(path_), TableLock::Mode::kWait) == 0)
      RemoveTableJournal(path_);
    ::close(fd_);
  }
  fd_ = -1;
  useLock_.Release();
  data_.clear();
  orders_.clear();
  order_ = 0;
  visible_.clear();
  visibleCount_ = 0;
  current_ = 0;
  eof_ = bof_ = true;
  state_ = EditState::kBrowse;
  buffer_.clear();
  header_ = DbfHeader{};
}

int DbfTable::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < header_.fields.size(); ++i)
    if (strcasecmp(header_.fields[i].name.c_str(), name.c_str()) == 0)
      return static_cast<int>(i);
  return -1;
}

// The pointer leads into data_ and is void once data_ grows or is replaced. Record 0, which
// current_ holds when there is no current record, gives null.
const uint8_t* DbfTable::RecordBytes(uint32_t recno) const {
  if (recno == 0 || recno > header_.recordCount)
    return nullptr;
  return data_.data() + header_.headerLength +
         static_cast<size_t>(recno - 1) * header_.recordLength;
}

uint8_t* DbfTable::MutableRecord(uint32_t recno) {
  return const_cast<uint8_t*>(RecordBytes(recno));
}

// The count changes only when the flag flips, so repeated calls for one record do not count it
// twice. recno must exist, since rec is used without a null check.
void DbfTable::UpdateVisibility(uint32_t recno) {
  if (visible_.size() < recno)
    visible_.resize(recno, 0);
  const uint8_t* rec = RecordBytes(recno);
  const bool v = !queryBroken_ && (!hideDeleted_ || rec[0] != kDbfDeletedMark) && query_.Test(rec);
  if (visible_[recno - 1] != v) {
    visible_[recno - 1] = v;
    visibleCount_ = v ? visibleCount_ + 1 : visibleCount_ - 1;
  }
}

void DbfTable::RecomputeVisibility() {
  visible_.assign(header_.recordCount, 0);
  visibleCount_ = 0;
  for (uint32_t r = 1; r <= header_.recordCount; ++r)
    UpdateVisibility(r);
}

bool DbfTable::IsVisible(uint32_t recno) const {
  return recno >= 1 && recno <= visible_.size() && visible_[recno - 1];
}

void DbfTable::SetHideDeleted(bool hide) {
  hideDeleted_ = hide;
  RecomputeVisibility();
}

int16_t DbfTable::SetQuery(const std::string& expression) {
  if (!IsOpen()) {
    querySource_ = expression; // compiled against the fields at opening
    return 0;
  }
  XbaseExpression q;
  std::string why;
  // The new query is compiled and checked in a local, so a bad one leaves the old query and its
  // visible records in force.
  if (q.Compile(expression, header_.fields, why) != 0)
    return Fail(errExpression, TableName() + ": " + why);
  if (!q.Empty() && q.Kind() != XbaseKind::Logical)
    return Fail(errExpression,
                TableName() + ": the query \"" + expression + "\" must give a logical");
  query_ = std::move(q);
  querySource_ = expression;
  queryBroken_ = false;
  RecomputeVisibility();
  First();
  return 0;
}

// The order is complete before it joins orders_, so a failed definition changes nothing. A tag of
// the same name is replaced in its slot and keeps its number. Either way the tag becomes the
// active order, while the current record stays.
int16_t DbfTable::CreateIndexTag(const std::string& tag, const std::string& expression,
                                 bool descending, const std::string& condition) {
  if (!IsOpen())
    return FailCode(errTableClosed);
  DbfOrder o;
  std::string why;
  const int16_t rc = o.Define(tag, expression, condition, descending, header_.fields, why);
  if (rc != 0)
    return Fail(rc, TableName() + ": " + why);
  o.Build(
      header_.recordCount, [this](uint32_t r) { return RecordBytes(r); }, gauge_);
  const uint32_t existing = OrderOfTag(o.Name());
  if (existing != 0) {
    orders_[existing - 1] = std::move(o);
    order_ = existing;
  } else {
    orders_.push_back(std::move(o));
    order_ = static_cast<uint32_t>(orders_.size());
  }
  Notify(Change::kTags);
  return 0;
}

// Order 0 is plain record sequence and 1 is the first tag. A number beyond the tags is ignored,
// and the result is the previous number in either case.
uint32_t DbfTable::SetOrderNumber(uint32_t n) {
  const uint32_t previous = order_;
  if (n <= orders_.size()) {
    order_ = n;
    if (current_ == 0)
      First();
  }
  return previous;
}

uint32_t DbfTable::OrderOfTag(const std::string& tag) const {
  for (size_t i = 0; i < orders_.size(); ++i)
    if (strcasecmp(orders_[i].Name().c_str(), tag.c_str()) == 0)
      return static_cast<uint32_t>(i + 1);
  return 0;
}

void DbfTable::CloseIndexFiles() {
  orders_.clear();
  order_ = 0;
  Notify(Change::kTags);
}

uint32_t DbfTable::CurrentRecordNumber() const {
  return current_ == 0 ? header_.recordCount + 1 : current_;
}

// Goes to any existing record, even one hidden by the query, the deletion setting or the active
// order. A bad number leaves the position and a pending edit untouched.
int16_t DbfTable::GotoRecord(uint32_t recno) {
  if (recno == 0 || recno > header_.recordCount)
    return FailCode(errNoRecord);
  Cancel();
  current_ = recno;
  eof_ = bof_ = false;
  return 0;
}

const std::vector<uint32_t>* DbfTable::OrderList() const {
  return order_ == 0 ? nullptr : &orders_[order_ - 1].Records();
}

// Takes the first visible record of the active order, or of the file when there is none. If
// nothing is visible, current_ is 0 and both end flags are set. An unposted edit is dropped, as in
// all the moves.
void DbfTable::First() {
  Cancel();
  current_ = 0;
  if (const auto* list = OrderList()) {
    for (uint32_t r : *list)
      if (IsVisible(r)) {
        current_ = r;
        break;
      }
  } else {
    for (uint32_t r = 1; r <= header_.recordCount; ++r)
      if (IsVisible(r)) {
        current_ = r;
        break;
      }
  }
  eof_ = bof_ = current_ == 0;
}

void DbfTable::Last() {
  Cancel();
  current_ = 0;
  if (const auto* list = OrderList()) {
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      if (IsVisible(*it)) {
        current_ = *it;
        break;
      }
  } else {
    // r is unsigned, but the loop ends properly when it counts down from 1 to 0.
    for (uint32_t r = header_.recordCount; r >= 1; --r)
      if (IsVisible(r)) {
        current_ = r;
        break;
      }
  }
  eof_ = bof_ = current_ == 0;
}

// At the end current_ stays on the last record reached and only eof_ is set, so the fields can
// still be read and Prior goes to the record before it.
bool DbfTable::Next() {
  Cancel();
  bof_ = false;
  if (current_ == 0) {
    eof_ = true;
    return false;
  }
  if (const auto* list = OrderList()) {
    const long at = orders_[order_ - 1].PositionOf(current_);
    // The current record may be outside the order, say after GotoRecord or an edit that fails the
    // tag's condition. There is no place to go on from, so this counts as the end.
    if (at < 0) {
      eof_ = true;
      return false;
    }
    for (size_t i = static_cast<size_t>(at) + 1; i < list->size(); ++i)
      if (IsVisible((*list)[i])) {
        current_ = (*list)[i];
        return true;
      }
  } else {
    for (uint32_t r = current_ + 1; r <= header_.recordCount; ++r)
      if (IsVisible(r)) {
        current_ = r;
        return true;
      }
  }
  eof_ = true;
  return false;
}

bool DbfTable::Prior() {
  Cancel();
  eof_ = false;
  if (current_ == 0) {
    bof_ = true;
    return false;
  }
  if (const auto* list = OrderList()) {
    const long at = orders_[order_ - 1].PositionOf(current_);
    // A record outside the order gives at = -1, so i starts at -2, the loop does not run and bof_
    // is set.
    for (long i = at - 1; i >= 0; --i)
      if (IsVisible((*list)[static_cast<size_t>(i)])) {
        current_ = (*list)[static_cast<size_t>(i)];
        return true;
      }
  } else {
    for (uint32_t r = current_ - 1; r >= 1; --r)
      if (IsVisible(r)) {
        current_ = r;
        return true;
      }
  }
  bof_ = true;
  return false;
}

// While an edit or append is pending the field readers see the buffer, otherwise the stored
// record. Null means there is no current record.
const uint8_t* DbfTable::CurrentBytes() const {
  if (state_ != EditState::kBrowse)
    return buffer_.data();
  return RecordBytes(current_);
}

std::string DbfTable::FieldText(const std::string& field) const {
  const int i = FieldIndex(field);
  const uint8_t* rec = CurrentBytes();
  if (i < 0 || rec == nullptr)
    return {};
  const auto& f = header_.fields[static_cast<size_t>(i)];
  return qv::FieldText(f, rec + f.offset);
}

bool DbfTable::FieldBool(const std::string& field) const {
  const int i = FieldIndex(field);
  const uint8_t* rec = CurrentBytes();
  if (i < 0 || rec == nullptr)
    return false;
  return FieldLogical(rec + header_.fields[static_cast<size_t>(i)].offset);
}

double DbfTable::FieldNumber(const std::string& field) const {
  const int i = FieldIndex(field);
  const uint8_t* rec = CurrentBytes();
  if (i < 0 || rec == nullptr)
    return 0;
  const auto& f = header_.fields[static_cast<size_t>(i)];
  return qv::FieldNumber(f, rec + f.offset);
}

bool DbfTable::IsDeleted() const {
  const uint8_t* rec = CurrentBytes();
  return rec != nullptr && rec[0] == kDbfDeletedMark;
}

int16_t DbfTable::SetFieldText(const std::string& field, const std::string& text, bool* cut) {
  // Values go only into buffer_; the file and data_ stay as they are until Post.
  if (state_ == EditState::kBrowse)
    return FailCode(errNotEditing);
  const int i = FieldIndex(field);
  if (i < 0)
    return Fail(errFieldUnknown, TableName() + " has no field " + field);
  const auto& f = header_.fields[static_cast<size_t>(i)];
  const int16_t rc = StoreFieldText(f, buffer_.data() + f.offset, text, cut);
  if (rc != 0)
    return Fail(rc, TableName() + ": \"" + text + "\" does not fit the field " + f.name);
  return 0;
}

int16_t DbfTable::SetFieldBool(const std::string& field, bool value) {
  return SetFieldText(field, value ? "T" : "F");
}

int16_t DbfTable::SetFieldNumber(const std::string& field, double value) {
  if (state_ == EditState::kBrowse)
    return FailCode(errNotEditing);
  const int i = FieldIndex(field);
  if (i < 0)
    return Fail(errFieldUnknown, TableName() + " has no field " + field);
  const auto& f = header_.fields[static_cast<size_t>(i)];
  // StoreFieldNumber is reached only for type N, so a number is refused for any other kind of
  // field.
  if (f.type != 'N' || StoreFieldNumber(f, buffer_.data() + f.offset, value) != 0)
    return Fail(errFieldValue,
                TableName() + ": " + std::to_string(value) + " does not fit the field " + f.name);
  return 0;
}

int16_t DbfTable::Append() {
  if (!IsOpen())
    return FailCode(errTableClosed);
  // The blanks also fill byte 0, which marks the record as not deleted. The record gets its number
  // only in WriteRecord.
  buffer_.assign(header_.recordLength, ' ');
  for (const auto& f : header_.fields)
    if (f.type == 'L')
      buffer_[f.offset] = 'F'; // a new logical is false, not unknown
  state_ = EditState::kAppend;
  return 0;
}

int16_t DbfTable::Edit() {
  if (!IsOpen())
    return FailCode(errTableClosed);
  // An edit or append already under way continues with its buffer, so a second call does not lose
  // input.
  if (state_ != EditState::kBrowse)
    return 0;
  const uint8_t* rec = RecordBytes(current_);
  if (rec == nullptr)
    return FailCode(errNoRecord);
  buffer_.assign(rec, rec + header_.recordLength);
  state_ = EditState::kEdit;
  return 0;
}

void DbfTable::Cancel() {
  state_ = EditState::kBrowse;
  buffer_.clear();
}

int16_t DbfTable::Post() {
  if (state_ == EditState::kBrowse)
    return FailCode(errNotEditing);
  const bool append = state_ == EditState::kAppend;
  std::vector<uint8_t> bytes = std::move(buffer_);
  const uint32_t target = append ? 0 : current_;
  // Browse state is restored before the write, so a listener called from WriteRecord reads the
  // stored record and not the emptied buffer.
  Cancel();
  const int16_t rc = WriteRecord(target, bytes, append);
  if (rc != 0) {
    buffer_ = std::move(bytes); // the user's input stays for another try
    state_ = append ? EditState::kAppend : EditState::kEdit;
    return rc;
  }
  return 0;
}

// Only byte 0 changes; the record keeps its number and contents until PackTable removes it. A
// pending edit is dropped first, so the copy comes from the stored record.
int16_t DbfTable::Delete() {
  if (!IsOpen())
    return FailCode(errTableClosed);
  Cancel();
  const uint8_t* rec = RecordBytes(current_);
  if (rec == nullptr)
    return FailCode(errNoRecord);
  std::vector<uint8_t> bytes(rec, rec + header_.recordLength);
  bytes[0] = kDbfDeletedMark;
  const int16_t rc = WriteRecord(current_, bytes, false);
  if (rc != 0)
    return rc;
  SettleAfterDelete();
  return 0;
}

void DbfTable::SettleAfterDelete() {
  if (IsVisible(current_))
    return; // deleted records are shown (SetHideDeleted(false))
  const uint32_t gone = current_;
  // The next visible record in the active order, else the one before it. A deleted record that
  // left the order has no place to go on from, and the first record is taken.
  if (Next() && current_ != gone)
    return;
  // A failed Next has set eof_, so the search backwards starts again from the deleted record with
  // the flag cleared.
  current_ = gone;
  eof_ = false;
  if (Prior() && current_ != gone)
    return;
  First();
}

// Reads what a write is about to replace, cut off at the end of the file. With a 129-byte header
// and two 20-byte records the file is 170 bytes long; an append of 21 bytes at 169 has just one
// old byte, the end mark.
int16_t DbfTable::ReadOld(uint64_t offset, size_t n, uint64_t fileLength,
                          std::vector<uint8_t>& out) {
  out.clear();
  if (offset >= fileLength)
    return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, fileLength - offset));
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return r < 0 ? Errno(FileOp::Read) : errReadBeyondEof;
    got += static_cast<size_t>(r);
  }
  return 0;
}

// Takes in appended records only; changes other programs made to existing records arrive with
// Refresh. The caller must hold the write lock, or the count and the records could be from
// different moments.
int16_t DbfTable::SyncFromFile() {
  // Another program may have appended to a shared table since we read it.
  uint8_t prefix[kDbfHeaderPrefix];
  std::vector<uint8_t> now;
  int16_t rc = ReadOld(0, kDbfHeaderPrefix, kDbfHeaderPrefix, now);
  if (rc != 0)
    return rc;
  std::memcpy(prefix, now.data(), kDbfHeaderPrefix);
  const uint32_t count = GetLe32(prefix + 4);
  if (count <= header_.recordCount)
    return 0;
  const uint64_t from =
      header_.headerLength + static_cast<uint64_t>(header_.recordCount) * header_.recordLength;
  const size_t n = static_cast<size_t>(count - header_.recordCount) * header_.recordLength;
  std::vector<uint8_t> more;
  // The expected end is passed as the file length, so a file too short for its count fails here
  // instead of being cut silently.
  rc = ReadOld(from, n, from + n, more);
  if (rc != 0)
    return rc;
  if (more.size() != n)
    return errReadBeyondEof;
  const uint32_t first = header_.recordCount + 1;
  data_.insert(data_.end(), more.begin(), more.end());
  // The count must be raised before the loop, because RecordBytes gives null for numbers above it.
  header_.recordCount = count;
  std::memcpy(data_.data(), prefix, kDbfHeaderPrefix);
  for (uint32_t r = first; r <= count; ++r) {
    for (auto& o : orders_)
      o.Update(r, RecordBytes(r));
    UpdateVisibility(r);
  }
  return 0;
}

// The lock is the caller's object and must live until the whole change is done. An exclusive table
// skips it, since its use lock already keeps other programs out.
int16_t DbfTable::LockOutWriters(TableLock& write, bool& played) {
  played = false;
  if (mode_ == Mode::kShared) {
    const int16_t rc = write.Acquire(WriteLockFileFor(path_), TableLock::Mode::kWait);
    if (rc != 0)
      return FailCode(rc);
  }
  // A live journal here is a writer's that died mid-change (another program's, or our own
  // failed write whose playback failed): its half-written bytes are put back first.
  const int16_t rc = RecoverLiveTableJournal(path_, played);
  return rc != 0 ? FailCode(rc) : 0;
}

int16_t DbfTable::BeginChange(TableLock& write) {
  bool played = false;
  int16_t rc = LockOutWriters(write, played);
  if (rc != 0)
    return rc;
  // Playing back a journal can alter any part of the file, so the memory copy is reloaded whole;
  // otherwise fetching the new records is enough.
  if (played)
    return Load() != 0 ? lastError_ : 0;
  if (mode_ == Mode::kShared && (rc = SyncFromFile()) != 0)
    return FailCode(rc);
  return 0;
}

// The sequence makes a crash recoverable: the old bytes go to the journal before the file is
// touched, the header's count follows the record it covers, and the journal is cleared only after
// the sync. A crash in between leaves a journal that the next Open plays back.
int16_t DbfTable::WriteRecord(uint32_t recno, const std::vector<uint8_t>& bytes, bool append) {
  if (!IsOpen())
    return FailCode(errTableClosed);
  TableLock write;
  if (const int16_t begun = BeginChange(write); begun != 0)
    return begun;
  bool played = false;
  // The number is taken after BeginChange, so an append lands behind records other programs have
  // added meanwhile.
  if (append)
    recno = header_.recordCount + 1;
  else if (recno == 0 || recno > header_.recordCount)
    return FailCode(errNoRecord);
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    return FailCode(Errno(FileOp::Read));
  const auto oldLength = static_cast<uint64_t>(st.st_size);
  const uint64_t at =
      header_.headerLength + static_cast<uint64_t>(recno - 1) * header_.recordLength;

  std::vector<uint8_t> body(bytes);
  // The new record overwrites the old end mark, so a fresh one is written with it.
  if (append)
    body.push_back(kDbfEndOfFile);
  // One range covers the header prefix and one the record. With the old file length the journal
  // can undo an append as well as an overwrite.
  std::vector<JournalRange> ranges(2);
  ranges[0].offset = 0;
  ranges[1].offset = at;
  int16_t rc = ReadOld(0, kDbfHeaderPrefix, oldLength, ranges[0].oldBytes);
  if (rc == 0)
    rc = ReadOld(at, body.size(), oldLength, ranges[1].oldBytes);
  if (rc == 0)
    rc = WriteTableJournal(path_, oldLength, ranges);
  if (rc != 0)
    return FailCode(rc);
  CrashPoint("after-journal");

  DbfHeader next = header_;
  if (append)
    next.recordCount = recno;
  StampToday(next);
  uint8_t prefix[kDbfHeaderPrefix];
  // Patching a copy of the stored prefix, rather than building one with WriteHeaderPrefix,
  // preserves bytes that DbfHeader has no member for.
  std::memcpy(prefix, data_.data(), kDbfHeaderPrefix);
  prefix[1] = next.year;
  prefix[2] = next.month;
  prefix[3] = next.day;
  PutLe32(prefix + 4, next.recordCount);

  // The record goes out in two parts so that the crash point between them leaves a truly
  // half-written record.
  const size_t half = body.size() / 2;
  rc = PWriteAll(fd_, body.data(), half, at);
  CrashPoint("mid-record");
  if (rc == 0)
    rc = PWriteAll(fd_, body.data() + half, body.size() - half, at + half);
  CrashPoint("before-header");
  if (rc == 0)
    rc = PWriteAll(fd_, prefix, kDbfHeaderPrefix, 0);
  if (rc == 0 && ::fdatasync(fd_) != 0)
    rc = Errno(FileOp::Write);
  if (rc != 0) {
    RecoverTableJournal(path_, played); // put the old bytes back at once
    return FailCode(rc);
  }
  CrashPoint("before-journal-delete");
  ClearTableJournal(path_);

  // Memory changes only from here on, once the file is synced, so a failed write leaves the
  // header, records and orders as they were.
  header_.recordCount = next.recordCount;
  header_.year = next.year;
  header_.month = next.month;
  header_.day = next.day;
  // The insert may move data_, so the orders below ask RecordBytes for fresh pointers. It also
  // needs the count raised above to find the new record.
  if (append)
    data_.insert(data_.end(), bytes.begin(), bytes.end());
  else
    std::memcpy(MutableRecord(recno), bytes.data(), bytes.size());
  std::memcpy(data_.data(), prefix, kDbfHeaderPrefix);
  for (auto& o : orders_)
    o.Update(recno, RecordBytes(recno));
  UpdateVisibility(recno);
  current_ = recno;
  eof_ = bof_ = false;
  Notify(Change::kRecord);
  return 0;
}

int16_t DbfTable::SetStructuralIndexFlag(bool on) {
  if (!IsOpen())
    return FailCode(errTableClosed);
  // Only the index bit is set or cleared; the other flags keep their values.
  const uint8_t flags = static_cast<uint8_t>(on ? (header_.flags | kDbfFlagStructuralIndex)
                                                : (header_.flags & ~kDbfFlagStructuralIndex));
  if (flags == header_.flags)
    return 0;
  // Other programs of a shared table write its header too.
  TableLock write;
  if (const int16_t begun = BeginChange(write); begun != 0)
    return begun;
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    return FailCode(Errno(FileOp::Read));
  std::vector<JournalRange> ranges(1);
  int16_t rc = ReadOld(0, kDbfHeaderPrefix, static_cast<uint64_t>(st.st_size), ranges[0].oldBytes);
  if (rc == 0)
    rc = WriteTableJournal(path_, static_cast<uint64_t>(st.st_size), ranges);
  if (rc != 0)
    return FailCode(rc);
  // Byte 28 holds the flags in the header prefix. The single byte is still journalled and synced
  // like a record.
  rc = PWriteAll(fd_, &flags, 1, 28);
  if (rc == 0 && ::fdatasync(fd_) != 0)
    rc = Errno(FileOp::Write);
  if (rc != 0) {
    bool played = false;
    RecoverTableJournal(path_, played);
    return FailCode(rc);
  }
  ClearTableJournal(path_);
  header_.flags = flags;
  data_[28] = flags;
  return 0;
}

// Builds the packed table in memory, writes it to a temporary file and renames that over the old
// one, so a failure before the rename leaves file and memory unchanged. Exclusive mode is required
// because other programs would keep the replaced file open.
int16_t DbfTable::PackTable() {
  if (!IsOpen())
    return FailCode(errTableClosed);
  if (mode_ != Mode::kExclusive)
    return Fail(errTableInUse, TableName() + " is open shared; packing needs it alone");
  Cancel();
  if (gauge_)
    gauge_(0);
  // Copies the header as it stands, field list and any back link included; only the date and the
  // count are changed below.
  std::vector<uint8_t> out(data_.begin(), data_.begin() + header_.headerLength);
  uint32_t kept = 0;
  int last = 0;
  for (uint32_t r = 1; r <= header_.recordCount; ++r) {
    const uint8_t* rec = RecordBytes(r);
    if (rec[0] != kDbfDeletedMark) {
      out.insert(out.end(), rec, rec + header_.recordLength);
      ++kept;
    }
    // The copying counts as 90 percent, and 100 is reported after the orders are rebuilt. The loop
    // does not run for an empty table, so there is no division by zero.
    const int p = static_cast<int>(static_cast<uint64_t>(r) * 90 / header_.recordCount);
    if (gauge_ && p != last)
      gauge_(last = p);
  }
  out.push_back(kDbfEndOfFile);
  DbfHeader next = header_;
  next.recordCount = kept;
  StampToday(next);
  out[1] = next.year;
  out[2] = next.month;
  out[3] = next.day;
  PutLe32(out.data() + 4, kept);

  SafeWriteFile file;
  int16_t rc = file.Begin(path_);
  const size_t half = out.size() / 2;
  if (rc == 0)
    rc = file.File().WriteAll(out.data(), half);
  CrashPoint("mid-record");
  CrashPoint("mid-pack");
  if (rc == 0)
    rc = file.File().WriteAll(out.data() + half, out.size() - half);
  CrashPoint("before-pack-rename");
  if (rc == 0)
    rc = file.Commit();
  if (rc != 0)
    return FailCode(rc);
  CrashPoint("after-pack-rename");

  // Our descriptor still names the old file; take the new one.
  ::close(fd_);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    rc = Errno(FileOp::OpenRead);
    // fd_ is negative here, so Close leaves the journal alone and only releases the lock and
    // resets the state.
    Close();
    return FailCode(rc);
  }
  header_.recordCount = kept;
  header_.year = next.year;
  header_.month = next.month;
  header_.day = next.day;
  // The end mark belongs in the file but not in data_, where the next append must follow the last
  // record.
  out.pop_back();
  data_ = std::move(out);
  // Packing renumbers the records: with record 2 of 4 deleted, 3 becomes 2 and 4 becomes 3. Every
  // order and visibility flag must therefore be rebuilt.
  for (auto& o : orders_)
    o.Build(
        header_.recordCount, [this](uint32_t r) { return RecordBytes(r); }, nullptr);
  RecomputeVisibility();
  if (gauge_)
    gauge_(100);
  First();
  Notify(Change::kPack);
  return 0;
}

int16_t DbfTable::Refresh() {
  if (!IsOpen())
    return FailCode(errTableClosed);
  const uint32_t keep = current_;
  Cancel();
  // Another program's record is read only whole: under the write lock, after a writer that died
  // mid-record is undone.
  TableLock write;
  bool played = false;
  int16_t rc = LockOutWriters(write, played);
  if (rc == 0)
    rc = Load();
  if (rc != 0)
    return rc;
  // The same record number is kept if it still exists, even when the record is now hidden;
  // otherwise the position goes to the first visible record.
  if (keep != 0 && keep <= header_.recordCount) {
    current_ = keep;
    eof_ = bof_ = false;
  } else {
    First();
  }
  return 0;
}

void DbfTable::Notify(Change c) {
  if (changeListener_)
    changeListener_(c);
}

} // namespace qv
