// The markup label, the graphic panel and the enter edit, drawn offscreen and compared pixel by
// pixel with what QPainter draws itself or with the rings worked out here.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include <gtest/gtest.h>

#include "app/controls/EnterEdit.h"
#include "app/controls/GraphicPanel.h"
#include "app/controls/MarkupLabel.h"

namespace {

QImage Render(QWidget& w, QColor background) {
  QImage img(w.size(), QImage::Format_ARGB32);
  img.fill(background);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

class MarkupLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font_.setFamily("Liberation Sans");
    font_.setPixelSize(14);
    label_.setFont(font_);
    label_.resize(320, 40);
    label_.SetTransparent(false);
    label_.SetColor(Qt::white);
    label_.SetFontColor(Qt::black);
  }
  // What QPainter draws for runs of (text, bold) placed one after the other on one line.
  QImage Peer(const std::vector<std::pair<QString, bool>>& runs) {
    QImage img(label_.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    int x = 0;
    for (const auto& [text, bold] : runs) {
      QFont f = font_;
      f.setBold(bold);
      p.setFont(f);
      p.setPen(Qt::black);
      const QFontMetrics fm(f, &img);
      p.drawText(QPoint(x, fm.ascent()), text);
      x += fm.horizontalAdvance(text);
    }
    return img;
  }
  QImage Draw(const QString& caption) {
    label_.SetCaption(caption);
    return Render(label_, Qt::white);
  }
  QFont font_;
  qv::TRWLabel label_;
};

TEST_F(MarkupLabelTest, RunsDrawAsQPainterDrawsThem) {
  struct Case {
    const char* caption;
    std::vector<std::pair<QString, bool>> runs;
  };
  const std::vector<Case> cases = {
      {"\\Bbold\\b rest", {{"bold", true}, {" rest", false}}},
      {"\\\\B plain", {{"\\B plain", false}}},
      {"plain \\Bthen\\N back", {{"plain ", false}, {"then", true}, {" back", false}}},
      {"\\\\", {{"\\", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(Draw(c.caption), Peer(c.runs));
  }
}

TEST_F(MarkupLabelTest, ColourCodesGiveThatColourOnly) {
  const QImage img = Draw("\\cred Red \\cBLUE");
  int inked = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c == QColor(Qt::white))
        continue;
      ++inked;
      EXPECT_EQ(c.green(), c.blue()) << x << "," << y; // white blended with red only
    }
  EXPECT_GT(inked, 20);
}

TEST_F(MarkupLabelTest, LineBreaksAndWrapping) {
  const QImage two = Draw("a\\lbb");
  EXPECT_EQ(Draw("a\r\nb"), two);
  EXPECT_EQ(Draw("a\\LBb"), two);
  EXPECT_EQ(Draw("a\rb"), two);
  EXPECT_NE(Draw("ab"), two);
  const int line = QFontMetrics(font_).height();
  EXPECT_EQ(label_.LayoutText("a\\lbb", QRect(0, 0, 320, 40), nullptr).height(), 2 * line);

  // Centred vertically: two lines in 40 pixels start at 20 - one line (6 for 14-pixel lines).
  label_.SetVertAlignment(qv::vaCenter);
  Draw("one\\lbtwo");
  EXPECT_EQ(label_.PaintedBlock().top(), 20 - line);

  const int abc = QFontMetrics(font_).horizontalAdvance("abc");
  QStringList lines;
  label_.LayoutText("abcdefgh", QRect(0, 0, abc, 40), nullptr, &lines);
  EXPECT_EQ(lines, (QStringList{"abc", "def", "gh"}));
  // A word broken between characters never splits a code.
  lines.clear();
  label_.LayoutText("ab\\Bcdef", QRect(0, 0, abc, 40), nullptr, &lines);
  for (const auto& l : lines)
    EXPECT_FALSE(l.endsWith(QChar(1))) << l.toStdString();
  EXPECT_EQ(lines.join("").remove(QChar(1)).remove('d'), "abcef"); // 'd' is bold's code letter
  // Not even one character fits: each word stands whole on its own line.
  lines.clear();
  label_.LayoutText("ab cd", QRect(0, 0, 1, 40), nullptr, &lines);
  EXPECT_EQ(lines, (QStringList{"ab", "cd"}));
  // A bold code in the first line keeps the next lines bold.
  label_.SetVertAlignment(qv::vaTop);
  const QImage carried = Draw("\\Bx\\lby");
  EXPECT_NE(carried, Draw("\\Bx\\b\\lby"));
}

TEST_F(MarkupLabelTest, EmptyAndTransparent) {
  EXPECT_EQ(Draw(""), Peer({}));
  label_.SetColor(Qt::yellow);
  EXPECT_EQ(Draw("").pixelColor(5, 5), QColor(Qt::yellow)); // opaque: filled
  label_.SetTransparent(true);
  EXPECT_FALSE(label_.autoFillBackground());
  label_.SetCaption("");
  const QImage clear = Render(label_, Qt::green);
  EXPECT_EQ(clear.pixelColor(5, 5), QColor(Qt::green)); // transparent: left alone
}

// The panel's rings worked out pixel by pixel: ring i of a rect (l, t, r, b inclusive) has the
// top colour on its left and top sides, the bottom colour on its right and bottom sides and on
// the top-right and bottom-left corners.
struct Ring {
  QColor top, bottom;
};

QImage Expected(QSize size, const std::vector<Ring>& rings, QColor inside) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(inside);
  int l = 0, t = 0, r = size.width() - 1, b = size.height() - 1;
  for (const auto& ring : rings) {
    for (int x = l; x <= r; ++x)
      for (int y = t; y <= b; ++y) {
        if (x != l && x != r && y != t && y != b)
          continue;
        const bool bottom = x == r || y == b;
        img.setPixelColor(x, y, bottom ? ring.bottom : ring.top);
      }
    ++l, ++t, --r, --b;
  }
  return img;
}

class GraphicPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QPalette p = panel_.palette();
    p.setColor(QPalette::Button, face_);
    p.setColor(QPalette::Light, light_);
    p.setColor(QPalette::Dark, dark_);
    panel_.setPalette(p);
    panel_.SetColor(face_);
  }
  QColor face_{200, 200, 200}, light_{255, 255, 255}, dark_{100, 100, 100};
  qv::TGraphicPanel panel_;
};

