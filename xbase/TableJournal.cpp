/*
 * Guards table writes with a rollback journal stored beside the table. WriteTableJournal saves the
 * old length and the old bytes of the ranges about to change, and must succeed before the table is
 * touched; ClearTableJournal ends the journal once the change is done. If a live journal is found
 * later, the recovery functions put the old bytes back and cut the table to its old length. A
 * journal is live only while its mark, length and checksum all agree.
 */
#include "xbase/TableJournal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ErrorCodes.h"
#include "platform/FileIo.h"
#include "platform/SafeWrite.h"
#include "xbase/XbaseErrors.h"

namespace qv {

namespace {

// Layout: mark (8), total length (8), checksum of the bytes after the first 20 (4), old table
// length (8), range count (4), then each range: offset (8), length (4), old bytes.
constexpr char kMark[8] = {'Q', 'V', 'J', 'N', 'L', 2, 0, 0};
// 8 bytes of mark, 8 of length and 4 of checksum. The old length and range count add 12, so the
// smallest valid journal is 32 bytes.
constexpr size_t kHead = 20;

// Low byte first whatever the machine's own order: 0x0102 is stored as 02 01 and six zeros.
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Set64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

uint32_t Checksum(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u; // FNV-1a
  for (size_t i = 0; i < n; ++i)
    h = (h ^ p[i]) * 16777619u;
  return h;
}

// Reads errno, so call it straight after the failing call, before a close can change the value.
int16_t Errno(FileOp op) {
  return static_cast<int16_t>(-FileErrorFromErrno(errno, op));
}

// Parses a live journal; false when spent, torn or not ours.
bool ParseJournal(const std::vector<uint8_t>& j, uint64_t& oldLength,
                  std::vector<JournalRange>& ranges) {
  if (j.size() < kHead + 12 || std::memcmp(j.data(), kMark, 8) != 0)
    return false;
  const uint64_t total = Get64(j.data() + 8);
  // The file may be longer than total, because a new journal overwrites an old one without
  // shortening it. After 500 bytes are written over 800, the last 300 are leftovers and are
  // ignored.
  if (total < kHead + 12 || total > j.size() ||
      Get32(j.data() + 16) != Checksum(j.data() + kHead, total - kHead))
    return false;
  const auto body = static_cast<size_t>(total);
  oldLength = Get64(j.data() + kHead);
  const uint32_t count = Get32(j.data() + kHead + 8);
  size_t pos = kHead + 12;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 12 > body)
      return false;
    JournalRange r;
    r.offset = Get64(j.data() + pos);
    const uint32_t n = Get32(j.data() + pos + 8);
    pos += 12;
    // The check above ensures pos does not exceed body, so the subtraction cannot wrap around.
    if (n > body - pos)
      return false;
    r.oldBytes.assign(j.begin() + static_cast<long>(pos), j.begin() + static_cast<long>(pos + n));
    pos += n;
    ranges.push_back(std::move(r));
  }
  // The ranges must fill the body exactly. On false, ranges may already hold some entries and must
  // not be used.
  return pos == body;
}

// Repeats after a short write or an interrupting signal until all n bytes are out. A write that
// takes 0 bytes is reported as a full disk, which also keeps the loop from spinning.
int16_t PWriteAll(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return w < 0 ? Errno(FileOp::Write) : errDiskFull;
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return 0;
}

} // namespace

std::string JournalFileFor(const std::string& tablePath) {
  return tablePath + ".jnl";
}

