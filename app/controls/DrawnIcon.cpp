/*
 * Paints one icon by running the same callback once per scale; the pixel ratio is set before the
 * painter opens, so side 16 fills 16 or 32 device pixels.
 */
#include "app/controls/DrawnIcon.h"

#include <QPainter>
#include <QPixmap>

namespace qv {

QIcon DrawnIcon(int side, const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    QPixmap pm(qRound(side * ratio), qRound(side * ratio));
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(ratio);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

} // namespace qv
