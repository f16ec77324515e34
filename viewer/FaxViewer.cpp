/*
 * Keeps a copy of the viewer's settings and turns a change into an FVM_* message to the window it
 * derives from. Setters compare with the stored copy first and skip an equal value,
 * SetAcceptDragged aside, so the copies must match what the window holds; the constructor brings
 * both into step through CreationSequence. Page number, page count and page width are not stored
 * but asked of the window each time. Notifications come back through notifications_ and end in the
 * On... events, possibly while a setter is still waiting for its own message.
 */
#include "viewer/FaxViewer.h"

#include <QFrame>

#include "platform/ErrorCodes.h"
#include "platform/QvException.h"
#include "viewer/FaxViewMessages.h"
#include "viewer/Viewer.h"

namespace qv {

namespace {

constexpr int kCreatedWidth = 100;
constexpr int kCreatedHeight = 50;

// 4294967295 becomes -1, which the window answers with -1002 and SendScale raises.
int32_t AsFactor(uint32_t v) {
  // A factor beyond int32_t reaches the window as a negative one, which it refuses.
  return static_cast<int32_t>(v);
}

} // namespace

TQvCustomFaxViewer::TQvCustomFaxViewer(QWidget* parent) : FaxViewWnd(parent, true) {
  notifications_ = [this](uint32_t msg, uintptr_t w, intptr_t l) {
    return Notification(msg, w, l);
  };
  // The window copies the handler, so the address has to hold only for this call.
  SendMessage(FVM_SETWNDPROC, 0, reinterpret_cast<intptr_t>(&notifications_));
  resize(kCreatedWidth, kCreatedHeight);
  ApplyBorder();
  CreationSequence();
}

TQvCustomFaxViewer::~TQvCustomFaxViewer() {
  // The window's copy of the handler still points to this object, and the base window outlives the
  // members declared here. Without this a late notification would call into destroyed events.
  SendMessage(FVM_SETWNDPROC, 0, 0);
}

intptr_t TQvCustomFaxViewer::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return SendMessage(msg, wParam, lParam);
}

void TQvCustomFaxViewer::CreationSequence() {
  Send(FVM_SETFG, 0, fgColor_);
  Send(FVM_SETBG, 0, bgColor_);
  if (whitespaceCompression_)
    SendWhitespace(true);
  SendScroll();
  SendAutoScale();
  if (!fileName_.empty())
    CheckQvError(Send(FVM_SETFILE, 0, reinterpret_cast<intptr_t>(fileName_.c_str())));
  Send(FVM_SETLOADWHOLEFAX, loadWholeFax_ ? 1 : 0);
  Send(FVM_SETBUSYCURSOR, static_cast<uintptr_t>(busyCursor_));
  // After the file: loading resets the window to 1:1.
  if (scaling_)
    SendScale(true);
}

intptr_t TQvCustomFaxViewer::Notification(uint32_t msg, uintptr_t wParam, intptr_t) {
  switch (msg) {
  case FVM_PAGECHANGE:
    if (OnPageChange)
      OnPageChange(this);
    return 0;
  case FVM_ERROR:
    // The code travels in an unsigned word. Going through intptr_t first restores the sign on any
    // word size: on 32 bits -1002 arrives as 4294966294 and would stay that if widened directly.
    if (OnViewerError)
      OnViewerError(this, AsErrorCode(static_cast<int64_t>(static_cast<intptr_t>(wParam))));
    return 0;
  default:
    return 0;
  }
}

// With factors false the default 1:1 goes out while the stored factors stay, so switching scaling
// on again brings them back. The struct may be a local because the window handles the message
// before Send returns.
void TQvCustomFaxViewer::SendScale(bool factors) {
  const TViewerScaling s = factors ? TViewerScaling{AsFactor(horizMult_), AsFactor(horizDiv_),
                                                    AsFactor(vertMult_), AsFactor(vertDiv_)}
                                   : TViewerScaling{};
  CheckQvError(Send(FVM_SETSCALE, 0, reinterpret_cast<intptr_t>(&s)));
}

// Off is sent as the range 0, 0; the stored range is kept for the next time compression is
// switched on.
void TQvCustomFaxViewer::SendWhitespace(bool on) {
  CheckQvError(Send(FVM_SETWHITESPACE, on ? whitespaceFrom_ : 0, on ? whitespaceTo_ : 0));
}

