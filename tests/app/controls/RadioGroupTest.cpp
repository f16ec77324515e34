// The radio group: its item index, the column order of its items, and one Tab stop.
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/controls/RadioGroup.h"

namespace {

using qv::RadioGroup;

// Out of range means no choice at all: the group neither clamps the index nor keeps the old button
// checked.
TEST(RadioGroup, AnIndexOutsideTheListLeavesNoneChosen) {
  RadioGroup g("Port", {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"}, 2);
  EXPECT_EQ(g.ItemIndex(), -1);
  for (int i : {0, 5, 2}) {
    g.SetItemIndex(i);
    EXPECT_EQ(g.ItemIndex(), i);
  }
  // Each round chooses 2 first, so -1 can only come from the bad index clearing a real choice.
  // With six items, 6 is the first index past the end.
  for (int i : {6, -1, -7}) {
    g.SetItemIndex(2);
    g.SetItemIndex(i);
    EXPECT_EQ(g.ItemIndex(), -1) << i;
  }
  g.Button(4)->click();
  EXPECT_EQ(g.ItemIndex(), 4);
}

TEST(RadioGroup, ItemsFillTheColumnsTopToBottom) {
  RadioGroup g("Port", {"Com1", "Com2", "Com3", "Com4", "Com5"}, 2);
  g.show();
  // Three rows: Com1 to Com3 on the left, Com4 and Com5 on the right.
  EXPECT_EQ(g.Button(0)->x(), g.Button(2)->x());
  // Button 3 must open the second column level with button 0, since five items over two columns
  // need three rows.
  EXPECT_LT(g.Button(2)->x(), g.Button(3)->x());
  EXPECT_EQ(g.Button(0)->y(), g.Button(3)->y());
  EXPECT_GT(g.Button(2)->y(), g.Button(1)->y());
}

TEST(RadioGroup, TabEntersTheGroupAtTheChosenButtonAndLeavesIt) {
  QWidget w;
  auto* before = new QLineEdit(&w);
  auto* g = new RadioGroup("Tone or Pulse", {"Tone", "Pulse", "Other"}, 1, &w);
  auto* after = new QLineEdit(&w);
  auto* layout = new QVBoxLayout(&w);
  layout->addWidget(before);
  layout->addWidget(g);
  layout->addWidget(after);
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // With -1 no button is checked, and std::max(-1, 0) expects Tab to land on button 0.
  for (int chosen : {-1, 1, 2}) {
    g->SetItemIndex(chosen);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), g->Button(std::max(chosen, 0))) << chosen;
    // The second Tab must skip the group's other buttons and reach the next field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << chosen;
  }
}

} // namespace
