/*
 * Places forms on the screen and keeps their rectangles in the settings file between runs. Saving
 * and restoring meet in one ini section, named from the form's class and its screen's scale, so
 * both build the name through SectionOf. A restored rectangle is fitted to the present screen
 * before use; without a usable one the form is centred over the registered main window. The
 * position and rectangle arithmetic works on plain numbers, apart from the widgets.
 */
#include "app/dialogs/FormPlacement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <strings.h>

#include "app/settings/AppPaths.h"
#include "platform/IniFile.h"

namespace qv {

namespace {

// Turns null by itself when the window is destroyed, so a later centring falls back to the screen.
QPointer<QWidget> gMainScreen;

QRect AvailableFor(const QWidget& form) {
  QScreen* screen = form.screen();
  // A form may have no screen, and so may the program; the fixed rectangle keeps the arithmetic
  // going in that case.
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool OnWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The form's class name without its namespace ("TMainScreen" for qv::TMainScreen).
std::string FormClassName(const QWidget& form) {
  const std::string name = form.metaObject()->className();
  // The last separator counts, so a::b::TForm gives TForm.
  const auto colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

std::string SectionOf(const QWidget& form) {
  QScreen* screen = form.screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  return PlacementSection(FormClassName(form), PlacementDpi(ratio));
}

} // namespace

void SetMainScreenWidget(QWidget* mainScreen) {
  gMainScreen = mainScreen;
}

QWidget* MainScreenWidget() {
  return gMainScreen.data();
}

int PlacementDpi(double devicePixelRatio) {
  return static_cast<int>(std::lround(96.0 * devicePixelRatio));
}

std::string PlacementSection(const std::string& className, int dpi) {
  // At 144 dpi TMainScreen gets "TMainScreen_Placement144", at 96 or less plain
  // "TMainScreen_Placement". Screens of different scale thus keep separate rectangles.
  return className + "_Placement" + (dpi > 96 ? std::to_string(dpi) : std::string());
}

QPoint CentredPosition(QSize size, const QRect& over, const QRect& available) {
  // A form 400 wide over a window at 100 that is 1000 wide starts at 100 + 300 = 400.
  int x = over.left() + (over.width() - size.width()) / 2;
  int y = over.top() + (over.height() - size.height()) / 2;
  // The lower bound is applied last and so wins for a form that is too large: 1200 wide on a 1024
  // screen at 0 gives min -176, then max 0.
  x = std::max(std::min(x, available.left() + available.width() - size.width()), available.left());
  y = std::max(std::min(y, available.top() + available.height() - size.height()), available.top());
  return {x, y};
}

QRect FitSavedRect(int savedLeft, int savedTop, int savedRight, int savedBottom,
                   const QRect& screen) {
  // In 64 bits: the values come from a file that may have been edited by hand.
  int64_t left = savedLeft;
  int64_t top = savedTop;
  int64_t right = savedRight;
  int64_t bottom = savedBottom;
  // Right and bottom are exclusive here, one past the last pixel, as SavePlacementOf writes them.
  const int64_t screenRight = static_cast<int64_t>(screen.left()) + screen.width();
  const int64_t screenBottom = static_cast<int64_t>(screen.top()) + screen.height();
  // Moves without resizing: 1800 to 2600 on a screen ending at 1920 becomes 1120 to 1920. A saved
  // 0 to 2600 becomes -680 to 1920, and the left check below then cuts it to 0 to 1920.
  if (right > screenRight) {
    left += screenRight - right;
    right = screenRight;
  }
  if (bottom > screenBottom) {
    top += screenBottom - bottom;
    bottom = screenBottom;
  }
  // One that begins left of or above the screen (saved on a screen that is gone) moves onto it
  // whole, and is cut only where it is larger than the screen.
  if (left < screen.left()) {
    right = std::min(right + (screen.left() - left), screenRight);
    left = screen.left();
  }
  if (top < screen.top()) {
    bottom = std::min(bottom + (screen.top() - top), screenBottom);
    top = screen.top();
  }
  // QRect corners are inclusive, hence the minus one: left 100 and right 500 give corners 100 and
  // 499, a width of 400.
  return QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
               QPoint(static_cast<int>(right - 1), static_cast<int>(bottom - 1)));
}

void CentreForm(QWidget& Form) {
  QWidget* main = MainScreenWidget();
  const QRect available = AvailableFor(Form);
  // The class name is tested as well, so the main window goes to the screen even before it has
  // registered itself.
  const bool onScreen = strcasecmp(FormClassName(Form).c_str(), "TMainScreen") == 0 ||
                        main == nullptr || main == &Form || main->isMaximized();
  const QRect over = onScreen ? available : main->geometry();
  Form.move(CentredPosition(Form.size(), over, available));
  const Qt::WindowFlags flags = Form.windowFlags();
  if (flags.testFlag(Qt::WindowMaximizeButtonHint) && !flags.testFlag(Qt::WindowSystemMenuHint))
    Form.setWindowFlags(flags | Qt::WindowSystemMenuHint);
}

void RestoreFormPlacement(QWidget& Form) {
  IniFile ini(GetIniFileName());
  ini.Load();
  const std::string section = SectionOf(Form);
  const int left = ini.ReadInteger(section, "Left", 0);
  const int top = ini.ReadInteger(section, "Top", 0);
  const int right = ini.ReadInteger(section, "Right", 0);
  const int bottom = ini.ReadInteger(section, "Bottom", 0);
  const bool maximized = ini.ReadBool(section, "Maximized", Form.isMaximized());
  // Missing keys read as zero, so a form never saved fails this test and is centred.
  if (bottom != 0 && right > left && bottom > top) {
    const QRect rect = FitSavedRect(left, top, right, bottom, AvailableFor(Form));
    if (OnWayland())
      Form.resize(rect.size());
    else
      Form.setGeometry(rect);
  } else {
    CentreForm(Form);
  }
  // Set after the rectangle, so that leaving the maximised state returns the form to its restored
  // size.
  if (maximized)
    Form.setWindowState(Form.windowState() | Qt::WindowMaximized);
}

bool SavePlacementOf(QWidget& Form) {
  QRect normal = Form.geometry();
  // The current geometry of a maximised or minimised form is not the one to come back to; the
  // normal one is taken when Qt knows it.
  if ((Form.isMaximized() || Form.isMinimized()) && Form.normalGeometry().isValid())
    normal = Form.normalGeometry();
  IniFile ini(GetIniFileName());
  // Stops before writing when the existing settings could not be loaded, so they are not replaced
  // by this section alone.
  if (ini.Load() != 0)
    return false;
  const std::string section = SectionOf(Form);
  ini.WriteInteger(section, "Left", normal.left());
  ini.WriteInteger(section, "Top", normal.top());
  // Not normal.right(), which in Qt is one less than left plus width.
  ini.WriteInteger(section, "Right", normal.left() + normal.width());
  ini.WriteInteger(section, "Bottom", normal.top() + normal.height());
  ini.WriteBool(section, "Maximized", Form.isMaximized());
  return ini.Save() == 0;
}

} // namespace qv