// One message carries both steps, so a change to either sends the pair.
void TQvCustomFaxViewer::SendScroll() {
  Send(FVM_SETSCROLL, horizScroll_, vertScroll_);
}

// Reaches only later decodes, so a page already on show keeps its shape.
void TQvCustomFaxViewer::SendAutoScale() {
  const uint16_t flags = autoScaleMode_ == asDoubleHeight ? ufDoubleHeight
                         : autoScaleMode_ == asHalfWidth  ? ufHalfWidth
                                                          : 0;
  Send(FVM_SETAUTOSCALE, flags);
}

void TQvCustomFaxViewer::ApplyBorder() {
  if (borderStyle_ == bsSingle) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
  } else {
    setFrameStyle(QFrame::NoFrame);
  }
}

void TQvCustomFaxViewer::SetBorderStyle(TBorderStyle value) {
  if (value == borderStyle_)
    return;
  borderStyle_ = value;
  ApplyBorder();
}

void TQvCustomFaxViewer::SetFGColor(uint32_t value) {
  if (value == fgColor_)
    return;
  fgColor_ = value;
  Send(FVM_SETFG, 0, value);
  // The window only stores the colour; this queues the paint that makes it visible.
  viewport()->update();
}

void TQvCustomFaxViewer::SetBGColor(uint32_t value) {
  if (value == bgColor_)
    return;
  bgColor_ = value;
  Send(FVM_SETBG, 0, value);
  viewport()->update();
}

void TQvCustomFaxViewer::SetScaling(bool value) {
  if (value == scaling_)
    return;
  scaling_ = value;
  SendScale(value);
}

// A zero is ignored without an error, which keeps the divisors usable. While scaling is off the
// factor is only stored. While it is on each change is sent at once, so setting HorizDiv and then
// VertDiv to 2 passes through a page of half width and full height unless BeginUpdate and
// EndUpdate enclose both.
void TQvCustomFaxViewer::SetFactor(uint32_t& factor, uint32_t value) {
  if (value == 0 || value == factor)
    return;
  factor = value;
  if (scaling_)
    SendScale(true);
}

void TQvCustomFaxViewer::SetHorizMult(uint32_t value) {
  SetFactor(horizMult_, value);
}
void TQvCustomFaxViewer::SetHorizDiv(uint32_t value) {
  SetFactor(horizDiv_, value);
}
void TQvCustomFaxViewer::SetVertMult(uint32_t value) {
  SetFactor(vertMult_, value);
}
void TQvCustomFaxViewer::SetVertDiv(uint32_t value) {
  SetFactor(vertDiv_, value);
}

void TQvCustomFaxViewer::SetAutoScaleMode(TAutoScaleMode value) {
  if (value == autoScaleMode_)
    return;
  autoScaleMode_ = value;
  SendAutoScale();
}

void TQvCustomFaxViewer::SetWhitespaceCompression(bool value) {
  if (value == whitespaceCompression_)
    return;
  whitespaceCompression_ = value;
  SendWhitespace(value);
}

// With compression on the pair goes out after each change: moving from 0, 0 to 20, 10 sends 20, 0
// first. Setting both ends before switching compression on avoids the mixed pair.
void TQvCustomFaxViewer::SetWhitespaceFrom(uint32_t value) {
  if (value == whitespaceFrom_)
    return;
  whitespaceFrom_ = value;
  if (whitespaceCompression_)
    SendWhitespace(true);
}

void TQvCustomFaxViewer::SetWhitespaceTo(uint32_t value) {
  if (value == whitespaceTo_)
    return;
  whitespaceTo_ = value;
  if (whitespaceCompression_)
    SendWhitespace(true);
}

void TQvCustomFaxViewer::SetHorizScroll(uint32_t value) {
  if (value == horizScroll_)
    return;
  horizScroll_ = value;
  SendScroll();
}

void TQvCustomFaxViewer::SetVertScroll(uint32_t value) {
  if (value == vertScroll_)
    return;
  vertScroll_ = value;
  SendScroll();
}

void TQvCustomFaxViewer::SetAcceptDragged(bool value) {
  acceptDragged_ = value;
  // There is no viewer when the window's decoder could not be made; the property then only keeps
  // its value.
  if (Viewer())
    Viewer()->SetAcceptDrop(value);
}

