// Saves a picture of the main window as it opens on a program folder.
//
//   mainshot HOME OUT.png [incoming]   HOME is the program folder; "incoming" shows that tab
//
// The Fusion style and Liberation Sans are pinned, so that pictures compare across machines; the
// scale comes from QT_SCALE_FACTOR. Exit status: 0 saved, 1 usage, 2 not saved.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QStyleFactory>
#include <QTabBar>
#include <cstdlib>
#include <iostream>

#include "app/mainwindow/MainScreen.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont("Liberation Sans", 9));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  if (args.size() < 2) {
    std::cerr << "usage: mainshot HOME OUT.png [incoming]\n";
    return 1;
  }
  ::setenv("QUORVELLE_HOME", (QDir(args[0]).absolutePath() + "/").toLocal8Bit().constData(), 1);
  qv::TMainScreen w;
  w.Start();
  QApplication::processEvents();
  if (args.size() > 2 && args[2] == "incoming")
    w.TabSet1->setCurrentIndex(1);
  QApplication::processEvents();
  return w.grab().save(args[1]) ? 0 : 2;
}
