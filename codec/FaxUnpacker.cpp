#include "codec/FaxUnpacker.h"

#include "platform/TryAllocate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/ErrorCodes.h"
#include "platform/FileIo.h"
#include "platform/LittleEndian.h"
#include "platform/YieldHook.h"

namespace qv {

namespace {

constexpr uint16_t kWidthFlags = ufDoubleHeight | ufHalfWidth;

// Four output bits for one input byte: each the OR of a pair of input pixels.
struct HalfTable {
  uint8_t nibble[256];
  HalfTable() {
    for (int v = 0; v < 256; ++v) {
      int out = 0;
      for (int k = 0; k < 4; ++k)
        if (v & (0xC0 >> (2 * k)))
          out |= 0x08 >> k;
      nibble[v] = static_cast<uint8_t>(out);
    }
  }
};

const HalfTable& Half() {
  static const HalfTable table;
  return table;
}

int Output(TFaxUnpackerRec* unp, uint16_t flags, int32_t len) {
  if (!unp->OutputLine)
    return 0;
  return unp->OutputLine(unp, flags, unp->LineBuffer.get(), len, unp->CurrPage);
}

// Delivers the first len bytes of the line buffer as one line (len 0: a blank line).
int DeliverLineOf(TFaxUnpackerRec* unp, int32_t len) {
  uint8_t* line = unp->LineBuffer.get();
  if (unp->Invert)
    for (int32_t i = 0; i < len; ++i)
      line[i] = static_cast<uint8_t>(~line[i]);
  if (unp->PageHeader.Flags & pfHighRes)
    return Output(unp, kUnpackLine, len);
  if (unp->Flags & ufDoubleHeight) {
    const int result = Output(unp, kUnpackLine, len);
    if (result < 0)
      return result;
    return Output(unp, kUnpackLine, len);
  }
  if (len != 0) {
    HalveLine(line, len);
    len /= 2;
  }
  return Output(unp, kUnpackLine, len);
}

int DeliverBlankLines(TFaxUnpackerRec* unp, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const int result = DeliverLineOf(unp, 0);
    if (result < 0)
      return result;
  }
  return 0;
}

bool CompressionOn(const TFaxUnpackerRec* unp) {
  return unp->WhiteFrom != 0 && unp->WhiteTo != 0;
}

// A finished line of `bytes` bytes in the line buffer (the decoder resets it afterwards).
int FinishDecodeLine(TFaxUnpackerRec* unp, int32_t bytes) {
  unp->LineBytePos = bytes;
  unp->LineBitPos = 0;
  if (CompressionOn(unp)) {
    const uint8_t* line = unp->LineBuffer.get();
    if (std::all_of(line, line + bytes, [](uint8_t b) { return b == 0; })) {
      ++unp->PendingBlank;
      ++unp->LinesDecoded;
      return 0;
    }
    if (unp->PendingBlank > 0) {
      const int32_t count = unp->WhiteFrom > 0 && unp->PendingBlank >= unp->WhiteFrom
                                ? unp->WhiteTo
                                : unp->PendingBlank;
      const int result = DeliverBlankLines(unp, count);
      if (result < 0)
        return result;
    }
    unp->PendingBlank = 0;
  }
  const int result = DeliverLineOf(unp, bytes);
  if (result < 0)
    return result;
  ++unp->LinesDecoded;
  return 0;
}

// Blank lines still held back at the end of a page.
int FlushBlankLines(TFaxUnpackerRec* unp) {
  int result = 0;
  if (unp->PendingBlank > 0 && unp->WhiteFrom != unp->WhiteTo)
    result = DeliverBlankLines(unp, unp->PendingBlank >= unp->WhiteFrom ? unp->WhiteTo
                                                                        : unp->PendingBlank);
  unp->PendingBlank = 0;
  return result;
}

void ReportStatus(TFaxUnpackerRec* unp, const std::string& fileName, int page) {
  if (!unp->StatusProc)
    return;
  unp->StatusProc(unp, fileName, page, std::min(unp->BytesDone, unp->BytesTotal), unp->BytesTotal);
}

// Connects the decoding engine to the record: finished lines, and the step after every byte
// (abort, yield, status).
class UnpackSink final : public T4DecodeSink {
 public:
  UnpackSink(TFaxUnpackerRec* unp, const std::string& fileName, int page)
      : unp_(unp), fileName_(fileName), page_(page) {
    Refresh();
  }

