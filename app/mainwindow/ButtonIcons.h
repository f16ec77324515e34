#pragma once
// The button bar's icons, drawn by the program itself at 1x and 2x so that they stay sharp on
// high-density screens.
#include <QIcon>

#include "app/mainwindow/MainCommands.h"

namespace qv {

constexpr int kBarIconSize = 24; // logical pixels

// The icon of a bar button's command (an empty icon for a command without a button).
QIcon BarIcon(MainCommand c);

} // namespace qv