TEST_F(GraphicPanelTest, RingsArePixelExact) {
  EXPECT_EQ(panel_.size(), QSize(185, 41));
  EXPECT_EQ(Render(panel_, Qt::red), Expected({185, 41}, {{light_, dark_}}, face_));

  panel_.SetBevelOuter(qv::bvLowered);
  panel_.SetBevelWidth(2);
  EXPECT_EQ(Render(panel_, Qt::red),
            Expected({185, 41}, {{dark_, light_}, {dark_, light_}}, face_));

  panel_.SetBevelOuter(qv::bvRaised);
  panel_.SetBevelWidth(1);
  panel_.SetBorderStyle(qv::bsSingle);
  panel_.SetBorderWidth(3);
  panel_.SetBevelInner(qv::bvLowered);
  EXPECT_EQ(Render(panel_, Qt::red), Expected({185, 41},
                                              {{Qt::black, Qt::black},
                                               {light_, dark_},
                                               {face_, face_},
                                               {face_, face_},
                                               {face_, face_},
                                               {dark_, light_}},
                                              face_));
}

TEST_F(GraphicPanelTest, CaptionSitsInTheMiddleBand) {
  panel_.SetCaption("Ready");
  const QImage img = Render(panel_, Qt::red);
  const int h = QFontMetrics(panel_.font()).height();
  const int top = (1 + 40 - h) / 2;
  int inkTop = 1000, inkBottom = -1;
  for (int y = 1; y < 40; ++y)
    for (int x = 1; x < 184; ++x)
      if (img.pixelColor(x, y) != face_) {
        inkTop = std::min(inkTop, y);
        inkBottom = std::max(inkBottom, y);
      }
  EXPECT_GE(inkTop, top);
  EXPECT_LT(inkBottom, top + h);
}

TEST_F(GraphicPanelTest, WhichSettersRepaint) {
  const int before = panel_.Invalidations();
  panel_.SetAlignment(qv::taCenter);
  panel_.SetAlignment(qv::taCenter);
  EXPECT_EQ(panel_.Invalidations(), before + 2);
  panel_.SetBorderStyle(qv::bsSingle);
  panel_.SetBorderStyle(qv::bsSingle);
  EXPECT_EQ(panel_.Invalidations(), before + 3);
}

TEST(EnterEdit, EnterMovesOnAndClicksNothing) {
  QDialog dialog;
  auto* first = new qv::TEnterEdit(&dialog);
  auto* second = new QLineEdit(&dialog);
  auto* button = new QPushButton("OK", &dialog);
  button->setDefault(true);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(first);
  layout->addWidget(second);
  layout->addWidget(button);
  QSignalSpy clicked(button, &QPushButton::clicked);
  QSignalSpy keys(first, &qv::TEnterEdit::keyPressed);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  first->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));
  QTest::keyClicks(first, "ab");
  QTest::keyClick(first, Qt::Key_Return);
  EXPECT_TRUE(second->hasFocus());
  EXPECT_EQ(first->text(), "ab");
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(keys.count(), 2); // a and b, not Enter
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Enter);
  EXPECT_TRUE(second->hasFocus());
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_TRUE(dialog.isVisible());

  qv::TEnterEdit alone; // no window around it: Enter is swallowed
  alone.show();
  QTest::keyClick(&alone, Qt::Key_Return);
  EXPECT_EQ(alone.text(), "");
}

} // namespace