  int FinishLine(uint8_t*, int32_t bytes) override {
    const int result = FinishDecodeLine(unp_, bytes);
    Refresh();
    return result;
  }

  int ByteStep() override {
    int result = 0;
    if (unp_->Flags & ufAbort) {
      result = T4Decoder::kStopped;
    } else {
      if (yieldHook_ && (unp_->Flags & ufYield) && unp_->LinesDecoded % 16 == 0)
        result = YieldMessage();
      if (result == 0)
        ReportStatus(unp_, fileName_, page_);
    }
    Refresh();
    return result;
  }

 private:
  // The per-byte step does something only with a status procedure, an abort, or a yield due.
  // Without a yield hook a yield does nothing, so a due yield alone needs no step.
  void Refresh() {
    wantByteSteps = unp_->StatusProc != nullptr || (unp_->Flags & ufAbort) ||
                    (yieldHook_ && (unp_->Flags & ufYield) && unp_->LinesDecoded % 16 == 0);
  }

  TFaxUnpackerRec* unp_;
  const std::string& fileName_;
  int page_;
  bool yieldHook_ = HasYieldHook();
};

// The page's bytes in the file, read in blocks of up to 4096 bytes, never past the page.
class PageBlocks {
 public:
  PageBlocks(PosixFile& file, uint8_t* buffer, int64_t unread)
      : file_(file), buffer_(buffer), unread_(unread) {}

  // Up to max bytes at hand, reading the next block when none are left; n = 0 when the page's
  // bytes in the file are used up.
  int Take(size_t max, const uint8_t*& p, size_t& n) {
    n = 0;
    if (pos_ == end_) {
      if (unread_ <= 0)
        return 0;
      size_t got = 0;
      const size_t want = static_cast<size_t>(std::min<int64_t>(unread_, kUnpackReadBytes));
      if (const int rc = file_.ReadUpTo(buffer_, want, got); rc != 0)
        return rc;
      if (got == 0)
        return 0;
      unread_ -= static_cast<int64_t>(got);
      pos_ = 0;
      end_ = got;
    }
    n = std::min(max, end_ - pos_);
    p = buffer_ + pos_;
    pos_ += n;
    return 0;
  }

 private:
  PosixFile& file_;
  uint8_t* buffer_;
  int64_t unread_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

int Finished(int decoded) {
  return decoded == T4Decoder::kStopped ? 0 : decoded;
}

// Where the payloads of line records go: straight into the decoder, or gathered in the pack
// buffer and decoded in large pieces (the decoder gives the same lines however its input is cut,
// and a piece of many records keeps it in its fast loop).
class RecordPayloads {
 public:
  RecordPayloads(T4Decoder& decoder, UnpackSink& sink, uint8_t* pack)
      : decoder_(decoder), sink_(sink), pack_(pack) {}

  // kNeedInput to go on, else the decoder's result.
  int Add(const uint8_t* p, size_t n) {
    if (pack_ == nullptr)
      return decoder_.Decode(p, n, sink_);
    while (n > 0) {
      const size_t k = std::min(n, kUnpackPackBytes - held_);
      std::memcpy(pack_ + held_, p, k);
      held_ += k;
      p += k;
      n -= k;
      if (held_ == kUnpackPackBytes)
        if (const int r = Flush(); r != T4Decoder::kNeedInput)
          return r;
    }
    return T4Decoder::kNeedInput;
  }

  // The end of the records with result rc: what was gathered is decoded first, as it would have
  // been before the records ended; a stop or failure there is the result.
  int End(int rc) {
    if (const int r = Flush(); r != T4Decoder::kNeedInput)
      return Finished(r);
    return rc;
  }

 private:
  int Flush() {
    if (held_ == 0)
      return T4Decoder::kNeedInput;
    const size_t n = std::exchange(held_, 0);
    return decoder_.Decode(pack_, n, sink_);
  }

