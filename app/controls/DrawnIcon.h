#pragma once
// An icon the program draws itself, at 1x and 2x so that it stays sharp on high-density screens.
#include <QIcon>
#include <functional>

class QPainter;

namespace qv {

// draw paints in logical pixels on a transparent side x side square, antialiased.
QIcon DrawnIcon(int side, const std::function<void(QPainter&)>& draw);

} // namespace qv
