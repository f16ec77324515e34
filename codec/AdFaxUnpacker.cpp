/*
 * Reads page counts, page flags and page bitmaps from an APF fax file through an unpacker record
 * of the core. Every reading method first builds a fresh record from the current properties. The
 * core reports lines and status through static callbacks, which find the component in the record's
 * Owner and fire its events. Handlers may call back into the component during a decode, so
 * PageToBitmap holds its own share of the record and lists it in FRunning, where SetOptions can
 * still reach it.
 */
#include "codec/AdFaxUnpacker.h"

#include <filesystem>
#include <utility>

#include "codec/PageBitmap.h"
#include "platform/ApdException.h"

namespace qv {

namespace {

// Keeps a scale usable when a part is 0: 0/2 goes to the core as 1/2, and a divisor is never 0.
int32_t OneForZero(uint32_t v) {
  return v == 0 ? 1 : static_cast<int32_t>(v);
}

// Lists a core as under way for the life of one operation.
class RunningCore {
 public:
  RunningCore(std::vector<TFaxUnpackerRec*>& running, TFaxUnpackerRec* core) : running_(running) {
    running_.push_back(core);
  }
  // The list works as a stack. An operation started by a handler ends before the one around it, so
  // the last entry is the guard's own.
  ~RunningCore() { running_.pop_back(); }
  RunningCore(const RunningCore&) = delete;
  RunningCore& operator=(const RunningCore&) = delete;

