#pragma once
// The small dialogs of the record commands: TFaxEditor ("Fax Information Editor") for the
// descriptive fields of an outgoing fax, TDeleteWhat ("Delete Fax") asking what to delete of a
// fax with both a body and a cover sheet, and TEditReceiveNotes ("Received Fax Notes"). They only
// collect input: the caller fills the controls from the record and writes them back after OK.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class TEnterEdit;

class TFaxEditor : public QDialog {
  Q_OBJECT
 public:
  explicit TFaxEditor(QWidget* parent = nullptr);

  TEnterEdit* Recipient() const { return recipient_; }
  TEnterEdit* FaxNumber() const { return faxNumber_; }
  TEnterEdit* Subject() const { return subject_; }
  TEnterEdit* Notes() const { return notes_; }
  TEnterEdit* Codes() const { return codes_; }
  QPushButton* AddressButton() const { return address_; }
  QPushButton* OKButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  // How the Phonebook button picks an entry; the phone book dialog unless a test sets another.
  using Picker = std::function<bool(QWidget*, std::string&, std::string&)>;
  void SetPicker(Picker p) { picker_ = std::move(p); }
  void AddressButtonClick();

 private:
  TEnterEdit *recipient_, *faxNumber_, *subject_, *notes_, *codes_;
  QPushButton *address_, *ok_, *cancel_;
  Picker picker_;
};

class TDeleteWhat : public QDialog {
  Q_OBJECT
 public:
  explicit TDeleteWhat(QWidget* parent = nullptr);
  // 0 the cover sheet, 1 the body, 2 both.
  int ItemIndex() const;
  void SetItemIndex(int i);
  QPushButton* OkButton() const { return ok_; }

 private:
  QRadioButton* items_[3];
  QPushButton* ok_;
};

class TEditReceiveNotes : public QDialog {
  Q_OBJECT
 public:
  explicit TEditReceiveNotes(QWidget* parent = nullptr);
  QLabel* Descript() const { return descript_; }
  QLineEdit* Notes() const { return notes_; }
  QPushButton* OKButton() const { return ok_; }
  QPushButton* Cancelbutton() const { return cancel_; }

 private:
  QLabel* descript_;
  QLineEdit* notes_;
  QPushButton *ok_, *cancel_;
};

} // namespace qv
