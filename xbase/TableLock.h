#pragma once
// Who may use a table, by flock on small files beside it ("QVOUT.DBF.lck" for opening,
// "QVOUT.DBF.wlk" for writing). They are separate from the table so that a pack, which renames
// a new table file over the old one, keeps every holder's lock.
//
// Using it
//   TableLock use;
//   if (use.Acquire(LockFileFor(path), TableLock::Mode::kExclusive) == errTableInUse) ...
//   { TableLock w; w.Acquire(WriteLockFileFor(path), TableLock::Mode::kWait); ... } // a post
//
// kExclusive and kShared never wait: when another process holds a conflicting lock the answer is
// errTableInUse at once. kWait waits for an exclusive lock (the short lock around one write).
#include <cstdint>
#include <string>

namespace qv {

std::string LockFileFor(const std::string& tablePath);
std::string WriteLockFileFor(const std::string& tablePath);

class TableLock {
 public:
  enum class Mode { kExclusive, kShared, kWait };

  TableLock() = default;
  ~TableLock() { Release(); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  // 0, errTableInUse, or a negative file code when the lock file cannot be made.
  int16_t Acquire(const std::string& lockFile, Mode mode);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

} // namespace qv
