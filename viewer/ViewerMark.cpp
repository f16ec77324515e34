// Marking a rectangle of the page with the mouse (the view scrolls by itself while the mouse is
// outside the window), selecting, and the drawn form of the mark.
#include <algorithm>
#include <limits>

#include "platform/ErrorCodes.h"
#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace qv {

namespace {

constexpr int kAutoScrollMs = 50;
// Beyond this distance outside the window the view moves two steps a tick.
constexpr int kFarOutside = 20;

int ClipToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2,
                                              std::numeric_limits<int>::max() / 2));
}

} // namespace

void TViewer::StartTimer() {
  if (timerId_ == 0)
    timerId_ = wnd_.startTimer(kAutoScrollMs);
  timerOn_ = true;
}

void TViewer::StopTimer() {
  if (timerId_ != 0)
    wnd_.killTimer(timerId_);
  timerId_ = 0;
  timerOn_ = false;
}

void TViewer::EndMarking() {
  if (!capturing_)
    return;
  StopTimer();
  capturing_ = false;
}

void TViewer::DropMark() {
  marked_ = false;
  EndMarking();
}

QRect TViewer::MarkClientRect() const {
  // Right and Bottom are the last marked column and row: the shown swap covers exactly what a
  // copy takes.
  return QRect(QPoint(ClipToInt(static_cast<int64_t>(markRect_.Left) - hScrollPos_),
                      ClipToInt(static_cast<int64_t>(markRect_.Top) - vScrollPos_)),
               QPoint(ClipToInt(static_cast<int64_t>(markRect_.Right) - hScrollPos_),
                      ClipToInt(static_cast<int64_t>(markRect_.Bottom) - vScrollPos_)));
}

QRect TViewer::ClientIntersection(const ViewerRect& r) const {
  const QRect client(0, 0, ClientWidth(), ClientHeight());
  const QRect part(QPoint(ClipToInt(static_cast<int64_t>(r.Left) - hScrollPos_),
                          ClipToInt(static_cast<int64_t>(r.Top) - vScrollPos_)),
                   QPoint(ClipToInt(static_cast<int64_t>(r.Right) - hScrollPos_),
                          ClipToInt(static_cast<int64_t>(r.Bottom) - vScrollPos_)));
  return client.intersected(part);
}

void TViewer::RepaintPart(const QRect& client) {
  if (client.isEmpty())
    return;
  if (wnd_.viewport()->isVisible()) {
    wnd_.viewport()->repaint(client);
  } else {
    wnd_.viewport()->update(client);
  }
}

void TViewer::LButtonDown(int x, int y) {
  if (capturing_ || !pages_)
    return;
  if (marked_) {
    marked_ = false;
    RepaintPart(ClientIntersection(markRect_));
  }
  timerOn_ = false;
  markCorner_ = 1;
  const auto px = static_cast<int32_t>(
      std::clamp<int64_t>(static_cast<int64_t>(x) + hScrollPos_, 0, std::max(scaledWidth_ - 1, 0)));
  const auto py = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(y) + vScrollPos_, 0,
                                                           std::max(scaledHeight_ - 1, 0)));
  markRect_ = ViewerRect{px, py, px, py};
  lastX_ = x;
  lastY_ = y;
  // Qt's implicit grab keeps the moves and the release coming while the mouse is outside.
  marked_ = true;
  capturing_ = true;
}

void TViewer::MouseMove(int x, int y) {
  if (!capturing_ || !pages_)
    return;
  lastX_ = x;
  lastY_ = y;
  const bool outside = x < 0 || y < 0 || x > ClientWidth() || y > ClientHeight();
  if (timerOn_ && !outside)
    StopTimer();
  if (!timerOn_ && outside) {
    // The first step at once, then one a tick while the mouse stays outside.
    AutoScrollStep();
    StartTimer();
    return;
  }
  timerOn_ = outside;
  UpdateMarkRect(static_cast<int64_t>(x) + hScrollPos_, static_cast<int64_t>(y) + vScrollPos_);
}

void TViewer::LButtonUp() {
  if (!capturing_ || !pages_)
    return;
  EndMarking();
  if (markRect_.Left == markRect_.Right && markRect_.Top == markRect_.Bottom) {
    // A click marks nothing; its point was never more than one pixel of the drawn mark.
    marked_ = false;
    RepaintPart(ClientIntersection(markRect_));
  }
}

