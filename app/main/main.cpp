// quorvelle: the fax program a user starts.
#include <QApplication>

#include "app/mainwindow/MainScreen.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvelle"));
  qv::TMainScreen screen;
  screen.Start();
  return QApplication::exec();
}
