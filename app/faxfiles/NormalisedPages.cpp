#include "app/faxfiles/NormalisedPages.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/faxfiles/FaxNormalise.h"
#include "codec/ApfFile.h"
#include "codec/FaxConverter.h"
#include "codec/FaxUnpacker.h"
#include "platform/ErrorCodes.h"
#include "platform/QvException.h"

namespace qv {

namespace {

constexpr int kNormalRowBytes = kNormalPageWidth / 8;
constexpr size_t kRowBytes = kStandardWidthBytes;

// Decodes pages onto the white page. The unpacker runs without a status procedure, so it decodes
// the line records in large pieces, and without yields: it runs off the thread of the user
// interface.
class PageDecoder {
 public:
  explicit PageDecoder(const std::string& src) : src_(src) {
    CheckQvError(NewUnpacker(unpacker_, this, &PageDecoder::TakeLine));
    unpacker_->PageIndex = std::make_shared<ApfPageIndex>();
    ClearUnpackerFlags(unpacker_, ufYield);
  }
  ~PageDecoder() { DisposeUnpacker(unpacker_); }
  PageDecoder(const PageDecoder&) = delete;
  PageDecoder& operator=(const PageDecoder&) = delete;

  // Page n of the source into lines; raises. Every row is written whole (the decoded line cut
  // at the normalised width, then white), so a buffer of an earlier page needs no clearing.
  void Decode(int n, std::vector<uint8_t>& lines, int32_t& rows) {
    const size_t white = static_cast<size_t>(kNormalPageHeight) * kRowBytes;
    if (lines.size() < white)
      lines.resize(white);
    lines_ = &lines;
    decoded_ = 0;
    unpacker_->CurrPage = n;
    TApfPageHeader header;
    CheckQvError(ReadUnpackerPageHeader(unpacker_, src_, n, header));
    unpacker_->PageHeader = header;
    unpacker_->BytesTotal = header.ImageLength;
    unpacker_->BytesDone = 0;
    CheckQvError(DecodePage(unpacker_, src_, n));
    rows = std::max(kNormalPageHeight, decoded_);
    const size_t end = static_cast<size_t>(decoded_) * kRowBytes;
    std::memset(lines.data() + end, 0, static_cast<size_t>(rows) * kRowBytes - end);
    lines[kNormalRowBytes - 1] |= 0x01; // black at column kNormalPageWidth - 1
    lines[static_cast<size_t>(rows - 1) * kRowBytes + kNormalRowBytes - 1] |= 0x01;
  }

 private:
  static int TakeLine(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len, int32_t) {
    if (flags != kUnpackLine)
      return 0;
    auto* self = static_cast<PageDecoder*>(unp->Owner);
    std::vector<uint8_t>& lines = *self->lines_;
    const size_t at = static_cast<size_t>(self->decoded_++) * kRowBytes;
    if (at + kRowBytes > lines.size())
      lines.resize(lines.size() * 2); // a page taller than the white one
    const size_t n = static_cast<size_t>(std::clamp(len, 0, kNormalRowBytes));
    std::memcpy(lines.data() + at, data, n);
    std::memset(lines.data() + at + n, 0, kRowBytes - n);
    return 0;
  }

  std::string src_;
  TFaxUnpackerRec* unpacker_ = nullptr;
  std::vector<uint8_t>* lines_ = nullptr;
  int32_t decoded_ = 0; // rows filled by the decoder
};

// Codes raster lines as the converter does for a page 1728 pixels wide with no margin.
class LineCoder {
 public:
  LineCoder() {
    CheckQvError(NewConverter(conv_, nullptr, nullptr, nullptr, nullptr, ""));
    SetConverterMargins(conv_, 0, 0);
  }
  ~LineCoder() { DisposeConverter(conv_); }
  LineCoder(const LineCoder&) = delete;
  LineCoder& operator=(const LineCoder&) = delete;

  // The rows of pixels coded into bytes, each line's end in ends.
  void Code(const uint8_t* pixels, int32_t rows, std::vector<uint8_t>& bytes,
            std::vector<uint32_t>& ends) {
    bytes.clear();
    ends.clear();
    for (int32_t y = 0; y < rows; ++y) {
      EncodeRasterLine(conv_, pixels + static_cast<size_t>(y) * kRowBytes);
      const uint8_t* coded = conv_->EncodedLine.get();
      bytes.insert(bytes.end(), coded, coded + conv_->ByteOfs);
      ends.push_back(static_cast<uint32_t>(bytes.size()));
    }
  }

 private:
  TFaxConverterRec* conv_ = nullptr;
};

// How many pages are made at once: the caller only writes, so every core but one or two helps.
size_t MakerCount() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4);
}

} // namespace

NormalisedPages::NormalisedPages(const std::string& src, int first, int last)
    : src_(src), count_(last - first + 1), slots_(2 * MakerCount()) {
  if (count_ <= 0)
    CheckQvError(errBadArgument);
  try {
    const int makers = static_cast<int>(MakerCount());
    for (int k = 0; k < makers; ++k)
      makers_.emplace_back([this, first] { MakePages(first); });
    Take();
  } catch (...) {
    Stop();
    throw;
  }
}

// A maker's work: the next page no other maker has taken, as soon as its slot is free again.
// Taking pages as they come keeps every maker busy however much the pages' work differs.
void NormalisedPages::MakePages(int first) {
  const int ahead = static_cast<int>(slots_.size());
  std::unique_ptr<PageDecoder> decoder;
  std::unique_ptr<LineCoder> coder;
  std::exception_ptr failed;
  try {
    decoder = std::make_unique<PageDecoder>(src_);
    coder = std::make_unique<LineCoder>();
  } catch (...) {
    failed = std::current_exception();
  }
  for (;;) {
    int i = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ - released_ < ahead; });
      if (stop_ || next_ >= count_)
        return;
      i = next_++;
    }
    Page& page = Slot(i);
    page.error = failed;
    if (!failed) {
      try {
        int32_t rows = 0;
        decoder->Decode(first + i, page.pixels, rows);
        coder->Code(page.pixels.data(), rows, page.bytes, page.ends);
      } catch (...) {
        page.error = std::current_exception();
      }
    }
    {
      const std::lock_guard lock(mutex_);
      page.ready = i;
    }
    changed_.notify_all();
    if (page.error)
      return; // the caller stops at that page
  }
}

NormalisedPages::~NormalisedPages() {
  Stop();
}

void NormalisedPages::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : makers_)
    if (t.joinable())
      t.join();
}

int32_t NormalisedPages::LineCount() const {
  return static_cast<int32_t>(Current().ends.size());
}

uint8_t* NormalisedPages::Line(int32_t y, int& len) {
  Page& page = Slot(current_);
  const uint32_t from = y > 0 ? page.ends[static_cast<size_t>(y - 1)] : 0;
  len = static_cast<int>(page.ends[static_cast<size_t>(y)] - from);
  return page.bytes.data() + from;
}

bool NormalisedPages::Next() {
  if (current_ + 1 >= count_)
    return false;
  {
    const std::lock_guard lock(mutex_);
    released_ = current_ + 1;
  }
  changed_.notify_all();
  ++current_;
  Take();
  return true;
}

// Waits for the current page and raises its error.
void NormalisedPages::Take() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return Slot(current_).ready == current_; });
  }
  if (const std::exception_ptr error = Slot(current_).error)
    std::rethrow_exception(error);
}

} // namespace qv
