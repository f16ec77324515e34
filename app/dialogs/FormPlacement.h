#pragma once
// Where forms go on the screen: centring dialogs over the main window, and the remembered place
// of the main window, the template chooser and the viewer form in "QV.INI".
//
// A form remembers its place in the section "<class name>_Placement", followed by the screen's
// pixels per inch when that is more than 96 (96 x the device pixel ratio, rounded: 120 at 125 %).
// Keys "Left", "Top", "Right", "Bottom" (the normal, not maximised, rectangle in logical pixels)
// and "Maximized". The class name is the form's Qt class name (TMainScreen, ...). On Wayland,
// where a program cannot place its windows, only the size and the maximised state come back.
#include <QPoint>
#include <QRect>
#include <string>

class QWidget;

namespace qv {

// The main window, over which dialogs are centred; null until the main window sets itself.
void SetMainScreenWidget(QWidget* mainScreen);
QWidget* MainScreenWidget();

// Centres the form over the main window, or on the screen for the main window itself or while
// the main window is maximised, and keeps it inside the available screen. A form with a
// maximise button gets the system menu too.
void CentreForm(QWidget& Form);
void RestoreFormPlacement(QWidget& Form);
// False when the settings file could not be written (nothing is shown).
bool SavePlacementOf(QWidget& Form);
inline void SaveFormPlacement(QWidget& Form) {
  SavePlacementOf(Form);
}

// Its building blocks, for the tests.
int PlacementDpi(double devicePixelRatio);
std::string PlacementSection(const std::string& className, int dpi);
// The top-left corner that centres size within over, kept inside available (a form larger than
// available starts at its top-left corner). Division rounds toward zero.
QPoint CentredPosition(QSize size, const QRect& over, const QRect& available);
// A saved rectangle moved left and up so that it ends inside the screen, right and down so that
// it begins inside it, and cut where it is larger than the screen.
QRect FitSavedRect(int left, int top, int right, int bottom, const QRect& screen);

} // namespace qv
