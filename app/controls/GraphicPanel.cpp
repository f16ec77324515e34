/*
 * Paints a bevelled caption panel from stored settings. The setters store a value and go through
 * Invalidate, which counts the request and schedules a paint. paintEvent then works from the edge
 * inward: DrawBevelFrame draws a frame and shrinks the shared rectangle, so the order of its calls
 * is the order of the layers, and what is left takes the fill and the caption.
 */
#include "app/controls/GraphicPanel.h"

#include <QPainter>
#include <QResizeEvent>

namespace qv {

TGraphicPanel::TGraphicPanel(QWidget* parent) : QWidget(parent) {
  // Qt does not clear the background for an opaque widget, so paintEvent has to cover the whole
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(185, 41);
  color_ = palette().color(QPalette::Button);
}

void TGraphicPanel::Invalidate() {
  // Counts requests, not paints: Qt may merge several update() calls into one paint event.
  ++invalidations_;
  update();
}

// These store and repaint every time, as the panel always did.
void TGraphicPanel::SetAlignment(TAlignment v) {
  alignment_ = v;
  Invalidate();
}
void TGraphicPanel::SetBevelInner(TPanelBevel v) {
  bevelInner_ = v;
  Invalidate();
}
void TGraphicPanel::SetBevelOuter(TPanelBevel v) {
  bevelOuter_ = v;
  Invalidate();
}
void TGraphicPanel::SetBevelWidth(int v) {
  bevelWidth_ = v < 1 ? 1 : v;
  Invalidate();
}
void TGraphicPanel::SetBorderWidth(int v) {
  borderWidth_ = v < 0 ? 0 : v;
  Invalidate();
}

void TGraphicPanel::SetBorderStyle(TBorderStyle v) {
  if (v == borderStyle_)
    return;
  borderStyle_ = v;
  Invalidate();
}

void TGraphicPanel::SetColor(const QColor& c) {
  color_ = c;
  Invalidate();
}

void TGraphicPanel::SetCaption(const QString& c) {
  if (c == caption_)
    return;
  caption_ = c;
  Invalidate();
}

void TGraphicPanel::DrawBevelFrame(QPainter& p, QRect& r, const QColor& top, const QColor& bottom,
                                   int width) {
  // Inclusive corners, as the rings' polylines take them.
  int left = r.left(), topY = r.top(), right = r.left() + r.width() - 1,
      bottomY = r.top() + r.height() - 1;
  for (int i = 0; i < width && right >= left && bottomY >= topY; ++i) {
    // (left, bottom) to (left, top) to (right, top), end point left out.
    p.fillRect(QRect(left, topY + 1, 1, bottomY - topY), top);
    p.fillRect(QRect(left, topY, right - left, 1), top);
    // (right, top) to (right, bottom) to (left - 1, bottom), end point left out.
    p.fillRect(QRect(right, topY, 1, bottomY - topY), bottom);
    // Drawn last because the left column also reaches the bottom row: this line repaints the
    // shared corner pixel in the bottom colour.
    p.fillRect(QRect(left, bottomY, right - left + 1, 1), bottom);
    ++left;
    ++topY;
    --right;
    --bottomY;
  }
  // Shrinks by the full width even when the loop ran out of room; 185 x 41 with width 1 becomes
  // 183 x 39.
  r = QRect(QPoint(r.left() + width, r.top() + width),
            QPoint(r.left() + r.width() - 1 - width, r.top() + r.height() - 1 - width));
}

void TGraphicPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  const QColor light = palette().color(QPalette::Light);
  const QColor dark = palette().color(QPalette::Dark);
  if (borderStyle_ == bsSingle)
    DrawBevelFrame(p, r, Qt::black, Qt::black, 1);
  if (bevelOuter_ != bvNone)
    DrawBevelFrame(p, r, bevelOuter_ == bvRaised ? light : dark,
                   bevelOuter_ == bvRaised ? dark : light, bevelWidth_);
  // Both sides take the fill colour, so the border shows as plain spacing between the two bevels.
  DrawBevelFrame(p, r, color_, color_, borderWidth_);
  if (bevelInner_ != bvNone)
    DrawBevelFrame(p, r, bevelInner_ == bvRaised ? light : dark,
                   bevelInner_ == bvRaised ? dark : light, bevelWidth_);
  p.fillRect(r, color_);
  p.setFont(font());
  p.setPen(palette().color(QPalette::ButtonText));
  const int h = QFontMetrics(font()).height();
  QRect band = r;
  // Centres the band: with r.top() 1, height 39 and h 16 the top is (1 + 1 + 39 - 16) / 2 = 12.
  band.setTop((r.top() + r.top() + r.height() - h) / 2);
  band.setHeight(h);
  const int flags = Qt::TextExpandTabs | Qt::AlignVCenter |
                    (alignment_ == taLeftJustify    ? Qt::AlignLeft
                     : alignment_ == taRightJustify ? Qt::AlignRight
                                                    : Qt::AlignHCenter);
  p.drawText(band, flags, caption_.left(255));
}

void TGraphicPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  emit resized();
}

} // namespace qv
