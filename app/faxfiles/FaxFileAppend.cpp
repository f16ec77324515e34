/*
 * Joins the pages of APF files by copying their bytes unchanged and adjusting only the file
 * header. Both entry points first walk each file's page headers with CheckApfLayout, which yields
 * the byte range of the counted pages, and CopyRange then moves that range. AppendFaxFile changes
 * its destination in place under a lock, writing pages before the header that counts them.
 * JoinFaxFiles writes a new file and commits it at the end. Errors leave as exceptions, with Check
 * turning nonzero result codes into them.
 */
#include "app/faxfiles/FaxFileAppend.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codec/ApfFile.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"
#include "platform/FileIo.h"
#include "platform/QvException.h"
#include "platform/SafeWrite.h"

namespace qv {

namespace {

[[noreturn]] void RaiseFile(int16_t rc) {
  // Result codes may come with either sign; the exception carries the positive number, so -5
  // becomes 5.
  const int code = rc < 0 ? -rc : rc;
  throw EInOutError(code, ErrorMsg(rc));
}

void Check(int16_t rc) {
  if (rc != 0)
    RaiseFile(rc);
}

// The file's header and the offset behind its last counted page, every page checked against
// the file's size.
struct ApfLayout {
  TApfFileHeader header;
  int64_t firstPage = 0;
  int64_t end = 0;
};

ApfLayout CheckApfLayout(PosixFile& file, const std::string& name) {
  ApfLayout layout;
  int64_t size = 0;
  Check(file.Size(size));
  Check(file.Seek(0));
  uint8_t bytes[kApfFileHeaderSize];
  // The size is tested first, so a file too short for a header is reported as not APF rather than
  // as a read error.
  if (size < static_cast<int64_t>(kApfFileHeaderSize) || file.ReadExact(bytes, sizeof bytes) != 0)
    throw EFaxError(errNotApfFile, "Not an APF file: " + name);
  layout.header = ApfFileHeaderFromBytes(bytes);
  if (!HasApfSignature(layout.header) ||
      layout.header.FirstPageOffset < static_cast<int32_t>(kApfFileHeaderSize) ||
      layout.header.FirstPageOffset > size) {
    throw EFaxError(errNotApfFile, "Not an APF file: " + name);
  }
  layout.firstPage = layout.header.FirstPageOffset;
  // Pages have no index: each page's length leads to the next page header, so the end is found
  // only by walking them all. Bytes behind the last counted page are accepted and left out of end;
  // with no pages, end equals firstPage.
  int64_t pos = layout.firstPage;
  for (unsigned page = 0; page < layout.header.PageCount; ++page) {
    uint8_t pageBytes[kApfPageHeaderSize];
    if (pos + static_cast<int64_t>(kApfPageHeaderSize) > size)
      throw EFaxError(errNotApfFile, "Damaged APF file (page header past the end): " + name);
    Check(file.Seek(pos));
    Check(file.ReadExact(pageBytes, sizeof pageBytes));
    const TApfPageHeader ph = ApfPageHeaderFromBytes(pageBytes);
    pos += static_cast<int64_t>(kApfPageHeaderSize);
    // A negative length would move the position backwards, so it is refused along with one that
    // runs past the file.
    if (ph.ImageLength < 0 || pos + ph.ImageLength > size)
      throw EFaxError(errNotApfFile, "Damaged APF file (page longer than the file): " + name);
    pos += ph.ImageLength;
  }
  layout.end = pos;
  return layout;
}

// Copies from begin up to but not including end. Each file is positioned once and then advances by
// itself, so the two must not share a file position. 10000 bytes travel as 4096, 4096 and 1808.
void CopyRange(PosixFile& from, int64_t begin, int64_t end, PosixFile& to, int64_t at) {
  std::vector<uint8_t> buffer(4096);
  Check(from.Seek(begin));
  Check(to.Seek(at));
  for (int64_t left = end - begin; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, 4096));
    Check(from.ReadExact(buffer.data(), n));
    Check(to.WriteAll(buffer.data(), n));
    left -= static_cast<int64_t>(n);
  }
}

} // namespace