void TViewer::FocusLost() {
  if (!capturing_)
    return;
  if (pages_) {
    LButtonUp();
  } else {
    EndMarking();
  }
}

void TViewer::Timer(int timerId) {
  if (timerId != timerId_ || timerId_ == 0)
    return;
  AutoScrollStep();
}

void TViewer::AutoScrollStep() {
  if (!pages_)
    return;
  int x = lastX_;
  int y = lastY_;
  const int cw = ClientWidth();
  const int ch = ClientHeight();
  if (x < 0) {
    ScrollLeftPrim(x < -kFarOutside ? 2 * horizStep_ : horizStep_);
    x = 0;
  } else if (x > cw) {
    ScrollRightPrim(x > cw + kFarOutside ? 2 * horizStep_ : horizStep_);
    x = cw;
  }
  if (y < 0) {
    ScrollUpPrim(y < -kFarOutside ? 2 * vertStep_ : vertStep_);
    y = 0;
  } else if (y > ch) {
    ScrollDownPrim(y > ch + kFarOutside ? 2 * vertStep_ : vertStep_);
    y = ch;
  }
  UpdateMarkRect(static_cast<int64_t>(x) + hScrollPos_, static_cast<int64_t>(y) + vScrollPos_);
}

void TViewer::UpdateMarkRect(int64_t x64, int64_t y64) {
  if (!pages_)
    return;
  const auto x = static_cast<int32_t>(std::clamp<int64_t>(x64, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));
  const auto y = static_cast<int32_t>(std::clamp<int64_t>(y64, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));
  ViewerRect r = markRect_;
  switch (markCorner_) {
  case 1:
    r.Right = x;
    r.Bottom = y;
    break;
  case 2:
    r.Left = x;
    r.Bottom = y;
    break;
  case 3:
    r.Left = x;
    r.Top = y;
    break;
  default:
    r.Right = x;
    r.Top = y;
    break;
  }
  if (r.Right < r.Left)
    std::swap(r.Left, r.Right);
  if (r.Bottom < r.Top)
    std::swap(r.Top, r.Bottom);
  // The corner at the mouse follows it, so dragging across the start flips the mark.
  if (x == r.Right && y == r.Bottom) {
    markCorner_ = 1;
  } else if (x == r.Right && y == r.Top) {
    markCorner_ = 4;
  } else if (x == r.Left && y == r.Bottom) {
    markCorner_ = 2;
  } else if (x == r.Left && y == r.Top) {
    markCorner_ = 3;
  }
  // Every edge stays on the page.
  const int32_t maxX = std::max(scaledWidth_ - 1, 0);
  const int32_t maxY = std::max(scaledHeight_ - 1, 0);
  r.Left = std::clamp(r.Left, 0, maxX);
  r.Right = std::clamp(r.Right, 0, maxX);
  r.Top = std::clamp(r.Top, 0, maxY);
  r.Bottom = std::clamp(r.Bottom, 0, maxY);
  const QRect changed = ClientIntersection(markRect_).united(ClientIntersection(r));
  markRect_ = r;
  RepaintPart(changed);
}

int TViewer::SelectAll() {
  if (!pages_)
    return errNoImageLoaded;
  EndMarking();
  marked_ = true;
  markRect_ = ViewerRect{0, 0, scaledWidth_ - 1, scaledHeight_ - 1};
  InvalidateAll();
  RepaintNow();
  return 0;
}

int TViewer::Select(const ViewerRect* rect) {
  if (!pages_)
    return errNoImageLoaded;
  if (!rect)
    return 0;
  // Edges in order and on the page; a rectangle wholly off the page marks nothing.
  ViewerRect r = *rect;
  if (r.Right < r.Left)
    std::swap(r.Left, r.Right);
  if (r.Bottom < r.Top)
    std::swap(r.Top, r.Bottom);
  if (r.Right < 0 || r.Bottom < 0 || r.Left >= scaledWidth_ || r.Top >= scaledHeight_)
    return errBadArgument;
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, scaledWidth_ - 1);
  r.Bottom = std::min(r.Bottom, scaledHeight_ - 1);
  EndMarking();
  marked_ = true;
  markRect_ = r;
  InvalidateAll();
  RepaintNow();
  return 0;
}

} // namespace qv
