#pragma once
// Helpers of the decoder tests: a bit writer for hand-made code streams, APF files written byte
// by byte, and PBM images.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/ApfFile.h"
#include "codec/T4Tables.h"
#include "tests/codec/PbmSupport.h"
#include "tests/support/TempDir.h"

namespace qvdec {

// Packs codes into bytes from bit 0 upward, the stream order of coded fax data.
class BitWriter {
 public:
  void Put(uint32_t code, int bits) {
    for (int i = 0; i < bits; ++i)
      PutBit((code >> i) & 1);
  }
  void PutBit(unsigned bit) {
    if (bitCount_ % 8 == 0)
      bytes_.push_back(0);
    if (bit)
      bytes_.back() |= static_cast<uint8_t>(1u << (bitCount_ % 8));
    ++bitCount_;
  }
  void Zeros(int n) {
    for (int i = 0; i < n; ++i)
      PutBit(0);
  }
  void Eol() { Put(qv::EolCode.Code, qv::EolCode.Bits); }
  // One run in the colour given, make-up code first when needed (runs up to 2623).
  void Run(int run, bool white) {
    const auto& term = white ? qv::WhiteTermCodes : qv::BlackTermCodes;
    const auto& makeup = white ? qv::WhiteMakeupCodes : qv::BlackMakeupCodes;
    if (run >= 64)
      Put(makeup[run / 64 - 1].Code, makeup[run / 64 - 1].Bits);
    Put(term[run % 64].Code, term[run % 64].Bits);
  }
  // A coded line of alternating runs, white first, preceded by an end-of-line code.
  void Line(const std::vector<int>& runs) {
    Eol();
    bool white = true;
    for (int r : runs) {
      Run(r, white);
      white = !white;
    }
  }
  void Rtc() {
    for (int i = 0; i < 6; ++i)
      Eol();
  }
  void AlignByte() {
    while (bitCount_ % 8 != 0)
      PutBit(0);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t BitCount() const { return bitCount_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

struct ApfPage {
  uint16_t flags = 0;
  std::vector<uint8_t> data; // the page's bytes as stored (line records or raw)
  int32_t imageLength = -1;  // -1: data.size()
};

// The end-of-page record: six end-of-line codes, as the converter writes them.
inline const std::vector<uint8_t> kEndOfPage = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00,
                                                0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

// One coded line of alternating runs, white first, padded to a whole byte.
inline std::vector<uint8_t> CodedLine(const std::vector<int>& runs) {
  BitWriter w;
  w.Line(runs);
  w.AlignByte();
  return w.Bytes();
}

// Line-record form of a sequence of coded lines.
inline std::vector<uint8_t> AsLineRecords(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> out;
  for (const auto& r : records) {
    out.push_back(static_cast<uint8_t>(r.size()));
    out.push_back(static_cast<uint8_t>(r.size() >> 8));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

inline std::vector<uint8_t> ApfBytes(const std::vector<ApfPage>& pages, int pageCount = -1) {
  qv::TApfFileHeader header = qv::NewApfFileHeader();
  header.PageCount = static_cast<uint16_t>(pageCount < 0 ? pages.size() : pageCount);
  const auto hb = qv::ApfFileHeaderToBytes(header);
  std::vector<uint8_t> out(hb.begin(), hb.end());
  for (const auto& p : pages) {
    qv::TApfPageHeader ph;
    ph.Flags = p.flags;
    ph.ImageLength = p.imageLength < 0 ? static_cast<int32_t>(p.data.size()) : p.imageLength;
    const auto pb = qv::ApfPageHeaderToBytes(ph);
    out.insert(out.end(), pb.begin(), pb.end());
    out.insert(out.end(), p.data.begin(), p.data.end());
  }
  return out;
}

// A PBM image whose row size is a size_t, as the decoder's line buffers measure it.
struct Pbm : qvtest::PbmImage {
  size_t RowBytes() const { return static_cast<size_t>(PbmImage::RowBytes()); }
  const uint8_t* Row(int y) const { return PbmImage::Row(y); }
};

// The first image of a PBM file.
inline bool ReadPbm(const std::string& name, Pbm& out) {
  std::vector<qvtest::PbmImage> images;
  std::string error;
  if (!qvtest::ReadPbmFile(name, images, error))
    return false;
  static_cast<qvtest::PbmImage&>(out) = std::move(images[0]);
  return true;
}

} // namespace qvdec
