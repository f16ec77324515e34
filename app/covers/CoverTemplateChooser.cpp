/*
 * Lets the user pick a cover template from a list while a picture and a description line follow
 * the selection. The constructor fills the list but selects nothing, because the caller sets
 * FTemplateName afterwards; showEvent then selects the matching row. From there each change of row
 * runs FileListBox1Change, which updates FTemplateName, the picture and the description. Row
 * numbers of list_ are indexes into files_, so the two must be filled together. FTemplateName
 * changes with the selection, before OK, so its value counts for the caller only when the dialog
 * was accepted.
 */
#include "app/covers/CoverTemplateChooser.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <strings.h>

#include "app/covers/CoverTemplate.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/SystemBeep.h"

namespace qv {

namespace {

// A description is UTF-8 when it reads as such, else the Windows-1252 of older templates.
QString DescriptionText(const std::string& line) {
  // The decoder reports errors only for what it has already converted, so the text is decoded
  // before hasError is asked. A byte E9 followed by a space is not valid UTF-8 and sends the line
  // to the Windows-1252 conversion.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(QByteArray::fromStdString(line));
  return utf8.hasError() ? QString::fromStdString(Cp1252ToUtf8(line)) : text;
}

} // namespace

TPreviewQuickFaxForms::TPreviewQuickFaxForms(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      list_(new QListWidget(this)), scroll_(new QScrollArea(this)), image_(new QLabel),
      description_(new QLabel(this)), ok_(new QPushButton("Ok", this)),
      cancel_(new QPushButton("Cancel", this)) {
  setWindowTitle("Select  Fax Cover Template");
  resize(630, 415);

  auto* listLabel = new QLabel("Fax Cover Templates", this);
  listLabel->setBuddy(list_);
  list_->setToolTip("Select the fax cover form to use as a template");
  list_->setAccessibleName("Fax Cover Templates");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* left = new QVBoxLayout;
  left->addWidget(listLabel);
  left->addWidget(list_, 1);

  image_->setFixedSize(kPreviewWidth, kPreviewHeight);
  image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image_->setAutoFillBackground(true);
  QPalette white = image_->palette();
  white.setColor(QPalette::Window, Qt::white);
  image_->setPalette(white);
  scroll_->setPalette(white);
  scroll_->setBackgroundRole(QPalette::Window);
  // image_ was created without a parent; the scroll area takes ownership of it here. Its fixed
  // size is larger than the dialog's starting size, hence the scrolling.
  scroll_->setWidget(image_);
  scroll_->setFocusPolicy(Qt::NoFocus);
  auto* previewLabel = new QLabel("Preview", this);
  auto* right = new QVBoxLayout;
  right->addWidget(previewLabel);
  right->addWidget(scroll_, 1);

  auto* panels = new QHBoxLayout;
  panels->addLayout(left, 1);
  panels->addLayout(right, 2);

  description_->setFrameShape(QFrame::StyledPanel);
  description_->setFrameShadow(QFrame::Sunken);
  // Keeps a description that contains markup characters from being shown as rich text.
  description_->setTextFormat(Qt::PlainText);
  description_->setAccessibleName("Description");

  auto* help = new QPushButton("Help", this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(help);
  bar->addStretch();
  bar->addWidget(ok_);
  bar->addWidget(cancel_);

  auto* all = new QVBoxLayout(this);
  all->addLayout(panels, 1);
  all->addWidget(description_);
  all->addLayout(bar);

  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &TPreviewQuickFaxForms::OKButtonClick);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, [] { ShowHelp(1030); });
  connect(list_, &QListWidget::currentRowChanged, this, &TPreviewQuickFaxForms::FileListBox1Change);
  connect(list_, &QListWidget::itemDoubleClicked, this, &TPreviewQuickFaxForms::OKButtonClick);

  // Selects no row, so FTemplateName is still untouched when the constructor returns.
  SetTemplateFolders(CoverTemplateFolders());
  RestoreFormPlacement(*this); // FormCreate
}

void TPreviewQuickFaxForms::SetTemplateFolders(const std::vector<std::string>& folders) {
  // Clearing and filling can move the current row. Unblocked, that would run FileListBox1Change,
  // which overwrites FTemplateName and may show a message before the dialog is even visible.
  const QSignalBlocker quiet(list_);
  files_ = ListCoverTemplates(folders);
  list_->clear();
  for (const CoverTemplateFile& f : files_)
    list_->addItem(QString::fromStdString(f.Name));
  list_->setCurrentRow(-1);
}

QSize TPreviewQuickFaxForms::sizeHint() const {
  return QSize(630, 415).expandedTo(minimumSizeHint());
}

std::string TPreviewQuickFaxForms::SelectedPath() const {
  const int row = list_->currentRow();
  // The check covers both no selection (-1) and a row beyond files_.
  return row >= 0 && row < static_cast<int>(files_.size()) ? files_[row].Path : std::string();
}

void TPreviewQuickFaxForms::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A dialog shown again keeps the row it has. With no templates FTemplateName stays as the caller
  // set it.
  if (files_.empty() || list_->currentRow() >= 0)
    return;
  // Without a match the first template is selected, and its name replaces the caller's.
  int row = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (strcasecmp(files_[i].Name.c_str(), FTemplateName.c_str()) == 0) {
      row = static_cast<int>(i);
      break;
    }
  }
  list_->setCurrentRow(row); // runs the selection handler
}

