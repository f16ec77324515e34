#pragma once
// TPreviewQuickFaxForms ("Select  Fax Cover Template"): the cover templates listed with a
// preview of the selected one and its description line. The caller hands in FTemplateName, the
// template's file name without folder, and reads it back after OK.
//
//   TPreviewQuickFaxForms chooser;
//   CentreForm(chooser);
//   chooser.FTemplateName = "qv0001.fct";
//   if (chooser.exec() == QDialog::Accepted) use(chooser.FTemplateName);
//
// Arrows move through the list and show each template as they go; Enter or a double click takes
// the selected one. Its size and maximised state are remembered in "QV.INI".
#include <QDialog>
#include <QImage>
#include <string>
#include <vector>

#include "app/covers/CoverTemplateFiles.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace qv {

class TPreviewQuickFaxForms : public QDialog {
  Q_OBJECT
 public:
  explicit TPreviewQuickFaxForms(QWidget* parent = nullptr);

  // Lists the templates of these folders (the user's and the shipped ones by default).
  void SetTemplateFolders(const std::vector<std::string>& folders);

  std::string FTemplateName;

  QListWidget* FileListBox1() const { return list_; }
  QLabel* Image1() const { return image_; }
  QLabel* DescriptionPanel() const { return description_; }
  QPushButton* OKButton() const { return ok_; }
  QPushButton* Cancelbutton() const { return cancel_; }
  // The selected template's full path; "" with none selected.
  std::string SelectedPath() const;

  void FileListBox1Change();
  void OKButtonClick();

  // The picture's size on the page of the dialog, in logical pixels.
  static constexpr int kPreviewWidth = 816;
  static constexpr int kPreviewHeight = 1056;

 protected:
  QSize sizeHint() const override;
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void ShowPicture(const QImage& picture);

  std::vector<CoverTemplateFile> files_;
  QListWidget* list_;
  QScrollArea* scroll_;
  QLabel* image_;
  QLabel* description_;
  QPushButton *ok_, *cancel_;
};

} // namespace qv
