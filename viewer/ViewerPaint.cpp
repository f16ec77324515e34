// Painting the shown page: 1:1 from the page bitmap, shrunk from the page shrunk once with
// StretchMono (which keeps black), or enlarged by Qt without smoothing (which loses nothing). The
// mark is the same part painted again with the two colours swapped.
#include <QImage>
#include <algorithm>
#include <cmath>
#include <new>

#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace qv {

namespace {

// Above this the shrunk copy is not kept, and Qt scales the page while painting.
constexpr int64_t kMaxScaledPageBytes = int64_t{64} << 20;

// Rows [top, top + rows) of a bitmap as a Qt image over the same bytes; no copy is made.
QImage RowsAsImage(const MonoBitmap& bitmap, int32_t top, int32_t rows, uint32_t ink,
                   uint32_t paper) {
  QImage image(bitmap.Row(top), bitmap.Width(), rows, bitmap.Stride(), QImage::Format_Mono);
  // A 0 bit is ink, a 1 bit paper.
  image.setColorTable({0xFF000000u | ink, 0xFF000000u | paper});
  return image;
}

} // namespace

bool TViewer::Unscaled() const {
  return horizMult_ == 1 && horizDiv_ == 1 && vertMult_ == 1 && vertDiv_ == 1;
}

void TViewer::InvalidateAll() {
  wnd_.viewport()->update();
}

void TViewer::RepaintNow() {
  if (wnd_.viewport()->isVisible())
    wnd_.viewport()->repaint();
}

void TViewer::BuildScaledPage() {
  scaledPage_ = MonoBitmap();
  const TUnpackedPage* page = ShownPage();
  if (Unscaled() || !page || !page->Bitmap)
    return;
  // Only a shrink needs its own copy: Qt enlarges without losing a pixel.
  if (horizMult_ >= horizDiv_ && vertMult_ >= vertDiv_)
    return;
  if (static_cast<int64_t>(MonoBitmap::StrideFor(scaledWidth_)) * scaledHeight_ >
      kMaxScaledPageBytes)
    return;
  try {
    scaledPage_ = ScaleMono(*page->Bitmap, scaledWidth_, scaledHeight_);
  } catch (const std::bad_alloc&) {
    scaledPage_ = MonoBitmap();
  }
}

void TViewer::DrawPagePart(QPainter& painter, const QRect& part, bool swapColours) const {
  const uint32_t ink = swapColours ? bgColor_ : fgColor_;
  const uint32_t paper = swapColours ? fgColor_ : bgColor_;
  const MonoBitmap& page = *ShownPage()->Bitmap;
  const bool oneToOne = Unscaled() || !scaledPage_.IsEmpty();
  if (oneToOne) {
    const MonoBitmap& from = Unscaled() ? page : scaledPage_;
    const int64_t x = static_cast<int64_t>(hScrollPos_) + part.left();
    const int64_t y = static_cast<int64_t>(vScrollPos_) + part.top();
    const int64_t rows = std::min<int64_t>(part.height(), from.Height() - y);
    const int64_t cols = std::min<int64_t>(part.width(), from.Width() - x);
    if (rows <= 0 || cols <= 0 || x < 0 || y < 0)
      return;
    const QImage image =
        RowsAsImage(from, static_cast<int32_t>(y), static_cast<int32_t>(rows), ink, paper);
    painter.drawImage(
        part.topLeft(), image,
        QRect(static_cast<int>(x), 0, static_cast<int>(cols), static_cast<int>(rows)));
    return;
  }
  // Enlarged: the page area under the part, in page pixels, scaled by Qt without smoothing.
  const double sx = (static_cast<double>(hScrollPos_) + part.left()) * horizDiv_ / horizMult_;
  const double sy = (static_cast<double>(vScrollPos_) + part.top()) * vertDiv_ / vertMult_;
  const double sw = static_cast<double>(part.width()) * horizDiv_ / horizMult_;
  const double sh = static_cast<double>(part.height()) * vertDiv_ / vertMult_;
  const auto top = static_cast<int32_t>(std::clamp<double>(std::floor(sy), 0, page.Height() - 1));
  const auto end =
      static_cast<int32_t>(std::clamp<double>(std::ceil(sy + sh), top + 1, page.Height()));
  const QImage image = RowsAsImage(page, top, end - top, ink, paper);
  painter.drawImage(QRectF(part), image, QRectF(sx, sy - top, sw, sh));
}

void TViewer::Paint(QPainter& painter, const QRect& update) {
  if (update.isEmpty())
    return;
  const QColor background = QColor::fromRgb(0xFF000000u | bgColor_);
  if (designMode_) {
    painter.fillRect(update, background);
    painter.setPen(Qt::black);
    painter.drawText(QRect(3, 3, std::max(wnd_.viewport()->width() - 3, 1),
                           std::max(wnd_.viewport()->height() - 3, 1)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                     QString::fromStdString(designText_));
    return;
  }
  if (!HasPage()) {
    painter.fillRect(update, background);
    return;
  }
  // What the page does not cover gets the background colour.
  QRect part = update;
  const int64_t pageRight = static_cast<int64_t>(scaledWidth_) - hScrollPos_;
  const int64_t pageBottom = static_cast<int64_t>(scaledHeight_) - vScrollPos_;
  if (pageRight <= update.right()) {
    const int left = static_cast<int>(std::max<int64_t>(pageRight, update.left()));
    painter.fillRect(QRect(left, update.top(), update.right() + 1 - left, update.height()),
                     background);
    part.setRight(left - 1);
  }
  if (pageBottom <= update.bottom()) {
    const int top = static_cast<int>(std::max<int64_t>(pageBottom, update.top()));
    painter.fillRect(QRect(update.left(), top, update.width(), update.bottom() + 1 - top),
                     background);
    part.setBottom(top - 1);
  }
  if (part.width() <= 0 || part.height() <= 0)
    return;
  DrawPagePart(painter, part, false);
  if (marked_) {
    const QRect mark = MarkClientRect().intersected(part);
    if (!mark.isEmpty())
      DrawPagePart(painter, mark, true);
  }
}

} // namespace qv