void TQvCustomFaxViewer::SetLoadWholeFax(bool value) {
  if (value == loadWholeFax_)
    return;
  // Sent before the field is written, because the answer decides whether the field follows.
  const intptr_t rc = Send(FVM_SETLOADWHOLEFAX, value ? 1 : 0);
  // The window keeps the setting even when the decode failed (and unloaded the file), but not
  // when it refused the request because it was decoding (-1002).
  if (rc != errBadArgument)
    loadWholeFax_ = value;
  CheckQvError(rc);
}

void TQvCustomFaxViewer::SetBusyCursor(Qt::CursorShape value) {
  if (value == busyCursor_)
    return;
  Send(FVM_SETBUSYCURSOR, static_cast<uintptr_t>(value));
  busyCursor_ = value;
}

void TQvCustomFaxViewer::SetFileName(const std::string& value) {
  if (value == fileName_)
    return;
  // The window refuses a new file while it decodes; the name of the one it shows stays.
  if (Viewer() && Viewer()->Decoding())
    RaiseQvError(errBadArgument);
  // Stored before the load, since OnPageChange can fire inside it and its handler should already
  // read the new name.
  fileName_ = value;
  CheckQvError(Send(FVM_SETFILE, 0, reinterpret_cast<intptr_t>(fileName_.c_str())));
  // As loading left the window: unturned, 1:1.
  rotation_ = 0;
  // scaling_ itself stays as it was. If it is on, a following SetHorizDiv(2) sends 1/2 across and
  // 1/1 down.
  horizMult_ = horizDiv_ = vertMult_ = vertDiv_ = 1;
}

void TQvCustomFaxViewer::SetRotation(uint8_t value) {
  if (value == rotation_)
    return;
  // A refusal raises here, before the field is written, so Rotation() keeps its earlier value.
  CheckQvError(Send(FVM_SETROTATION, value));
  rotation_ = value;
}

int32_t TQvCustomFaxViewer::CurrentPage() {
  return static_cast<int32_t>(Send(FVM_GETCURPAGE));
}

// Pages count from 1: with five pages, 5 is shown while 0 and 6 raise errBadArgument. The page
// already on show is not laid out again.
void TQvCustomFaxViewer::SetCurrentPage(int32_t value) {
  if (fileName_.empty() || value == CurrentPage())
    return;
  if (value <= 0 || value > PageCount())
    RaiseQvError(errBadArgument);
  CheckQvError(Send(FVM_GOTOPAGE, static_cast<uintptr_t>(value)));
}

int32_t TQvCustomFaxViewer::PageCount() {
  return static_cast<int32_t>(Send(FVM_GETNUMPAGES));
}

int32_t TQvCustomFaxViewer::PageWidth() {
  ViewerRect r;
  Send(FVM_GETPAGEDIM, 0, reinterpret_cast<intptr_t>(&r));
  // Right names the last column, so 1727 gives a width of 1728. If the window leaves the rectangle
  // untouched, its zeros give 1.
  return r.Right + 1;
}

void TQvCustomFaxViewer::BeginUpdate() {
  Send(FVM_STARTUPDATE);
}

void TQvCustomFaxViewer::EndUpdate() {
  Send(FVM_ENDUPDATE);
}

void TQvCustomFaxViewer::FirstPage() {
  if (!fileName_.empty())
    SetCurrentPage(1);
}

void TQvCustomFaxViewer::LastPage() {
  if (!fileName_.empty())
    SetCurrentPage(PageCount());
}

void TQvCustomFaxViewer::NextPage() {
  // Stops quietly on the last page, where SetCurrentPage would raise for the page after it.
  if (!fileName_.empty() && CurrentPage() != PageCount())
    SetCurrentPage(CurrentPage() + 1);
}

void TQvCustomFaxViewer::PrevPage() {
  if (!fileName_.empty() && CurrentPage() > 1)
    SetCurrentPage(CurrentPage() - 1);
}

// Runs inside Qt's drop event, so a viewer exception is turned into OnViewerError instead of
// leaving the handler. OnDropFile follows even after a failed load, and also when the dropped name
// equals the present one and nothing was loaded.
void TQvCustomFaxViewer::FileDropped(const std::string& name) {
  // The drop becomes the component's file, so that navigation and a later print follow it.
  try {
    SetFileName(name);
  } catch (const EQvException& e) {
    if (OnViewerError)
      OnViewerError(this, e.ErrorCode());
  }
  if (OnDropFile)
    OnDropFile(this, fileName_);
}

} // namespace qv