 private:
  std::vector<TFaxUnpackerRec*>& running_;
};

// For records that already exist. Yielding can be switched on and off, an abort only on.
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

TApdCustomFaxUnpacker::TApdCustomFaxUnpacker() = default;

TApdCustomFaxUnpacker::~TApdCustomFaxUnpacker() {
  ReleaseUnpacker();
}

void TApdCustomFaxUnpacker::PrepareUnpacker() {
  if (FUnpacker)
    ReleaseUnpacker();
  TFaxUnpackerRec* raw = nullptr;
  CheckApdError(NewUnpacker(raw, this, UnpOutputLineCallback));
  // Shared ownership with the core's own dispose function: the record is freed when the last
  // holder lets go, which may be a PageToBitmap still under way. From here on an error below
  // leaves it owned by the component.
  FUnpacker.reset(raw, [](TFaxUnpackerRec* p) { DisposeUnpacker(p); });
  TFaxUnpackerRec* unp = FUnpacker.get();
  SetUnpackerStatusProc(unp, UnpStatusCallback);

  ClearUnpackerFlags(unp, 0xFFFF);
  // uoAbort is not copied, so an abort requested earlier does not stop the next operation.
  if (FOptions.Contains(uoYield))
    SetUnpackerFlags(unp, ufYield);
  if (FAutoScaleMode == asDoubleHeight)
    SetUnpackerFlags(unp, ufDoubleHeight);
  if (FAutoScaleMode == asHalfWidth)
    SetUnpackerFlags(unp, ufHalfWidth);

  if (FWhitespaceCompression)
    CheckApdError(qv::SetWhitespaceCompression(unp, static_cast<int32_t>(FWhitespaceFrom),
                                               static_cast<int32_t>(FWhitespaceTo)));
  if (FScaling)
    CheckApdError(SetUnpackerScaling(unp, OneForZero(FHorizMult), OneForZero(FHorizDiv),
                                     OneForZero(FVertMult), OneForZero(FVertDiv)));
}

// Drops only the component's share; a decode that is running keeps its record alive.
void TApdCustomFaxUnpacker::ReleaseUnpacker() {
  FUnpacker.reset();
}

// Returns a reference to a member that the next call overwrites; whoever needs the name for longer
// has to copy it.
const std::string& TApdCustomFaxUnpacker::InFileNameZ() {
  FInFileNameZ = FInFileName;
  return FInFileNameZ;
}

// The count comes straight from the file header. Preparing still replaces the current record and
// raises an error for settings the core refuses.
int TApdCustomFaxUnpacker::ReadPageCount() {
  PrepareUnpacker();
  TApfFileHeader header;
  CheckApdError(ReadApfHeader(InFileNameZ(), header));
  return header.PageCount;
}

bool TApdCustomFaxUnpacker::IsFirstPageHighRes() {
  PrepareUnpacker();
  TApfPageHeader header;
  // Page numbers start at 1.
  CheckApdError(ReadApfPageHeader(InFileNameZ(), 1, header));
  return (header.Flags & pfHighRes) != 0;
}

bool TApdCustomFaxUnpacker::IsFirstPageWide() {
  PrepareUnpacker();
  TApfPageHeader header;
  CheckApdError(ReadApfPageHeader(InFileNameZ(), 1, header));
  return (header.Flags & pfWide) != 0;
}

MonoBitmap TApdCustomFaxUnpacker::PageToBitmap(int page) {
  PrepareUnpacker();
  // A handler may start another operation, which replaces FUnpacker; this copy keeps the record of
  // this decode alive until it returns.
  const std::shared_ptr<TFaxUnpackerRec> core = FUnpacker;
  const RunningCore running(FRunning, core.get());
  // A copy, because a handler may set another input file while this page is being decoded.
  const std::string name = InFileNameZ();
  TUnpackedPage result;
  CheckApdError(DecodePageToBitmap(core.get(), name, page, true, result));
  // A decode without an error may still yield no bitmap; the caller then gets an empty one.
  if (!result.Bitmap)
    return MonoBitmap();
  return std::move(*result.Bitmap);
}

void TApdCustomFaxUnpacker::DoOutputLine(bool starting, bool ending, uint8_t* data, int len,
                                         int pageNum) {
  if (OnOutputLine)
    OnOutputLine(this, starting, ending, data, len, pageNum);
}

void TApdCustomFaxUnpacker::DoStatus(const std::string& fName, int pageNum, int32_t bytesUnpacked,
                                     int32_t bytesToUnpack) {
  if (OnStatus)
    OnStatus(this, fName, pageNum, bytesUnpacked, bytesToUnpack);
}

// Reaches the decodes under way as well, so a handler can set uoAbort to request a stop.
void TApdCustomFaxUnpacker::SetOptions(TUnpackerOptionsSet value) {
  FOptions = value;
  if (FUnpacker)
    ApplyOptions(FUnpacker.get(), value);
  // The current record may be in the list too and has had its options above. The others belong to
  // outer decodes whose record was replaced by a nested operation.
  for (TFaxUnpackerRec* unp : FRunning)
    if (unp != FUnpacker.get())
      ApplyOptions(unp, value);
}

// Zero is ignored and the old value stays, here and in the three setters below.
void TApdCustomFaxUnpacker::SetHorizMult(uint32_t value) {
  if (value != 0)
    FHorizMult = value;
}
void TApdCustomFaxUnpacker::SetHorizDiv(uint32_t value) {
  if (value != 0)
    FHorizDiv = value;
}
void TApdCustomFaxUnpacker::SetVertMult(uint32_t value) {
  if (value != 0)
    FVertMult = value;
}
void TApdCustomFaxUnpacker::SetVertDiv(uint32_t value) {
  if (value != 0)
    FVertDiv = value;
}

void TApdCustomFaxUnpacker::SetInFileName(const std::string& value) {
  // File names on Linux differ by case, so they are compared exactly.
  if (value == FInFileName)
    return;
  FInFileName = value;
  // Only the last extension goes: "/in/fax.apf" gives "/in/fax".
  FOutFileName = std::filesystem::path(value).replace_extension().string();
}

int TApdCustomFaxUnpacker::UnpOutputLineCallback(TFaxUnpackerRec* unp, uint16_t flags,
                                                 uint8_t* data, int32_t len, int32_t page) {
  auto* self = static_cast<TApdCustomFaxUnpacker*>(unp->Owner);
  try {
    // Bit 0 of the flags marks the start and bit 1 the end. An exception of the handler goes back
    // to the core as a code, which CheckApdError raises again in the calling method.
    self->DoOutputLine((flags & 1) != 0, (flags & 2) != 0, data, len, page);
  } catch (...) {
    return CodeForCurrentException();
  }
  return 0;
}

void TApdCustomFaxUnpacker::UnpStatusCallback(TFaxUnpackerRec* unp, const std::string& fileName,
                                              int32_t page, int32_t bytesDone, int32_t bytesTotal) {
  static_cast<TApdCustomFaxUnpacker*>(unp->Owner)->DoStatus(fileName, page, bytesDone, bytesTotal);
}

} // namespace qv
