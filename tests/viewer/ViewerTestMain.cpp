// The viewer tests need a QApplication (offscreen unless a test starts its own X server).
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "viewer/FaxViewWnd.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests at build time runs without the test environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // As in the program: a decode lets Qt events run.
  qv::InstallQtYieldHook();
  return RUN_ALL_TESTS();
}
