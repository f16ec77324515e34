#pragma once
// TCreateEditQuickFax ("Fax Cover Sheet Editor"): the recipient, number, subject, message,
// importance flags, notes and codes of a cover sheet, and the template it is drawn on. It only
// collects input: the caller fills the controls and FTemplateName, runs it, and after Save
// ("accepted") reads them back.
//
//   TCreateEditQuickFax editor;
//   editor.FTemplateName = "qv0001.fct";
//   editor.Recipient()->setText("Ann Lee");
//   if (editor.exec() == QDialog::Accepted) render(editor.FTemplateName, editor.MessageLines());
//
// Enter moves on in the one-line fields and starts a new line in the message; Save is the
// default button (Alt+S), Esc cancels.
#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class TEnterEdit;
class TPreviewQuickFaxForms;

class TCreateEditQuickFax : public QDialog {
  Q_OBJECT
 public:
  explicit TCreateEditQuickFax(QWidget* parent = nullptr);

  std::string FTemplateName;

  TEnterEdit* Recipient() const { return recipient_; }
  TEnterEdit* RecipientFax() const { return recipientFax_; }
  TEnterEdit* Regarding() const { return regarding_; }
  QPlainTextEdit* FaxMessage() const { return message_; }
  TEnterEdit* Notes() const { return notes_; }
  TEnterEdit* Codes() const { return codes_; }
  // cUrgent, cForReview, cPleaseComment, cPleaseReply, cPleaseRecycle (by CoverFlag).
  QCheckBox* FlagBox(int flag) const { return flags_[flag]; }
  QLabel* CurrentQFileLabel() const { return currentFile_; }
  QPushButton* AddressButton() const { return address_; }
  QPushButton* ExplorerButton1() const { return explorer_; }
  QPushButton* ChangeSenderInfoButton() const { return senderInfo_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* Cancelbutton() const { return cancel_; }

  // The message as its lines: none for an empty memo, and a line break at the very end starts
  // no line of its own ("a\n" is one line, "\n" one empty line).
  std::vector<std::string> MessageLines() const;
  void SetMessageLines(const std::vector<std::string>& lines);
  std::array<bool, 5> Flags() const;
  void SetFlags(const std::array<bool, 5>& flags);

  // The Change Sender Info button's hint: the sender's name, company, fax and voice numbers one
  // a line (CR between them), or "No sender information entered".
  std::string SenderHint() const { return senderHint_; }

  // How the buttons reach the other dialogs; tests set their own.
  using Picker = std::function<bool(QWidget*, std::string&, std::string&)>;
  using ChooserRunner = std::function<int(TPreviewQuickFaxForms&)>;
  using SenderInfoRunner = std::function<void(QWidget*)>;
  void SetPicker(Picker p) { picker_ = std::move(p); }
  void SetChooserRunner(ChooserRunner r) { chooserRunner_ = std::move(r); }
  void SetSenderInfoRunner(SenderInfoRunner r) { senderInfoRunner_ = std::move(r); }

  void OkButtonClick();
  void AddressButtonClick();
  void ExplorerButton1Click();
  void ChangeSenderInfoButtonClick();
  void BuildSenderHint();

 protected:
  QSize sizeHint() const override;
  void showEvent(QShowEvent* e) override;

 private:
  TEnterEdit *recipient_, *recipientFax_, *regarding_, *notes_, *codes_;
  QPlainTextEdit* message_;
  std::array<QCheckBox*, 5> flags_;
  QLabel* currentFile_;
  QPushButton *address_, *explorer_, *senderInfo_, *ok_, *cancel_;
  std::string senderHint_;
  Picker picker_;
  ChooserRunner chooserRunner_;
  SenderInfoRunner senderInfoRunner_;
};

} // namespace qv