  T4Decoder& decoder_;
  UnpackSink& sink_;
  uint8_t* pack_;
  size_t held_ = 0;
};

// Line records: a 16-bit count, then that many bytes of the bit stream, none of them beyond the
// page. A record that runs past the end of the file is a read error before any of it is decoded.
int ReadLineRecords(TFaxUnpackerRec* unp, PosixFile& file, RecordPayloads& payloads) {
  int64_t pageLeft = std::max<int32_t>(unp->PageHeader.ImageLength, 0);
  int64_t position = 0, size = 0;
  if (const int rc = file.Tell(position); rc != 0)
    return rc;
  if (const int rc = file.Size(size); rc != 0)
    return rc;
  int64_t fileLeft = std::max<int64_t>(size - position, 0);
  PageBlocks blocks(file, unp->ReadBuffer.get(), std::min(pageLeft, fileLeft));
  for (;;) {
    if (pageLeft < 2)
      return 0;
    if (fileLeft < 2)
      return errReadBeyondEof;
    uint8_t count[2];
    for (size_t have = 0; have < 2;) {
      const uint8_t* p = nullptr;
      size_t n = 0;
      if (const int rc = blocks.Take(2 - have, p, n); rc != 0)
        return rc;
      if (n == 0)
        return errReadBeyondEof;
      std::memcpy(count + have, p, n);
      have += n;
    }
    pageLeft -= 2;
    fileLeft -= 2;
    int64_t left = std::min<int64_t>(GetLe16(count), pageLeft);
    if (left > fileLeft)
      return errReadBeyondEof;
    pageLeft -= left;
    fileLeft -= left;
    unp->BytesDone += static_cast<int32_t>(2 + left);
    while (left > 0) {
      const uint8_t* p = nullptr;
      size_t n = 0;
      if (const int rc = blocks.Take(static_cast<size_t>(left), p, n); rc != 0)
        return rc;
      if (n == 0)
        return errReadBeyondEof;
      left -= static_cast<int64_t>(n);
      if (const int r = payloads.Add(p, n); r != T4Decoder::kNeedInput)
        return Finished(r);
    }
  }
}

int DecodeLineRecords(TFaxUnpackerRec* unp, PosixFile& file, T4Decoder& decoder, UnpackSink& sink) {
  uint8_t* pack = nullptr;
  // BytesDone is counted as records are read; a status procedure must see it keep step.
  if (unp->StatusProc == nullptr) {
    if (!unp->PackBuffer)
      unp->PackBuffer = TryMakeBuffer(kUnpackPackBytes); // none: decode record by record
    pack = unp->PackBuffer.get();
  }
  RecordPayloads payloads(decoder, sink, pack);
  const int rc = ReadLineRecords(unp, file, payloads);
  return payloads.End(rc);
}

// The raw stream: blocks of up to 4096 bytes, never past the page's own data; a page whose data
// ends early in the file is not an APF page.
int DecodeRawStream(TFaxUnpackerRec* unp, PosixFile& file, T4Decoder& decoder, UnpackSink& sink) {
  int64_t remaining = std::max<int32_t>(unp->PageHeader.ImageLength, 0);
  uint8_t* buffer = unp->ReadBuffer.get();
  while (remaining > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kUnpackReadBytes));
    size_t got = 0;
    if (const int rc = file.ReadUpTo(buffer, want, got); rc != 0)
      return rc;
    if (got == 0)
      return errNotApfFile;
    remaining -= static_cast<int64_t>(got);
    unp->BytesDone += static_cast<int32_t>(got);
    if (const int r = decoder.Decode(buffer, got, sink); r != T4Decoder::kNeedInput)
      return Finished(r);
  }
  return 0;
}

// Reads and decodes the page's bytes; the file stands at the page's first data byte.
int DecodePageData(TFaxUnpackerRec* unp, PosixFile& file, T4Decoder& decoder, UnpackSink& sink) {
  if (unp->PageHeader.Flags & pfLengthWords)
    return DecodeLineRecords(unp, file, decoder, sink);
  return DecodeRawStream(unp, file, decoder, sink);
}

} // namespace

void HalveLine(uint8_t* line, int32_t len) {
  const HalfTable& half = Half();
  const int32_t out = len / 2;
  for (int32_t j = 0; j < out; ++j)
    line[j] = static_cast<uint8_t>((half.nibble[line[2 * j]] << 4) | half.nibble[line[2 * j + 1]]);
}

