// The preferences from the main window: opened at the first start with the notice, once, and
// the port chosen there written to QV.INI.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controls/RadioGroup.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/MainScreen.h"
#include "app/preferences/PreferencesDialog.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "tests/app/AppHome.h"

namespace {

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each time the preferences show: the Com port item chosen, then Accept.
void AcceptEachShowing(QTimer& timer, int comIndex, int& showings) {
  QObject::connect(&timer, &QTimer::timeout, [comIndex, &showings] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<qv::TPreferences*>(w); d && d->isVisible()) {
        ++showings;
        d->Controls().ComPort->SetItemIndex(comIndex);
        d->OkButton()->click();
      }
  });
  timer.start(50); // after the notice, which comes at once when the dialog shows
}

TEST(MainScreenPreferences, AFirstStartOpensThePreferencesWithTheNoticeOnce) {
  apptest::AppHome home;
  std::vector<std::string> boxes;
  qv::SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t) {
    boxes.push_back(caption + ": " + text.substr(0, 48));
    return qv::kIdOk;
  });
  int showings = 0;
  QTimer timer;
  AcceptEachShowing(timer, 3, showings);
  {
    qv::TMainScreen w;
    EXPECT_TRUE(w.FFirstRun);
    EXPECT_EQ(qv::Settings.ComPort, 0) << "in memory only";
    EXPECT_FALSE(std::filesystem::exists(qv::GetIniFileName()));
    w.FormActivate();
    EXPECT_EQ(showings, 1);
    EXPECT_FALSE(w.FFirstRun);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Information: Please enter information about yourself and your");
    EXPECT_NE(ReadAll(qv::GetIniFileName()).find("ComPort=3"), std::string::npos);
    EXPECT_EQ(qv::Settings.ComPort, 3);

    // From the menu: no notice again.
    w.mnuPreferences->trigger();
    EXPECT_EQ(showings, 2);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(w.mnuPreferences->isEnabled());
  }
  qv::SetMessageBoxHook({});
  qv::Settings = qv::TFaxSettings();
}

} // namespace
