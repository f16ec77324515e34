#pragma once
// APF fax files: a 64-byte file header, then the pages, each a 16-byte page header followed by
// the page's T.4 coded data. All integers are little-endian; there is no padding and no trailer.
// The header structs below are the decoded form; ApfFileHeaderToBytes and friends give the exact
// bytes on disk.
//
// Bit order of the coded data: the first bit of the code stream is bit 0 of the first byte.
// Page data comes either as line records (pfLengthWords: a 16-bit count n, then n bytes, the last
// record being the 12-byte end-of-page sequence) or as one raw stream of ImageLength bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIo.h"

namespace qv {

constexpr size_t kApfFileHeaderSize = 64;
constexpr size_t kApfPageHeaderSize = 16;
constexpr size_t kApfStationIdCapacity = 20;
// No line record is longer than this.
constexpr size_t kApfMaxLineRecord = 4096;
// What every writer stores as the first page's offset.
constexpr int32_t kApfFirstPageOffset = 64;

// "APF10" followed by the byte 0x1A.
constexpr std::array<uint8_t, 6> ApfSignature = {'A', 'P', 'F', '1', '0', 0x1A};

// Page flags.
constexpr uint16_t pfHighRes = 1;     // fine vertical resolution
constexpr uint16_t pfWide = 2;        // scan lines of 2048 pixels instead of 1728
constexpr uint16_t pfLengthWords = 4; // the data is a sequence of line records

// Pixels and unpacked bytes of a scan line.
constexpr int kStandardWidth = 1728;
constexpr int kWideWidth = 2048;
constexpr int kStandardWidthBytes = kStandardWidth / 8;
constexpr int kWideWidthBytes = kWideWidth / 8;

struct TApfFileHeader {
  std::array<uint8_t, 6> Signature{};
  // Packed DOS date and time (platform/DosDate.h), local time.
  uint32_t FileDate = 0;
  // Length-prefixed string of capacity 20: the length byte and the 20 character bytes as stored.
  uint8_t StationIdLength = 0;
  std::array<char, kApfStationIdCapacity> StationId{};
  uint8_t Reserved1 = 0;
  uint16_t PageCount = 0;
  int32_t FirstPageOffset = 0;
  std::array<uint8_t, 26> Reserved2{};
};

struct TApfPageHeader {
  // Data bytes behind this header that belong to the page (length words included).
  int32_t ImageLength = 0;
  uint16_t Flags = 0;
  std::array<uint8_t, 10> Reserved{};
};

using ApfFileHeaderBytes = std::array<uint8_t, kApfFileHeaderSize>;
using ApfPageHeaderBytes = std::array<uint8_t, kApfPageHeaderSize>;

ApfFileHeaderBytes ApfFileHeaderToBytes(const TApfFileHeader& header);
TApfFileHeader ApfFileHeaderFromBytes(const uint8_t* bytes);
ApfPageHeaderBytes ApfPageHeaderToBytes(const TApfPageHeader& header);
TApfPageHeader ApfPageHeaderFromBytes(const uint8_t* bytes);

// A new file header image: zeros, the signature and FirstPageOffset 64.
TApfFileHeader NewApfFileHeader();

bool HasApfSignature(const TApfFileHeader& header);

// Stores id (at most 20 characters) with its own length in the length byte and blanks behind it.
void SetApfStationId(TApfFileHeader& header, std::string_view id);

// The station identifier as the length byte gives it (at most 20 characters).
std::string ApfStationIdText(const TApfFileHeader& header);

// Pixels per scan line of a page with these flags (1728 or 2048).
constexpr int ApfPageWidth(uint16_t flags) {
  return (flags & pfWide) ? kWideWidth : kStandardWidth;
}

// True only when the file opens and its first six bytes are the signature.
bool IsApfFile(const std::string& fileName);

// Reads the 64-byte file header: 0, -8001 when the signature differs, -2 for an empty name, or
// the negated file error of the open or read (a file shorter than 64 bytes fails the read).
int ReadApfHeader(const std::string& fileName, TApfFileHeader& header);

// Leaves the header of page `page` (from 1) in pageHeader: 0, -2 for an empty name, -8001 for a
// foreign file or a page beyond PageCount, or the negated file error of a seek or read. Page 0
// succeeds without reading any page header.
int ReadApfPageHeader(const std::string& fileName, int page, TApfPageHeader& pageHeader);

// For readers that go on to read page data from a file they hold open:

// Reads and checks the file header from the start of file: 0, -8001 or a negated file error.
int ReadApfHeaderFrom(PosixFile& file, TApfFileHeader& header);

// Walks from the stored FirstPageOffset to page `page` (from 1; -8001 when the header does not
// hold that many pages) and leaves the file at the page's first data byte with its header in
// pageHeader.
int SeekApfPage(PosixFile& file, const TApfFileHeader& header, int page,
                TApfPageHeader& pageHeader);

// The positions of the page headers found so far in one state of one file: a reader that goes
// from page to page keeps it, so that page N costs one header read, not N.
struct ApfPageIndex {
  std::string FileName;
  FileVersion Version;
  int32_t FirstPageOffset = 0;
  std::vector<int64_t> HeaderPos; // HeaderPos[i]: where page i + 1's header starts
};

// SeekApfPage through the index: the positions it holds for this file as it is now are used,
// those found on the way are added. An index of another file or state is started afresh.
int SeekApfPage(PosixFile& file, const std::string& fileName, const TApfFileHeader& header,
                int page, TApfPageHeader& pageHeader, ApfPageIndex& index);

} // namespace qv