int NewUnpacker(TFaxUnpackerRec*& unp, void* owner, TUnpackOutputLineProc outputLine) {
  std::unique_ptr<TFaxUnpackerRec> rec;
  try {
    rec = std::make_unique<TFaxUnpackerRec>();
    rec->LineBuffer = std::make_unique<uint8_t[]>(kUnpackLineBytes);
    rec->BlankLine = std::make_unique<uint8_t[]>(kUnpackLineBytes);
    rec->ReadBuffer = std::make_unique<uint8_t[]>(kUnpackReadBytes);
    rec->WhiteTree = std::make_unique<TDecodeTree>();
    rec->BlackTree = std::make_unique<TDecodeTree>();
    rec->PageIndex = std::make_shared<ApfPageIndex>();
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  rec->Owner = owner;
  rec->Flags = kDefaultUnpackerFlags;
  BuildDecodeTrees(*rec->WhiteTree, *rec->BlackTree);
  rec->OutputLine = outputLine;
  unp = rec.release(); // the caller owns it until DisposeUnpacker
  return 0;
}

void DisposeUnpacker(TFaxUnpackerRec*& unp) {
  std::unique_ptr<TFaxUnpackerRec> owned(unp);
  unp = nullptr;
}

void SetUnpackerFlags(TFaxUnpackerRec* unp, uint16_t bits) {
  if ((bits & kWidthFlags) == kWidthFlags)
    return;
  if (((unp->Flags | bits) & kWidthFlags) == kWidthFlags)
    unp->Flags &= ~kWidthFlags;
  unp->Flags |= bits;
}

void ClearUnpackerFlags(TFaxUnpackerRec* unp, uint16_t bits) {
  unp->Flags = static_cast<uint16_t>(unp->Flags & ~bits);
}

void SetUnpackerStatusProc(TFaxUnpackerRec* unp, TUnpackStatusProc proc) {
  unp->StatusProc = proc;
}

int SetUnpackerScaling(TFaxUnpackerRec* unp, int32_t horizMult, int32_t horizDiv, int32_t vertMult,
                       int32_t vertDiv) {
  if (horizDiv == 0 || vertDiv == 0)
    return errBadArgument;
  unp->HorizMult = horizMult;
  unp->HorizDiv = horizDiv;
  unp->VertMult = vertMult;
  unp->VertDiv = vertDiv;
  return 0;
}

int SetWhitespaceCompression(TFaxUnpackerRec* unp, int32_t from, int32_t to) {
  if (from < to || (from == 0 && to != 0))
    return errBadArgument;
  unp->WhiteFrom = from;
  unp->WhiteTo = to;
  return 0;
}

int DeliverLine(TFaxUnpackerRec* unp, uint16_t flags) {
  if (flags != kUnpackLine)
    return Output(unp, flags, unp->LineBytePos);
  return DeliverLineOf(unp, unp->LineBytePos);
}

int ReadUnpackerPageHeader(TFaxUnpackerRec* unp, const std::string& fileName, int page,
                           TApfPageHeader& pageHeader) {
  if (fileName.empty())
    return errFileNotFound;
  PosixFile file;
  if (const int rc = file.OpenRead(fileName); rc != 0)
    return rc;
  TApfFileHeader header;
  if (const int rc = ReadApfHeaderFrom(file, header); rc != 0)
    return rc;
  TApfPageHeader found = pageHeader;
  if (!unp->PageIndex)
    unp->PageIndex = std::make_shared<ApfPageIndex>();
  if (const int rc = SeekApfPage(file, fileName, header, page, found, *unp->PageIndex); rc != 0)
    return rc;
  pageHeader = found;
  return 0;
}

int DecodePage(TFaxUnpackerRec* unp, const std::string& fileName, int page) {
  if (fileName.empty())
    return errFileNotFound;
  // Page 0 would take the first page header for image data.
  if (page < 1)
    return errNotApfFile;
  PosixFile file;
  if (const int rc = file.OpenRead(fileName); rc != 0)
    return rc;
  if (const int rc = ReadApfHeaderFrom(file, unp->FileHeader); rc != 0)
    return rc;
  if (!unp->PageIndex)
    unp->PageIndex = std::make_shared<ApfPageIndex>();
  if (const int rc =
          SeekApfPage(file, fileName, unp->FileHeader, page, unp->PageHeader, *unp->PageIndex);
      rc != 0)
    return rc;

  unp->PendingBlank = 0;
  unp->LinesDecoded = 0;
  unp->LineBytePos = 0;
  unp->LineBitPos = 0;
  T4Decoder decoder(*unp->WhiteTree, *unp->BlackTree, unp->LineBuffer.get(), &unp->BadCodes);
  decoder.StartPage();
  UnpackSink sink(unp, fileName, page);

  int result = DecodePageData(unp, file, decoder, sink);
  unp->LineBytePos = decoder.LineBytePos();
  unp->LineBitPos = decoder.LineBitPos();
  if (result == 0)
    result = FlushBlankLines(unp);
  ReportStatus(unp, fileName, page);
  return result;
}

} // namespace qv