void AppendFaxFile(const std::string& Dest, const std::string& Src) {
  struct stat st {};
  // Only existence matters here; the contents of st are not used.
  if (Dest.empty() || Src.empty() || ::stat(Dest.c_str(), &st) != 0 ||
      ::stat(Src.c_str(), &st) != 0) {
    throw EInOutError(ecFileNotFound, ErrorMsg(errFileNotFound));
  }
  if (SameExistingFile(Dest, Src))
    throw EInOutError(ecAccessDenied, "A fax file cannot be appended to itself: " + Dest);

  PosixFile src;
  Check(src.OpenRead(Src));
  int fd;
  // A signal can interrupt the open; it is then tried again rather than reported as a failure.
  do {
    fd = ::open(Dest.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    RaiseFile(static_cast<int16_t>(-FileErrorFromErrno(errno, FileOp::OpenRead)));
  PosixFile dest = PosixFile::Adopt(fd);
  if (!dest.IsRegular() || !src.IsRegular())
    throw EInOutError(ecAccessDenied, ErrorMsg(errAccessDenied));
  // Another program appending to the same file reads the header this one is about to change:
  // the appends take their turns, each reading the file as the one before left it.
  int locked;
  do {
    locked = ::flock(dest.Descriptor(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0)
    RaiseFile(static_cast<int16_t>(-FileErrorFromErrno(errno, FileOp::Write)));

  const ApfLayout d = CheckApfLayout(dest, Dest);
  const ApfLayout s = CheckApfLayout(src, Src);
  // Added in a wider type than the 16-bit count: 40000 and 30000 pages give 70000 and are refused,
  // where 16 bits would wrap to 4464.
  const unsigned total = unsigned{d.header.PageCount} + s.header.PageCount;
  if (total > 0xFFFF)
    throw EFaxError(errNotApfFile, "Too many pages for one APF file: " + Dest);

  try {
    // Writing starts at the end of the counted pages, not at the end of the file. With d.end at
    // 5000 and source pages from 300 to 2300, the file then ends at 7000.
    CopyRange(src, s.firstPage, s.end, dest, d.end);
    // Anything that stood behind Dest's last page is not part of the file.
    if (::ftruncate(dest.Descriptor(), d.end + (s.end - s.firstPage)) != 0)
      RaiseFile(static_cast<int16_t>(-FileErrorFromErrno(errno, FileOp::Write)));
    // Forces the pages to disk before the header counts them, so a crash in between leaves the old
    // count with complete pages.
    if (::fsync(dest.Descriptor()) != 0)
      RaiseFile(static_cast<int16_t>(-FileErrorFromErrno(errno, FileOp::Write)));
    // Starting from Dest's own header keeps its other fields; only the page count changes.
    TApfFileHeader header = d.header;
    header.PageCount = static_cast<uint16_t>(total);
    const ApfFileHeaderBytes bytes = ApfFileHeaderToBytes(header);
    Check(dest.Seek(0));
    Check(dest.WriteAll(bytes.data(), bytes.size()));
    if (::fsync(dest.Descriptor()) != 0)
      RaiseFile(static_cast<int16_t>(-FileErrorFromErrno(errno, FileOp::Write)));
  } catch (...) {
    // The header still counts Dest's own pages; nothing behind them belongs to the file.
    if (::ftruncate(dest.Descriptor(), d.end) != 0) {
      // The pages written stay unreferenced behind the last counted page.
    }
    // The caller gets the error that stopped the append, whatever the truncation returned.
    throw;
  }
  // Closing also gives up the lock, so a waiting append can go on; a close error is raised too.
  Check(dest.Close());
}

void JoinFaxFiles(const std::vector<std::string>& Files, const std::string& Dest) {
  if (Files.empty())
    throw EInOutError(ecFileNotFound, ErrorMsg(errFileNotFound));
  // The inputs stay open from check to copy, so the files copied are the ones checked. layouts[i]
  // belongs to inputs[i].
  std::vector<PosixFile> inputs(Files.size());
  std::vector<ApfLayout> layouts;
  unsigned total = 0;
  // Every input is checked before the output is begun, so a bad file raises without starting one.
  for (size_t i = 0; i < Files.size(); ++i) {
    Check(inputs[i].OpenRead(Files[i]));
    if (!inputs[i].IsRegular())
      throw EInOutError(ecAccessDenied, ErrorMsg(errAccessDenied));
    layouts.push_back(CheckApfLayout(inputs[i], Files[i]));
    total += layouts.back().header.PageCount;
  }
  if (total > 0xFFFF)
    throw EFaxError(errNotApfFile, "Too many pages for one APF file: " + Dest);
  SafeWriteFile out;
  Check(out.Begin(Dest));
  TApfFileHeader header = layouts[0].header;
  header.PageCount = static_cast<uint16_t>(total);
  // The first file may keep its pages at another offset, so its value cannot be carried over; here
  // they follow straight behind the header written.
  header.FirstPageOffset = kApfFirstPageOffset;
  const ApfFileHeaderBytes bytes = ApfFileHeaderToBytes(header);
  Check(out.File().WriteAll(bytes.data(), bytes.size()));
  int64_t at = static_cast<int64_t>(bytes.size());
  for (size_t i = 0; i < Files.size(); ++i) {
    CopyRange(inputs[i], layouts[i].firstPage, layouts[i].end, out.File(), at);
    at += layouts[i].end - layouts[i].firstPage;
  }
  Check(out.Commit());
}

} // namespace qv
