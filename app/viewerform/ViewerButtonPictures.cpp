/*
 * Draws the viewer's button icons from vector shapes instead of loading image files.
 * ViewerButtonIcon hands DrawnIcon a callback that runs Draw, which picks the shapes for one
 * picture and composes them from the small helpers. The helpers share fixed coordinates on a
 * 24-unit square, so a change to kViewerPictureSize means redoing their numbers. Later shapes
 * paint over earlier ones, so the order of calls matters.
 */
#include "app/viewerform/ViewerButtonPictures.h"

#include <QPainter>
#include <QPainterPath>

#include "app/controls/DrawnIcon.h"

namespace qv {

namespace {

const QColor kInk(0x20, 0x30, 0x60);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kAccent(0x1E, 0x7B, 0x34);

// A triangle pointing left or right with its tip at x.
void Arrow(QPainter& p, double tip, bool right) {
  // The base lies 8 units behind the tip, so a right arrow with tip 16 and a left one with tip 8
  // both span x 8 to 16, centred on 12.
  const double w = right ? -8 : 8;
  QPainterPath path;
  path.moveTo(tip, 12);
  path.lineTo(tip + w, 5);
  path.lineTo(tip + w, 19);
  path.closeSubpath();
  p.fillPath(path, kInk);
}

void Bar(QPainter& p, double x) {
  p.fillRect(QRectF(x, 5, 2.5, 14), kInk);
}

void PrinterBody(QPainter& p) {
  p.setPen(QPen(kInk, 1.4));
  p.setBrush(kPaper);
  p.drawRect(QRectF(7, 3, 10, 7)); // the sheet going in
  p.setBrush(QColor(0xB8, 0xC4, 0xD8));
  // Covers the bottom of the first sheet, which then seems to enter the printer.
  p.drawRoundedRect(QRectF(3, 9, 18, 8), 1.5, 1.5);
  p.setBrush(kPaper);
  p.drawRect(QRectF(7, 14, 10, 7)); // the sheet coming out
  p.drawLine(QPointF(9, 17), QPointF(15, 17));
  p.drawLine(QPointF(9, 19), QPointF(13, 19));
}

void Cog(QPainter& p, QPointF c) {
  p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::FlatCap));
  // Four strokes through the centre, 45 degrees apart, give eight teeth; save and restore keep
  // each turn from adding to the last.
  for (int i = 0; i < 4; ++i) {
    p.save();
    p.translate(c);
    p.rotate(45.0 * i);
    p.drawLine(QPointF(-5, 0), QPointF(5, 0));
    p.restore();
  }
  p.setPen(QPen(kAccent, 1.2));
  p.setBrush(kPaper);
  // Drawn last to hide where the strokes cross.
  p.drawEllipse(c, 2.6, 2.6);
}

void Magnifier(QPainter& p, bool plus) {
  p.setPen(QPen(kInk, 2.0));
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
  p.setPen(QPen(kInk, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(15, 15), QPointF(21, 21));
  p.setPen(QPen(kAccent, 2.0, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
  if (plus)
    p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
}

void Draw(QPainter& p, ViewerPicture picture) {
  switch (picture) {
  case ViewerPicture::kFirstPage:
    Bar(p, 4);
    Arrow(p, 7, false);
    Arrow(p, 14, false);
    break;
  case ViewerPicture::kPrevPage:
    Arrow(p, 8, false);
    break;
  case ViewerPicture::kNextPage:
    Arrow(p, 16, true);
    break;
  case ViewerPicture::kLastPage:
    Arrow(p, 10, true);
    Arrow(p, 17, true);
    Bar(p, 17.5);
    break;
  case ViewerPicture::kPrinterSetup:
    PrinterBody(p);
    // Must follow the printer, whose lower right corner it overlaps.
    Cog(p, QPointF(18, 18));
    break;
  case ViewerPicture::kPrint:
    PrinterBody(p);
    break;
  case ViewerPicture::kZoomIn:
    Magnifier(p, true);
    break;
  case ViewerPicture::kZoomOut:
    Magnifier(p, false);
    break;
  }
}

} // namespace

QIcon ViewerButtonIcon(ViewerPicture picture) {
  return DrawnIcon(kViewerPictureSize, [picture](QPainter& p) { Draw(p, picture); });
}

} // namespace qv
