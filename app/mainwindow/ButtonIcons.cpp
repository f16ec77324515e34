/*
 * Paints a picture for a command out of vector strokes. BarIcon gives DrawnIcon a painter
 * function; when that runs, Draw picks the command's case and builds it from Sheet, Lines, Arrow
 * and Plus. Later strokes cover earlier ones, so the order within a case is its stacking. The
 * helpers leave their pen and brush set on the painter, so a case sets its own before it draws
 * directly.
 */
#include "app/mainwindow/ButtonIcons.h"

#include <QPainter>
#include <QPainterPath>

#include "app/controls/DrawnIcon.h"

namespace qv {

namespace {

const QColor kInk(40, 40, 40);
const QColor kPaper(250, 250, 250);
const QColor kBlue(30, 90, 180);
const QColor kRed(190, 30, 30);
const QColor kGreen(30, 130, 60);

// A sheet of paper with a folded corner, in the 24 x 24 grid.
void Sheet(QPainter& p, qreal x, qreal y, qreal w, qreal h) {
  QPainterPath path;
  path.moveTo(x, y);
  path.lineTo(x + w - 5, y);
  path.lineTo(x + w, y + 5);
  path.lineTo(x + w, y + h);
  path.lineTo(x, y + h);
  path.closeSubpath();
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawPath(path);
  // The fold's two inner edges: for Sheet(4, 2, 14, 19) the cut runs from (13, 2) to (18, 7) and
  // these lines meet at (13, 7).
  p.drawLine(QPointF(x + w - 5, y), QPointF(x + w - 5, y + 5));
  p.drawLine(QPointF(x + w - 5, y + 5), QPointF(x + w, y + 5));
}

void Lines(QPainter& p, qreal x, qreal y, qreal w, int n) {
  p.setPen(QPen(kInk.lighter(180), 1));
  for (int i = 0; i < n; ++i)
    p.drawLine(QPointF(x, y + i * 3), QPointF(x + w, y + i * 3));
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c) {
  p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  const QPointF d = to - from;
  // The floor of 1 keeps the division below from dividing by zero when both ends coincide. With u
  // along the shaft and n across it, an arrow from (9, 14) to (22, 14) gets barbs ending at (17.5,
  // 17.5) and (17.5, 10.5).
  const qreal len = std::max<qreal>(1, std::hypot(d.x(), d.y()));
  const QPointF u = d / len, n(-u.y(), u.x());
  p.drawLine(to, to - u * 4.5 + n * 3.5);
  p.drawLine(to, to - u * 4.5 - n * 3.5);
}

void Plus(QPainter& p, QPointF c, const QColor& col) {
  p.setPen(QPen(col, 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c - QPointF(4, 0), c + QPointF(4, 0));
  p.drawLine(c - QPointF(0, 4), c + QPointF(0, 4));
}

void Draw(QPainter& p, MainCommand c) {
  switch (c) {
  case MainCommand::kNew:
    Sheet(p, 4, 2, 14, 19);
    Lines(p, 7, 9, 8, 3);
    Plus(p, QPointF(18, 18), kGreen);
    break;
  case MainCommand::kAddCover:
    Sheet(p, 7, 5, 13, 17);
    // Drawn second, so this sheet lies in front of the one offset to the lower right.
    Sheet(p, 3, 2, 13, 17);
    Plus(p, QPointF(18, 18), kGreen);
    break;
  case MainCommand::kEdit: {
    Sheet(p, 3, 2, 14, 19);
    Lines(p, 6, 8, 8, 3);
    p.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(21, 7), QPointF(11, 19));
    p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 19), QPointF(10, 21.5));
    break;
  }
  case MainCommand::kClone:
    Sheet(p, 9, 6, 12, 16);
    Sheet(p, 3, 2, 12, 16);
    Lines(p, 5, 8, 7, 3);
    break;
  case MainCommand::kForward:
    Sheet(p, 3, 2, 13, 19);
    Arrow(p, QPointF(9, 14), QPointF(22, 14), kBlue);
    break;
  case MainCommand::kDelete:
    Sheet(p, 3, 2, 14, 19);
    p.setPen(QPen(kRed, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
    break;
  case MainCommand::kArchive:
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(QColor(205, 170, 110));
    p.drawRect(QRectF(3, 9, 18, 12));
    p.setBrush(QColor(225, 195, 140));
    p.drawRect(QRectF(2, 5, 20, 4));
    p.setPen(QPen(kInk, 1.6));
    p.drawLine(QPointF(9, 13), QPointF(15, 13));
    break;
  case MainCommand::kSort:
    p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
    // Four bars of growing length, ending at x = 8.5, 11, 13.5 and 16.
    for (int i = 0; i < 4; ++i)
      p.drawLine(QPointF(3, 5 + i * 5), QPointF(6 + (i + 1) * 2.5, 5 + i * 5));
    Arrow(p, QPointF(19, 3), QPointF(19, 21), kBlue);
    break;
  case MainCommand::kSend:
    Sheet(p, 2, 6, 12, 16);
    Arrow(p, QPointF(11, 12), QPointF(21, 3), kGreen);
    break;
  case MainCommand::kReceive:
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(QColor(220, 220, 220));
    p.drawRect(QRectF(2, 15, 20, 7));
    Arrow(p, QPointF(12, 2), QPointF(12, 17), kBlue);
    break;
  case MainCommand::kViewPrint:
    Sheet(p, 2, 2, 13, 18);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QPointF(14, 13), 4.5, 4.5);
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    // The handle starts about 4.95 units from the lens centre, just outside its radius of 4.5.
    p.drawLine(QPointF(17.5, 16.5), QPointF(21.5, 20.5));
    break;
  case MainCommand::kExit:
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(QColor(170, 120, 80));
    p.drawRect(QRectF(3, 2, 11, 20));
    Arrow(p, QPointF(9, 12), QPointF(22, 12), kRed);
    break;
  // Commands without a picture paint nothing, which leaves their icon blank.
  default:
    break;
  }
}

} // namespace

QIcon BarIcon(MainCommand c) {
  return DrawnIcon(kBarIconSize, [c](QPainter& p) { Draw(p, c); });
}

} // namespace qv
