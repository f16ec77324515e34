// Scroll ranges, moving the view, the scroll bars, the keyboard and size changes.
#include <QApplication>
#include <QMetaObject>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace qv {

namespace {

// Moves the view over the laid-out page and keeps the scroll bars in step with it. Keys, jumps and
// short bar moves end in the four Prim methods, which limit the distance, change the position,
// shift the pixels already on screen and repaint only the strip that came free. The position
// fields are the truth and the bars are set from them; settingBars_ marks those updates so that
// ScrollBarMoved does not take them for user input. Ranges depend on the scaled page size and the
// viewport, so InitScrollbars must run after either changes.
constexpr int32_t kStepsPerJump = 10;

// Multiplies in 64 bits and caps the result, so a large step cannot overflow into a negative
// distance, which the Prim methods would ignore.
int32_t Steps(int32_t step, int32_t count) {
  return static_cast<int32_t>(
      std::min<int64_t>(static_cast<int64_t>(step) * count, std::numeric_limits<int32_t>::max()));
}

} // namespace

int32_t TViewer::ClientWidth() const {
  return wnd_.viewport()->width();
}

int32_t TViewer::ClientHeight() const {
  return wnd_.viewport()->height();
}

void TViewer::CalcMaxScrollPos() {
  if (!pages_) {
    hScrollMax_ = 0;
    vScrollMax_ = 0;
    return;
  }
  // A page that fits keeps the range at the current position, so that a window enlarged while
  // scrolled keeps its bar until the view is back at the edge.
  const int32_t cw = ClientWidth();
  const int32_t ch = ClientHeight();
  // A page 3000 wide in a viewport of 800 gives a maximum of 2200, where its last column meets the
  // right edge.
  hScrollMax_ = scaledWidth_ > cw ? scaledWidth_ - cw : hScrollPos_;
  vScrollMax_ = scaledHeight_ > ch ? scaledHeight_ - ch : vScrollPos_;
}

void TViewer::InitScrollbars() {
  CalcMaxScrollPos();
  // Changing a range can move the bar's value and so signal a scroll. The flag silences that, and
  // restoring its old value keeps an outer guard in force.
  const bool was = std::exchange(settingBars_, true);
  wnd_.verticalScrollBar()->setRange(0, vScrollMax_);
  wnd_.horizontalScrollBar()->setRange(0, hScrollMax_);
  settingBars_ = was;
  UpdateScrollThumb(true);
  UpdateScrollThumb(false);
}

void TViewer::UpdateScrollThumb(bool vertical) {
  const bool was = std::exchange(settingBars_, true);
  if (vertical) {
    wnd_.verticalScrollBar()->setValue(vScrollPos_);
  } else {
    wnd_.horizontalScrollBar()->setValue(hScrollPos_);
  }
  settingBars_ = was;
}

void TViewer::ScrollUpPrim(int32_t n) {
  if (!pages_)
    return;
  // Limits the move to what is left above: a request for 50 at position 30 moves 30. At the top
  // nothing happens.
  n = std::min(n, vScrollPos_);
  if (n <= 0)
    return;
  // Changed before the repaint, because painting reads the position to choose the rows for the
  // uncovered strip.
  vScrollPos_ -= n;
  QWidget* view = wnd_.viewport();
  view->scroll(0, n);
  if (view->isVisible())
    view->repaint(0, 0, ClientWidth(), n);
  // Back at the top, the range of a page that fits falls to 0, so it is computed anew. During a
  // drag this waits for ScrollBarReleased, so that the range does not change under the user's
  // hand.
  if (!vTracking_ && vScrollPos_ == 0) {
    InitScrollbars();
  } else {
    UpdateScrollThumb(true);
  }
}

void TViewer::ScrollDownPrim(int32_t n) {
  if (!pages_)
    return;
  // With a maximum of 2200 and a position of 2190, a request for 50 moves 10. The maximum must be
  // current, so InitScrollbars has to have run for this layout.
  n = std::min(n, vScrollMax_ - vScrollPos_);
  if (n <= 0)
    return;
  vScrollPos_ += n;
  QWidget* view = wnd_.viewport();
  view->scroll(0, -n);
  if (view->isVisible())
    view->repaint(0, std::max(ClientHeight() - n, 0), ClientWidth(), n);
  UpdateScrollThumb(true);
}

void TViewer::ScrollLeftPrim(int32_t n) {
  if (!pages_)
    return;
  n = std::min(n, hScrollPos_);
  if (n <= 0)
    return;
  hScrollPos_ -= n;
  QWidget* view = wnd_.viewport();
  // A move wider than the viewport leaves no old pixels to reuse, so the whole view is repainted.
  if (n > ClientWidth()) {
    InvalidateAll();
    RepaintNow();
  } else {
    view->scroll(n, 0);
    if (view->isVisible())
      view->repaint(0, 0, n, ClientHeight());
  }
  if (!hTracking_ && hScrollPos_ == 0) {
    InitScrollbars();
  } else {
    UpdateScrollThumb(false);
  }
}

void TViewer::ScrollRightPrim(int32_t n) {
  if (!pages_)
    return;
  n = std::min(n, hScrollMax_ - hScrollPos_);
  if (n <= 0)
    return;
  hScrollPos_ += n;
  QWidget* view = wnd_.viewport();
  if (n > ClientWidth()) {
    InvalidateAll();
    RepaintNow();
  } else {
    view->scroll(-n, 0);
    if (view->isVisible())
      view->repaint(std::max(ClientWidth() - n, 0), 0, n, ClientHeight());
  }
  UpdateScrollThumb(false);
}

