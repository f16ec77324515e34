#pragma once
// formtool's preferences, modem finder and fax class check (FormtoolPrefs.cpp).
#include <QWidget>
#include <memory>
#include <string>

namespace formtool {

// "preferences", "findmodem" or "checkclass".
bool IsPrefsForm(const std::string& name);

// Runs the form modally on the program folder set in $QUORVELLE_HOME, with its QV.INI. With
// print, "Ok" (or "Accept") is pressed when the work is over, notices go to standard output
// instead of a box, and the labels and the result fields are printed. Exit status as formtool's.
int RunPrefsForm(const std::string& name, bool print);

// The form shown and done with its work, for a picture: the preferences filled with a sample
// user, the finder and the class check after a probe of missing devices.
std::unique_ptr<QWidget> ShotPrefsForm(const std::string& name);

} // namespace formtool
