// quorvelle: the fax program a user starts.
#include <QApplication>

#include "app/mainwindow/MainScreen.h"
#include "app/mainwindow/SingleInstance.h"
#include "app/settings/AppPaths.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvelle"));
  // A second start brings the running copy forward and ends before it opens a table.
  qv::SingleInstance one(qv::GetAppDir());
  if (one.RaiseRunningCopy())
    return 0;
  qv::TMainScreen screen;
  one.Listen([&screen] { screen.BringForward(); });
  screen.Start();
  return QApplication::exec();
}
