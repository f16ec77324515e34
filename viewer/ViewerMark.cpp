// Marking a rectangle of the page.
#include <algorithm>
#include <limits>

#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace qv {

void TViewer::EndMarking() {
  capturing_ = false;
}

void TViewer::DropMark() {
  marked_ = false;
  EndMarking();
}

QRect TViewer::MarkClientRect() const {
  // Right and Bottom are the last marked column and row: the shown swap covers exactly what a
  // copy takes.
  auto clip = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2,
                                                std::numeric_limits<int>::max() / 2));
  };
  const int64_t left = static_cast<int64_t>(markRect_.Left) - hScrollPos_;
  const int64_t top = static_cast<int64_t>(markRect_.Top) - vScrollPos_;
  const int64_t right = static_cast<int64_t>(markRect_.Right) - hScrollPos_;
  const int64_t bottom = static_cast<int64_t>(markRect_.Bottom) - vScrollPos_;
  return QRect(QPoint(clip(left), clip(top)), QPoint(clip(right), clip(bottom)));
}

} // namespace qv
