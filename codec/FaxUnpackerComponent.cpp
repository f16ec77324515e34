/*
 * Runs each operation on a core built from the stored properties. PrepareUnpacker replaces the
 * previous core, and the core's two callbacks find the component again through Owner and pass on
 * to the virtual Do methods, which raise the events. CheckQvError turns the core's result codes
 * into exceptions, while an exception from a line handler travels the other way as a code. Option
 * changes reach the current core and those whose page decodes are still under way.
 */
#include "codec/FaxUnpackerComponent.h"

#include <filesystem>
#include <utility>

#include "codec/PageBitmap.h"
#include "platform/QvException.h"

namespace qv {

namespace {

int32_t OneForZero(uint32_t v) {
  return v == 0 ? 1 : static_cast<int32_t>(v);
}

// Lists a core as under way for the life of one operation.
class RunningCore {
 public:
  // The destructor removes the last entry without looking at it, so these objects must end in
  // reverse order of creation. As locals of nested calls they do.
  RunningCore(std::vector<TFaxUnpackerRec*>& running, TFaxUnpackerRec* core) : running_(running) {
    running_.push_back(core);
  }
  ~RunningCore() { running_.pop_back(); }
  RunningCore(const RunningCore&) = delete;
  RunningCore& operator=(const RunningCore&) = delete;

