/*
 * Translates APF file and page headers between structs and their exact disk bytes, and finds a
 * page by hopping from header to header. The format keeps no table of pages, so a page is reached
 * by starting at FirstPageOffset and adding the header size and ImageLength of each page in front
 * of it. SeekApfPage does this on a file the caller holds open, either from the first page each
 * time or through an ApfPageIndex that keeps positions between calls. The readers that take just a
 * file name open the file for a single lookup.
 */
#include "codec/ApfFile.h"

#include <algorithm>
#include <cstring>

#include "platform/ErrorCodes.h"
#include "platform/LittleEndian.h"

namespace qv {

// Offsets inside the file header.
namespace {
// Each field starts where the one before it ends: the identifier's 21 bytes from 10 end at 31, and
// the 26 reserved bytes from 38 end at 64, the full header size.
constexpr size_t kOfsSignature = 0;
constexpr size_t kOfsFileDate = 6;
constexpr size_t kOfsStationId = 10; // length byte, then 20 character bytes
constexpr size_t kOfsReserved1 = 31;
constexpr size_t kOfsPageCount = 32;
constexpr size_t kOfsFirstPage = 34;
constexpr size_t kOfsReserved2 = 38;

// Offsets inside the page header.
constexpr size_t kOfsImageLength = 0;
constexpr size_t kOfsFlags = 4;
constexpr size_t kOfsPageReserved = 6;
} // namespace

// The length byte and the reserved bytes go out as they are, so a header decoded by
// ApfFileHeaderFromBytes and encoded again gives the same 64 bytes.
ApfFileHeaderBytes ApfFileHeaderToBytes(const TApfFileHeader& h) {
  ApfFileHeaderBytes b{};
  std::copy(h.Signature.begin(), h.Signature.end(), b.begin() + kOfsSignature);
  PutLe32(&b[kOfsFileDate], h.FileDate);
  b[kOfsStationId] = h.StationIdLength;
  std::memcpy(&b[kOfsStationId + 1], h.StationId.data(), h.StationId.size());
  b[kOfsReserved1] = h.Reserved1;
  PutLe16(&b[kOfsPageCount], h.PageCount);
  PutLeI32(&b[kOfsFirstPage], h.FirstPageOffset);
  std::copy(h.Reserved2.begin(), h.Reserved2.end(), b.begin() + kOfsReserved2);
  return b;
}

// The caller must supply 64 readable bytes. Nothing is validated here: the signature is left to
// HasApfSignature and the length byte to ApfStationIdText.
TApfFileHeader ApfFileHeaderFromBytes(const uint8_t* b) {
  TApfFileHeader h;
  std::copy(b + kOfsSignature, b + kOfsSignature + h.Signature.size(), h.Signature.begin());
  h.FileDate = GetLe32(b + kOfsFileDate);
  h.StationIdLength = b[kOfsStationId];
  std::memcpy(h.StationId.data(), b + kOfsStationId + 1, h.StationId.size());
  h.Reserved1 = b[kOfsReserved1];
  h.PageCount = GetLe16(b + kOfsPageCount);
  h.FirstPageOffset = GetLeI32(b + kOfsFirstPage);
  std::copy(b + kOfsReserved2, b + kOfsReserved2 + h.Reserved2.size(), h.Reserved2.begin());
  return h;
}

ApfPageHeaderBytes ApfPageHeaderToBytes(const TApfPageHeader& h) {
  ApfPageHeaderBytes b{};
  PutLeI32(&b[kOfsImageLength], h.ImageLength);
  PutLe16(&b[kOfsFlags], h.Flags);
  std::copy(h.Reserved.begin(), h.Reserved.end(), b.begin() + kOfsPageReserved);
  return b;
}

// Needs 16 readable bytes.
TApfPageHeader ApfPageHeaderFromBytes(const uint8_t* b) {
  TApfPageHeader h;
  h.ImageLength = GetLeI32(b + kOfsImageLength);
  h.Flags = GetLe16(b + kOfsFlags);
  std::copy(b + kOfsPageReserved, b + kOfsPageReserved + h.Reserved.size(), h.Reserved.begin());
  return h;
}

TApfFileHeader NewApfFileHeader() {
  TApfFileHeader h;
  h.Signature = ApfSignature;
  h.FirstPageOffset = kApfFirstPageOffset;
  return h;
}

bool HasApfSignature(const TApfFileHeader& header) {
  return header.Signature == ApfSignature;
}

void SetApfStationId(TApfFileHeader& header, std::string_view id) {
  const size_t n = std::min(id.size(), kApfStationIdCapacity);
  // Blanks go in first, so a shorter identifier leaves no characters of an older one behind: "AB"
  // gives length 2 and 18 blanks.
  header.StationId.fill(' ');
  std::copy(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(n), header.StationId.begin());
  header.StationIdLength = static_cast<uint8_t>(n);
}

std::string ApfStationIdText(const TApfFileHeader& header) {
  // The length byte is whatever the file held; a value of 200 is cut to 20, which keeps the read
  // inside StationId.
  const size_t n = std::min<size_t>(header.StationIdLength, kApfStationIdCapacity);
  return std::string(header.StationId.data(), n);
}

bool IsApfFile(const std::string& fileName) {
  PosixFile file;
  if (fileName.empty() || file.OpenRead(fileName) != 0)
    return false;
  // Six bytes are enough here, so a truncated file can pass this test and still fail in
  // ReadApfHeader, which wants all 64.
  std::array<uint8_t, 6> sig{};
  return file.ReadExact(sig.data(), sig.size()) == 0 && sig == ApfSignature;
}

int ReadApfHeaderFrom(PosixFile& file, TApfFileHeader& header) {
  ApfFileHeaderBytes bytes{};
  if (const int rc = file.Seek(0); rc != 0)
    return rc;
  if (const int rc = file.ReadExact(bytes.data(), bytes.size()); rc != 0)
    return rc;
  // The header is overwritten before the signature test, so it holds the foreign bytes when
  // errNotApfFile is returned; after a seek or read error it keeps its old value.
  header = ApfFileHeaderFromBytes(bytes.data());
  return HasApfSignature(header) ? 0 : errNotApfFile;
}

namespace {

// Reads the headers of pages first + 1 .. page, the first of them at position, each following
// the data of the one before, and leaves the last in pageHeader. The positions of headers read
// in full are added to known (when given) where it ends.
int WalkPageHeaders(PosixFile& file, int64_t position, size_t first, int page,
                    TApfPageHeader& pageHeader, std::vector<int64_t>* known) {
  for (size_t i = first; i < static_cast<size_t>(page); ++i) {
    ApfPageHeaderBytes bytes{};
    if (const int rc = file.Seek(position); rc != 0)
      return rc;
    if (const int rc = file.ReadExact(bytes.data(), bytes.size()); rc != 0)
      return rc;
    // A walk that resumes at a known header reads it again; this test keeps its position from
    // being entered twice.
    if (known != nullptr && i == known->size())
      known->push_back(position);
    pageHeader = ApfPageHeaderFromBytes(bytes.data());
    // With a header at 64 and an ImageLength of 100, the next header starts at 64 + 16 + 100 =
    // 180.
    position += static_cast<int64_t>(kApfPageHeaderSize) + pageHeader.ImageLength;
  }
  return 0;
}

} // namespace

int SeekApfPage(PosixFile& file, const TApfFileHeader& header, int page,
                TApfPageHeader& pageHeader) {
  if (page < 0 || header.PageCount < page)
    return errNotApfFile;
  return WalkPageHeaders(file, header.FirstPageOffset, 0, page, pageHeader, nullptr);
}

int SeekApfPage(PosixFile& file, const std::string& fileName, const TApfFileHeader& header,
                int page, TApfPageHeader& pageHeader, ApfPageIndex& index) {
  if (page < 0 || header.PageCount < page)
    return errNotApfFile;
  if (page == 0)
    return 0;
  FileVersion version;
  if (const int rc = file.Version(version); rc != 0)
    return rc;
  // Positions hold for one file in one state, so a different name, version or first page offset
  // discards them all.
  if (index.FileName != fileName || !(index.Version == version) ||
      index.FirstPageOffset != header.FirstPageOffset) {
    index.FileName = fileName;
    index.Version = version;
    index.FirstPageOffset = header.FirstPageOffset;
    index.HeaderPos.clear();
  }
  // On from the last header known at or in front of the page.
  const size_t known = std::min(index.HeaderPos.size(), static_cast<size_t>(page));
  if (known == 0)
    return WalkPageHeaders(file, header.FirstPageOffset, 0, page, pageHeader, &index.HeaderPos);
  // The last known header is read again because its length leads to the next one and its contents
  // may be the result. With three positions held, page 5 starts at HeaderPos[2], reads headers 3
  // to 5 and adds the last two; page 2 costs one read.
  return WalkPageHeaders(file, index.HeaderPos[known - 1], known - 1, page, pageHeader,
                         &index.HeaderPos);
}

int ReadApfHeader(const std::string& fileName, TApfFileHeader& header) {
  if (fileName.empty())
    return errFileNotFound;
  PosixFile file;
  if (const int rc = file.OpenRead(fileName); rc != 0)
    return rc;
  ApfFileHeaderBytes bytes{};
  if (const int rc = file.ReadExact(bytes.data(), bytes.size()); rc != 0)
    return rc;
  header = ApfFileHeaderFromBytes(bytes.data());
  return HasApfSignature(header) ? 0 : errNotApfFile;
}

int ReadApfPageHeader(const std::string& fileName, int page, TApfPageHeader& pageHeader) {
  if (fileName.empty())
    return errFileNotFound;
  PosixFile file;
  if (const int rc = file.OpenRead(fileName); rc != 0)
    return rc;
  TApfFileHeader header;
  if (const int rc = ReadApfHeaderFrom(file, header); rc != 0)
    return rc;
  // Working on a copy leaves the caller's pageHeader unchanged on failure, and also for page 0,
  // where no header is read.
  TApfPageHeader found = pageHeader;
  if (const int rc = SeekApfPage(file, header, page, found); rc != 0)
    return rc;
  pageHeader = found;
  return 0;
}

} // namespace qv
