#pragma once
// "About Quorvelle": the program's mark, its version and the platform line, and OK.
#include <QDialog>

class QLabel;
class QPushButton;

namespace qv {

class TSplashform : public QDialog {
  Q_OBJECT
 public:
  explicit TSplashform(QWidget* parent = nullptr);

  QLabel* Label4() const { return label4_; }
  QLabel* Label3216() const { return label3216_; }
  QPushButton* Okbutton() const { return ok_; }

 private:
  QLabel* label4_;
  QLabel* label3216_;
  QPushButton* ok_;
};

// "Version " and the project's version.
QString VersionLine();

} // namespace qv
