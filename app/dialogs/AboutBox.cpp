/*
 * Builds the About dialog from a mark painted in code, the program name, a version line and a
 * platform line. The version is fixed when the program is compiled, through a macro that
 * VersionLine joins to its prefix. The dialog keeps no state beyond its widgets, and OK simply
 * accepts it.
 */
#include "app/dialogs/AboutBox.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef QV_PROJECT_VERSION
// Used when the build defines no version. A build that does must pass a quoted string, since
// QStringLiteral needs a literal.
#define QV_PROJECT_VERSION "0.0"
#endif

namespace qv {

namespace {

// The program's mark: a fax page with the name beside it, drawn here (no picture ships).
QPixmap Logo() {
  QPixmap p(96, 96);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(40, 60, 110), 3));
  g.setBrush(Qt::white);
  g.drawRect(18, 8, 60, 80);
  // Draws six lines of text on the page, at y = 24, 34 and so on to 74, inside its lower edge at
  // 88.
  for (int y = 24; y < 76; y += 10)
    g.drawLine(28, y, 68, y);
  return p;
}

} // namespace

QString VersionLine() {
  return QStringLiteral("Version ") + QStringLiteral(QV_PROJECT_VERSION);
}

// CustomizeWindowHint without a close button hint asks for a title bar with no close button,
// leaving OK and Esc to end the dialog.
TSplashform::TSplashform(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      label4_(new QLabel(VersionLine(), this)),
      label3216_(new QLabel(QStringLiteral("64-bit version for Linux"), this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)) {
  setWindowTitle(QStringLiteral("About Quorvelle"));
  setMinimumSize(446, 268);
  auto* image1 = new QLabel(this);
  image1->setPixmap(Logo());
  auto* name = new QLabel(QStringLiteral("Quorvelle"), this);
  QFont big = name->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  name->setFont(big);
  auto* top = new QHBoxLayout;
  top->addWidget(image1, 0, Qt::AlignTop | Qt::AlignLeft);
  auto* text = new QVBoxLayout;
  text->addWidget(name);
  text->addWidget(label4_);
  text->addWidget(label3216_);
  text->addStretch();
  top->addLayout(text, 1);
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(rule);
  all->addLayout(buttons);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept); // OKbuttonClick
}

} // namespace qv