 private:
  std::vector<TFaxUnpackerRec*>& running_;
};

void ApplyOptions(TFaxUnpackerRec* unp, TUnpackerOptionsSet options) {
  if (options.Contains(uoYield))
    SetUnpackerFlags(unp, ufYield);
  else
    ClearUnpackerFlags(unp, ufYield);
  // Removing uoAbort does not take back an abort already requested.
  if (options.Contains(uoAbort))
    SetUnpackerFlags(unp, ufAbort);
}

} // namespace

TQvCustomFaxUnpacker::TQvCustomFaxUnpacker() = default;

TQvCustomFaxUnpacker::~TQvCustomFaxUnpacker() {
  ReleaseUnpacker();
}

// The properties are copied into the core here, so later changes to scaling, compression or auto
// scale mode count from the next operation on. Only SetOptions reaches a core that already exists.
void TQvCustomFaxUnpacker::PrepareUnpacker() {
  if (unpacker_)
    ReleaseUnpacker();
  TFaxUnpackerRec* raw = nullptr;
  CheckQvError(NewUnpacker(raw, this, UnpOutputLineCallback));
  unpacker_.reset(raw, [](TFaxUnpackerRec* p) { DisposeUnpacker(p); });
  TFaxUnpackerRec* unp = unpacker_.get();
  // Shared with the cores built before, so header positions they found stay usable.
  unp->PageIndex = pageIndex_;
  SetUnpackerStatusProc(unp, UnpStatusCallback);

  // A new core starts with yielding and double height set. Without this clearing, asNone would
  // still double the lines and asHalfWidth would ask for both scalings at once. An abort left in
  // the options is not passed on, so it does not stop the next operation.
  ClearUnpackerFlags(unp, 0xFFFF);
  if (options_.Contains(uoYield))
    SetUnpackerFlags(unp, ufYield);
  if (autoScaleMode_ == asDoubleHeight)
    SetUnpackerFlags(unp, ufDoubleHeight);
  if (autoScaleMode_ == asHalfWidth)
    SetUnpackerFlags(unp, ufHalfWidth);

  // A range such as from 2 to 5 is refused with -1002 and raised here, before any page is read.
  if (whitespaceCompression_)
    CheckQvError(qv::SetWhitespaceCompression(unp, static_cast<int32_t>(whitespaceFrom_),
                                              static_cast<int32_t>(whitespaceTo_)));
  if (scaling_)
    CheckQvError(SetUnpackerScaling(unp, OneForZero(horizMult_), OneForZero(horizDiv_),
                                    OneForZero(vertMult_), OneForZero(vertDiv_)));
}

void TQvCustomFaxUnpacker::ReleaseUnpacker() {
  unpacker_.reset();
}

const std::string& TQvCustomFaxUnpacker::InFileNameZ() {
  inFileNameZ_ = inFileName_;
  return inFileNameZ_;
}

// The header is read without the core, yet building one first means that unusable compression
// settings raise an exception here too.
int TQvCustomFaxUnpacker::ReadPageCount() {
  PrepareUnpacker();
  TApfFileHeader header;
  CheckQvError(ReadApfHeader(InFileNameZ(), header));
  return header.PageCount;
}

bool TQvCustomFaxUnpacker::IsFirstPageHighRes() {
  PrepareUnpacker();
  TApfPageHeader header;
  CheckQvError(ReadApfPageHeader(InFileNameZ(), 1, header));
  return (header.Flags & pfHighRes) != 0;
}

bool TQvCustomFaxUnpacker::IsFirstPageWide() {
  PrepareUnpacker();
  TApfPageHeader header;
  CheckQvError(ReadApfPageHeader(InFileNameZ(), 1, header));
  return (header.Flags & pfWide) != 0;
}

MonoBitmap TQvCustomFaxUnpacker::PageToBitmap(int page) {
  PrepareUnpacker();
  // A handler may start another operation that replaces unpacker_, so this copy keeps the core
  // alive until the decode returns. It is declared before the list entry and so outlives it.
  const std::shared_ptr<TFaxUnpackerRec> core = unpacker_;
  const RunningCore running(running_, core.get());
  // A nested operation would overwrite the shared name member, so the decode gets its own copy.
  const std::string name = InFileNameZ();
  TUnpackedPage result;
  // The bitmap code installs its own output procedure for this call, so the lines do not reach
  // OnOutputLine. The status procedure stays in place.
  CheckQvError(DecodePageToBitmap(core.get(), name, page, true, result));
  if (!result.Bitmap)
    return MonoBitmap();
  return std::move(*result.Bitmap);
}

void TQvCustomFaxUnpacker::DoOutputLine(bool starting, bool ending, uint8_t* data, int len,
                                        int pageNum) {
  if (OnOutputLine)
    OnOutputLine(this, starting, ending, data, len, pageNum);
}

void TQvCustomFaxUnpacker::DoStatus(const std::string& fName, int pageNum, int32_t bytesUnpacked,
                                    int32_t bytesToUnpack) {
  if (OnStatus)
    OnStatus(this, fName, pageNum, bytesUnpacked, bytesToUnpack);
}

void TQvCustomFaxUnpacker::SetOptions(TUnpackerOptionsSet value) {
  options_ = value;
  if (unpacker_)
    ApplyOptions(unpacker_.get(), value);
  // Older cores are listed here when operations nest. The current one was handled above and is
  // skipped.
  for (TFaxUnpackerRec* unp : running_)
    if (unp != unpacker_.get())
      ApplyOptions(unp, value);
}

// Zero is ignored and the former factor stays, so a divisor can't become zero through these
// setters.
void TQvCustomFaxUnpacker::SetHorizMult(uint32_t value) {
  if (value != 0)
    horizMult_ = value;
}
void TQvCustomFaxUnpacker::SetHorizDiv(uint32_t value) {
  if (value != 0)
    horizDiv_ = value;
}
void TQvCustomFaxUnpacker::SetVertMult(uint32_t value) {
  if (value != 0)
    vertMult_ = value;
}
void TQvCustomFaxUnpacker::SetVertDiv(uint32_t value) {
  if (value != 0)
    vertDiv_ = value;
}

void TQvCustomFaxUnpacker::SetInFileName(const std::string& value) {
  // File names on Linux differ by case, so they are compared exactly.
  if (value == inFileName_)
    return;
  inFileName_ = value;
  // Only the last extension goes: "in/fax.apf" gives "in/fax". This replaces an output name set
  // earlier, so a caller with its own name must set it after the input name.
  outFileName_ = std::filesystem::path(value).replace_extension().string();
}

int TQvCustomFaxUnpacker::UnpOutputLineCallback(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data,
                                                int32_t len, int32_t page) {
  auto* self = static_cast<TQvCustomFaxUnpacker*>(unp->Owner);
  try {
    self->DoOutputLine((flags & 1) != 0, (flags & 2) != 0, data, len, page);
  } catch (...) {
    // The exception must not unwind through the decoder, so it is handed over as a result code for
    // the decoder to stop with.
    return CodeForCurrentException();
  }
  return 0;
}

void TQvCustomFaxUnpacker::UnpStatusCallback(TFaxUnpackerRec* unp, const std::string& fileName,
                                             int32_t page, int32_t bytesDone, int32_t bytesTotal) {
  static_cast<TQvCustomFaxUnpacker*>(unp->Owner)->DoStatus(fileName, page, bytesDone, bytesTotal);
}

} // namespace qv
