#include "app/faxfiles/FaxNormalise.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/faxfiles/FaxFileAppend.h"
#include "app/settings/FileCopy.h"
#include "codec/ApfFile.h"
#include "codec/FaxConverterComponent.h"
#include "codec/FaxConverterRec.h"
#include "codec/FaxUnpacker.h"
#include "platform/FileIo.h"
#include "platform/QvException.h"

namespace qv {

namespace {

constexpr int kNormalRowBytes = kNormalPageWidth / 8;

// The converter's reader of normalised pages: each page of the source is decoded (standard
// resolution lines doubled) onto a white page of kNormalPageWidth x kNormalPageHeight, taller
// pages keeping their height, with the marks at the right edge of its first and last line, and
// handed over as raster lines (1 = black) one by one. The unpacker core runs without a status
// procedure, so it decodes the line records in large pieces. A page that cannot be decoded ends
// the conversion with its error.
class NormalisedPageReader {
 public:
  NormalisedPageReader(const std::string& src, int first, int last)
      : src_(src), page_(first), last_(last) {
    CheckQvError(NewUnpacker(unpacker_, this, &NormalisedPageReader::TakeLine));
    unpacker_->PageIndex = std::make_shared<ApfPageIndex>();
    Load();
  }
  ~NormalisedPageReader() { DisposeUnpacker(unpacker_); }
  NormalisedPageReader(const NormalisedPageReader&) = delete;
  NormalisedPageReader& operator=(const NormalisedPageReader&) = delete;

  void ReadLine(uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
    morePages = false;
    endOfPage = row_ == rows_;
    if (endOfPage) {
      morePages = page_ < last_;
      if (morePages) {
        ++page_;
        Load();
      }
      return;
    }
    std::memcpy(data, Row(row_), kStandardWidthBytes);
    len = kStandardWidthBytes;
    ++row_;
  }

 private:
  uint8_t* Row(int32_t y) { return lines_.data() + static_cast<size_t>(y) * kStandardWidthBytes; }

  void Load() {
    // The white page, filled from the top as the lines come.
    lines_.assign(static_cast<size_t>(kNormalPageHeight) * kStandardWidthBytes, 0);
    decoded_ = 0;
    unpacker_->CurrPage = page_;
    TApfPageHeader header;
    CheckQvError(ReadUnpackerPageHeader(unpacker_, src_, page_, header));
    unpacker_->PageHeader = header;
    unpacker_->BytesTotal = header.ImageLength;
    unpacker_->BytesDone = 0;
    CheckQvError(DecodePage(unpacker_, src_, page_));
    rows_ = std::max(kNormalPageHeight, decoded_);
    Row(0)[kNormalRowBytes - 1] |= 0x01; // black at column kNormalPageWidth - 1
    Row(rows_ - 1)[kNormalRowBytes - 1] |= 0x01;
    row_ = 0;
  }

  // The unpacker's output: each decoded line cut at the normalised width and padded white.
  static int TakeLine(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len, int32_t) {
    if (flags != kUnpackLine)
      return 0;
    auto* self = static_cast<NormalisedPageReader*>(unp->Owner);
    if (static_cast<size_t>(self->decoded_ + 1) * kStandardWidthBytes > self->lines_.size())
      self->lines_.resize(self->lines_.size() * 2, 0); // a page taller than the white one
    uint8_t* row = self->Row(self->decoded_++);
    std::memcpy(row, data, static_cast<size_t>(std::clamp(len, 0, kNormalRowBytes)));
    return 0;
  }

  std::string src_;
  int page_;
  int last_;
  TFaxUnpackerRec* unpacker_ = nullptr;
  std::vector<uint8_t> lines_; // the page's rows, kStandardWidthBytes each
  int32_t decoded_ = 0;        // rows filled by the decoder
  int32_t rows_ = 0;
  int32_t row_ = 0;
};

// Codes pages first..last of Src, normalised, as one new APF file Out (written whole or not at
// all). Errors are raised.
void ConvertNormalisedPages(const std::string& Src, int first, int last, const std::string& Out) {
  NormalisedPageReader reader(Src, first, last);
  TQvFaxConverter converter;
  converter.SetInputDocumentType(idUser);
  converter.SetOptions(coYield);
  converter.SetResolution(frHigh);
  converter.SetLeftMargin(0);
  converter.SetDocumentFile(Out + ".pages");
  converter.SetOutFileName(Out);
  converter.OnReadUserLine = [&reader](TQvCustomFaxConverter*, uint8_t* data, int& len,
                                       bool& endOfPage, bool& morePages) {
    reader.ReadLine(data, len, endOfPage, morePages);
  };
  converter.ConvertToApf();
}

// The page count of Src; raises when it is no APF file.
int PageCountOf(const std::string& Src) {
  TApfFileHeader header;
  CheckQvError(ReadApfHeader(Src, header));
  return header.PageCount;
}

} // namespace

bool RerenderFaxPages(const std::string& Src, const std::string& Dir,
                      std::vector<std::string>& List) {
  const int count = PageCountOf(Src);
  if (count <= 0)
    return false;
  bool result = true;
  for (int n = 1; n <= count; ++n) {
    const std::string name = Dir + "TEMP" + std::to_string(n) + ".apf";
    try {
      ConvertNormalisedPages(Src, n, n, name);
      List.push_back(name);
    } catch (...) {
      result = false;
    }
  }
  return result;
}

bool CombineFaxFiles(const std::vector<std::string>& List, const std::string& Dest) {
  if (List.empty() || !CopyFileTo(List[0], Dest))
    return false;
  try {
    for (size_t i = 1; i < List.size(); ++i) {
      std::error_code ec;
      if (std::filesystem::exists(List[i], ec))
        AppendFaxFile(Dest, List[i]);
    }
  } catch (...) {
    RemoveFile(Dest);
    return false;
  }
  return true;
}

bool NormaliseFaxFile(const std::string& Src, const std::string& Dest) {
  std::error_code ec;
  if (!std::filesystem::exists(Src, ec))
    return true;
  // One conversion codes every page straight into Dest, which the converter replaces whole or
  // not at all.
  try {
    const int count = PageCountOf(Src);
    if (count <= 0)
      return false;
    ConvertNormalisedPages(Src, 1, count, Dest);
  } catch (...) {
    return false;
  }
  return true;
}

} // namespace qv