int16_t WriteTableJournal(const std::string& tablePath, uint64_t oldLength,
                          const std::vector<JournalRange>& ranges) {
  // The head stays zero until the body is complete, since the length and checksum depend on it.
  std::vector<uint8_t> j(kHead, 0);
  Put64(j, oldLength);
  Put32(j, static_cast<uint32_t>(ranges.size()));
  for (const auto& r : ranges) {
    Put64(j, r.offset);
    Put32(j, static_cast<uint32_t>(r.oldBytes.size()));
    j.insert(j.end(), r.oldBytes.begin(), r.oldBytes.end());
  }
  std::memcpy(j.data(), kMark, 8);
  Set64(j.data() + 8, j.size());
  Set32(j.data() + 16, Checksum(j.data() + kHead, j.size() - kHead));

  const std::string name = JournalFileFor(tablePath);
  bool created = false;
  // An existing journal file is reused in place. Only a newly created one needs the folder sync
  // below, which makes its name survive a crash.
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0)
    return Errno(FileOp::Create);
  int16_t rc = PWriteAll(fd, j.data(), j.size(), 0);
  // The old bytes must be on disk before the caller changes the table. A crash during this write
  // leaves a checksum that does not match, and recovery then leaves the still unchanged table
  // alone.
  if (rc == 0 && ::fdatasync(fd) != 0)
    rc = Errno(FileOp::Write);
  ::close(fd);
  if (rc == 0 && created)
    rc = SyncFolder(FolderOfPath(name));
  // Blanks the mark so that a journal whose write was reported as failed is not played later; rc
  // keeps the first error.
  if (rc != 0)
    ClearTableJournal(tablePath);
  return rc;
}

int16_t ClearTableJournal(const std::string& tablePath) {
  const int fd = ::open(JournalFileFor(tablePath).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? 0 : Errno(FileOp::OpenRead);
  // Eight zero bytes over the mark are enough for ParseJournal to refuse the file. The file itself
  // stays for the next change to reuse.
  const uint8_t blank[8] = {};
  const int16_t rc = PWriteAll(fd, blank, sizeof blank, 0);
  ::close(fd);
  return rc;
}

int16_t RemoveTableJournal(const std::string& tablePath) {
  const int16_t rc = RemoveFile(JournalFileFor(tablePath));
  return rc == errFileNotFound ? 0 : rc;
}

namespace {

// Restores the table from a live journal beside it; a missing, spent or torn one does nothing.
int16_t PlayJournal(const std::string& tablePath, bool& played) {
  played = false;
  PosixFile jf;
  int16_t rc = jf.OpenRead(JournalFileFor(tablePath));
  if (rc != 0)
    return rc;
  int64_t size = 0;
  rc = jf.Size(size);
  std::vector<uint8_t> j(static_cast<size_t>(size > 0 ? size : 0));
  if (rc == 0 && !j.empty())
    rc = jf.ReadExact(j.data(), j.size());
  jf.Close();
  if (rc != 0)
    return rc;
  uint64_t oldLength = 0;
  std::vector<JournalRange> ranges;
  if (!ParseJournal(j, oldLength, ranges))
    return 0;
  const int fd = ::open(tablePath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return Errno(FileOp::OpenRead);
  // Playing the same journal twice gives the same table, so a crash in this loop is harmless: the
  // journal is still live and the next recovery starts over.
  for (const auto& r : ranges) {
    rc = PWriteAll(fd, r.oldBytes.data(), r.oldBytes.size(), static_cast<off_t>(r.offset));
    if (rc != 0)
      break;
  }
  // Drops what was appended after the journal was written: a table of 1000 bytes grown to 1035
  // goes back to 1000.
  if (rc == 0 && ::ftruncate(fd, static_cast<off_t>(oldLength)) != 0)
    rc = Errno(FileOp::Write);
  if (rc == 0 && ::fsync(fd) != 0)
    rc = Errno(FileOp::Write);
  ::close(fd);
  // Set only after the fsync succeeded; callers rely on it before they give up the journal.
  played = rc == 0;
  return rc;
}

} // namespace

int16_t RecoverTableJournal(const std::string& tablePath, bool& played) {
  int16_t rc = PlayJournal(tablePath, played);
  if (rc == errFileNotFound)
    return 0;
  if (rc != 0)
    return rc;
  const std::string name = JournalFileFor(tablePath);
  // Reached after a playback, but also for a spent or torn journal, which is removed as well. When
  // playback fails the file is kept for another try.
  rc = RemoveFile(name);
  if (rc == 0)
    rc = SyncFolder(FolderOfPath(name));
  return rc;
}

int16_t RecoverLiveTableJournal(const std::string& tablePath, bool& played) {
  int16_t rc = PlayJournal(tablePath, played);
  if (rc == errFileNotFound)
    return 0;
  // Unlike RecoverTableJournal this leaves the file in place, and blanks it only if it was played.
  if (rc == 0 && played)
    rc = ClearTableJournal(tablePath);
  return rc;
}

} // namespace qv
