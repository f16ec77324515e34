#pragma once
// The phone book dialogs: TPhoneBook ("Phone Book Browser") lists the entries of "QVPB.DBF" in
// name order and adds, edits and deletes them; in pick mode it also returns the entry the user
// accepts. TPhoneBookEditor ("Phone Book Editor") edits one entry.
//
//   TPhoneBook book;
//   if (!book.OpenTable()) return;        // not shown when the table cannot be opened
//   book.SetPickMode(true);
//   CentreForm(book);
//   if (book.exec() == QDialog::Accepted) use(book.FSelectedName, book.FSelectedPhone);
//
// Each showing opens the table shared and closes it with the dialog. Esc closes; a double click
// or Enter on a row accepts it (pick mode) or edits it; the Delete key deletes.
#include <QDialog>
#include <string>

#include "app/tables/FaxTables.h"

class QLineEdit;
class QPushButton;
class QTableView;

namespace qv {

class TableModel;

class TPhoneBookEditor : public QDialog {
  Q_OBJECT
 public:
  explicit TPhoneBookEditor(QWidget* parent = nullptr);
  QLineEdit* Name() const { return name_; }
  QLineEdit* Number() const { return number_; }
  QPushButton* OKButton() const { return ok_; }
  QPushButton* Cancelbutton() const { return cancel_; }

 private:
  QLineEdit* name_;
  QLineEdit* number_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

class TPhoneBook : public QDialog {
  Q_OBJECT
 public:
  explicit TPhoneBook(QWidget* parent = nullptr);
  ~TPhoneBook() override;

  // Opens "QVPB.DBF" shared (creating it when missing); false when it cannot be opened.
  bool OpenTable();
  // Pick mode: Accept and Cancel instead of Close.
  void SetPickMode(bool pick);

  std::string FSelectedName;
  std::string FSelectedPhone;

  QTableView* PhoneGrid() const { return grid_; }
  TableModel* Model() const { return model_; }
  TableComponent& PhoneTable() { return table_; }
  QPushButton* Addbutton() const { return add_; }
  QPushButton* Modifybutton() const { return modify_; }
  QPushButton* Deletebutton() const { return delete_; }
  QPushButton* Helpbutton() const { return help_; }
  QPushButton* Closebutton() const { return close_; }
  QPushButton* OKButton() const { return ok_; }
  QPushButton* Cancelbutton() const { return cancel_; }

  // For tests and callers that drive the editor: it is handed to this before it runs.
  using EditorHook = std::function<void(TPhoneBookEditor&)>;
  void SetEditorHook(EditorHook hook) { editorHook_ = std::move(hook); }

  void AddbuttonClick();
  void ModifyButtonClick();
  void DeleteButtonClick();
  void AcceptbuttonClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SetButtons();
  void Reload(uint32_t select);
  void FollowGrid();
  bool RunEditor(TPhoneBookEditor& editor);

  TableComponent table_;
  TableModel* model_ = nullptr;
  QTableView* grid_;
  QPushButton *add_, *modify_, *delete_, *help_, *close_, *ok_, *cancel_;
  EditorHook editorHook_;
};

// Opens the phone book in pick mode over parent; true and the entry when one was accepted.
bool PickFromPhoneBook(QWidget* parent, std::string& name, std::string& phone);

} // namespace qv