// OK, Cancel, Esc and closing the window end here, so the placement is saved whichever way the
// dialog is left.
void TPreviewQuickFaxForms::done(int r) {
  SaveFormPlacement(*this); // FormClose
  QDialog::done(r);
}

void TPreviewQuickFaxForms::ShowPicture(const QImage& picture) {
  if (picture.isNull()) {
    image_->clear();
    return;
  }
  // Drawn at the screen's own pixels, so that it stays sharp on a high-density screen.
  const qreal ratio = devicePixelRatioF();
  // Stretched to the full page whatever the picture's own proportions. At a ratio of 2 the pixmap
  // has 1632 x 2112 pixels.
  QPixmap pixmap =
      QPixmap::fromImage(picture.convertToFormat(QImage::Format_RGB32)
                             .scaled(qRound(kPreviewWidth * ratio), qRound(kPreviewHeight * ratio),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  // Without the ratio those 1632 pixels would count as logical ones, and the 816 wide label would
  // show just a part of the picture.
  pixmap.setDevicePixelRatio(ratio);
  image_->setPixmap(pixmap);
}

void TPreviewQuickFaxForms::FileListBox1Change() {
  const std::string path = SelectedPath();
  if (path.empty())
    return;
  // The name first: a preview or description that cannot be read must not leave the list
  // showing one template while OK returns another.
  FTemplateName = files_[list_->currentRow()].Name;

  QImage picture;
  if (const std::string bmp = FindCompanionFile(path, ".bmp"); !bmp.empty()) {
    QImageReader reader(QString::fromStdString(bmp));
    picture = reader.read();
  }
  // Without a picture of its own the previous template's must not stay on show.
  ShowPicture(picture);
  if (picture.isNull())
    ShowInformation("Image not available");

  const std::string des = FindCompanionFile(path, ".des");
  const QString description = des.empty() ? QString() : DescriptionText(ReadDescriptionLine(des));
  description_->setText(description);
  // A screen reader cannot see the picture, so the description stands in as its name.
  image_->setAccessibleName(description.isEmpty() ? QString("Preview") : description);
}

void TPreviewQuickFaxForms::OKButtonClick() {
  // Keeps the dialog open with nothing selected, so an accepted dialog has a template chosen.
  if (list_->currentRow() < 0) {
    SystemBeep();
    return;
  }
  accept();
}

} // namespace qv