void TViewer::ScrollUp() {
  ScrollUpPrim(vertStep_);
}
void TViewer::ScrollDown() {
  ScrollDownPrim(vertStep_);
}
void TViewer::ScrollLeft() {
  ScrollLeftPrim(horizStep_);
}
void TViewer::ScrollRight() {
  ScrollRightPrim(horizStep_);
}
void TViewer::JumpUp() {
  ScrollUpPrim(Steps(vertStep_, kStepsPerJump));
}
void TViewer::JumpDown() {
  ScrollDownPrim(Steps(vertStep_, kStepsPerJump));
}
void TViewer::JumpLeft() {
  ScrollLeftPrim(Steps(horizStep_, kStepsPerJump));
}
void TViewer::JumpRight() {
  ScrollRightPrim(Steps(horizStep_, kStepsPerJump));
}

void TViewer::HomeVertical() {
  if (vScrollPos_ != 0)
    ScrollUpPrim(vScrollPos_);
}

void TViewer::EndVertical() {
  if (!pages_)
    return;
  // A page that fits has its present position as maximum, so the end cannot be reached by
  // scrolling on; the view returns to the top instead.
  if (scaledHeight_ <= ClientHeight()) {
    HomeVertical();
  } else if (vScrollPos_ != vScrollMax_) {
    ScrollDownPrim(vScrollMax_ - vScrollPos_);
  }
}

void TViewer::HomeHorizontal() {
  if (pages_ && hScrollPos_ != 0)
    ScrollLeftPrim(hScrollPos_);
}

void TViewer::EndHorizontal() {
  if (!pages_)
    return;
  if (scaledWidth_ <= ClientWidth()) {
    HomeHorizontal();
  } else if (hScrollPos_ != hScrollMax_) {
    ScrollRightPrim(hScrollMax_ - hScrollPos_);
  }
}

// Takes a position from a bar and moves the view by the difference. The Prim methods then set the
// bar again under settingBars_, which ends the exchange.
void TViewer::ScrollBarMoved(bool vertical, int position) {
  if (settingBars_)
    return;
  if (!pages_) {
    // With nothing to scroll, the thumb goes back to the stored position.
    UpdateScrollThumb(vertical);
    return;
  }
  int32_t& pos = vertical ? vScrollPos_ : hScrollPos_;
  const int32_t max = vertical ? vScrollMax_ : hScrollMax_;
  const int32_t client = vertical ? ClientHeight() : ClientWidth();
  position = std::clamp(position, 0, std::max(max, 0));
  const int64_t d = static_cast<int64_t>(position) - pos;
  // For a viewport of 800, a distance of 802 still goes through a Prim method, while 803 takes the
  // full repaint.
  if (std::llabs(d) > static_cast<int64_t>(client) + 2) {
    // A long jump repaints the window once instead of moving it.
    pos = position;
    InvalidateAll();
    RepaintNow();
    UpdateScrollThumb(vertical);
    return;
  }
  const auto n = static_cast<int32_t>(std::llabs(d));
  if (vertical) {
    if (d < 0) {
      ScrollUpPrim(n);
    } else {
      ScrollDownPrim(n);
    }
  } else {
    if (d < 0) {
      ScrollLeftPrim(n);
    } else {
      ScrollRightPrim(n);
    }
  }
}

void TViewer::ScrollBarPressed(bool vertical) {
  (vertical ? vTracking_ : hTracking_) = true;
}

void TViewer::ScrollBarReleased(bool vertical) {
  if (!pages_)
    return;
  // Catches up on the range update that the Prim methods skipped at position 0 while the bar was
  // held.
  if (vertical) {
    vTracking_ = false;
    if (vScrollPos_ == 0)
      InitScrollbars();
  } else {
    hTracking_ = false;
    if (hScrollPos_ == 0)
      InitScrollbars();
  }
}

// True means the key was used up, false leaves it to the caller. Ctrl swaps paging and scrolling:
// Page Up shows the previous page but with Ctrl goes to the top of this one, while Home goes to
// the left edge but with Ctrl to the first page.
bool TViewer::KeyDown(int key, bool ctrl) {
  // Keys do nothing while the left button marks.
  if (capturing_)
    return true;
  switch (key) {
  case Qt::Key_Control:
    return true;
  case Qt::Key_A:
    if (!ctrl)
      return false;
    SelectAll();
    return true;
  case Qt::Key_C:
    if (!ctrl)
      return false;
    if (Copy() != 0)
      QApplication::beep();
    return true;
  case Qt::Key_PageUp:
    ctrl ? HomeVertical() : PageUp();
    return true;
  case Qt::Key_PageDown:
    ctrl ? EndVertical() : PageDown();
    return true;
  case Qt::Key_Home:
    ctrl ? FirstPage() : HomeHorizontal();
    return true;
  case Qt::Key_End:
    ctrl ? LastPage() : EndHorizontal();
    return true;
  case Qt::Key_Left:
    ctrl ? JumpLeft() : ScrollLeft();
    return true;
  case Qt::Key_Up:
    ctrl ? JumpUp() : ScrollUp();
    return true;
  case Qt::Key_Right:
    ctrl ? JumpRight() : ScrollRight();
    return true;
  case Qt::Key_Down:
    ctrl ? JumpDown() : ScrollDown();
    return true;
  default:
    return false;
  }
}

void TViewer::SizeChanged() {
  if (inSize_) {
    // Showing or hiding a bar resizes the window while the bars are set: take that size
    // change after this one instead of inside it.
    QMetaObject::invokeMethod(
        &wnd_, [this] { SizeChanged(); }, Qt::QueuedConnection);
    return;
  }
  // Set around InitScrollbars because a bar that appears or vanishes there changes the viewport
  // and calls back into this method.
  inSize_ = true;
  InitScrollbars();
  inSize_ = false;
}

} // namespace qv
