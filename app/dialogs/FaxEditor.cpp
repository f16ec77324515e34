/*
 * Holds three small dialogs: one edits the recipient and notes of a fax, one asks which part of a
 * fax to delete, and one edits the notes of a received fax. Each builds its widgets in the
 * constructor and just collects input; nothing is stored or deleted here. Accept and cancel go
 * straight to QDialog, without checking what was entered, so the caller reads the fields after an
 * accepted exec and does any checks itself.
 */
#include "app/dialogs/FaxEditor.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/controls/EnterEdit.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/tables/PhoneBook.h"

namespace qv {

namespace {

// Makes a field that takes at most limit characters and is wide enough to show about that many: a
// limit of 35 asks for 37 average characters, two of them spare for the frame. The parent owns the
// field.
TEnterEdit* Edit(QWidget* parent, int limit, const char* hint) {
  auto* e = new TEnterEdit(parent);
  e->setMaxLength(limit);
  e->setToolTip(hint);
  e->setMinimumWidth(QFontMetrics(e->font()).averageCharWidth() * (limit + 2));
  return e;
}

} // namespace

// picker_ starts as PickFromPhoneBook and is called through the member, so the Phonebook button
// follows whatever picker_ holds at the time of the click. The letters after "&" are Alt shortcuts
// and must stay different from each other within the dialog.
TFaxEditor::TFaxEditor(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      recipient_(Edit(this, 35, "Enter recipient name here")),
      faxNumber_(Edit(this, 25, "Enter recipient fax number here")),
      subject_(Edit(this, 50, "Enter subject (topic) of fax here")),
      notes_(Edit(this, 50, "Notes are not part of the fax; they are for your own reference")),
      codes_(Edit(this, 25, "Codes are not part of the fax; they are for your own reference")),
      address_(new QPushButton("&Phonebook", this)), ok_(new QPushButton("&Accept", this)),
      cancel_(new QPushButton("Cance&l", this)), picker_(PickFromPhoneBook) {
  setWindowTitle("Fax Information Editor");
  setMinimumSize(569, 243);
  address_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  auto* form = new QFormLayout;
  auto* recipientRow = new QHBoxLayout;
  recipientRow->addWidget(recipient_, 1);
  recipientRow->addWidget(address_);
  // The label of a row that holds a layout names no field by itself: a screen reader would read
  // the recipient's field without a name.
  auto* recipientLabel = new QLabel("Recipient", this);
  recipientLabel->setBuddy(recipient_);
  form->addRow(recipientLabel, recipientRow);
  form->addRow("Recipient Fax#", faxNumber_);
  form->addRow("Regarding", subject_);
  form->addRow("Notes", notes_);
  form->addRow("Codes", codes_);
  auto* help = new QPushButton("&Help", this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(help);
  bar->addStretch();
  bar->addWidget(ok_);
  bar->addWidget(cancel_);
  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addStretch();
  all->addLayout(bar);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, [] { ShowHelp(1015); });
  connect(address_, &QPushButton::clicked, this, &TFaxEditor::AddressButtonClick);
  CentreForm(*this); // FormCreate
}

// Name and number are replaced together, and only when the picker reports a choice; a cancelled
// pick, or an empty picker_, leaves what the user typed.
void TFaxEditor::AddressButtonClick() {
  std::string name, phone;
  if (picker_ && picker_(this, name, phone)) {
    recipient_->setText(QString::fromStdString(name));
    faxNumber_->setText(QString::fromStdString(phone));
  }
}

// Offers cover, body or both as radio buttons. Their order in items_ is the meaning of ItemIndex:
// 0 for the cover, 1 for the body, 2 for both, so reordering the texts changes what callers get.
TDeleteWhat::TDeleteWhat(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ok_(new QPushButton("&Ok", this)) {
  setWindowTitle("Delete Fax");
  auto* group = new QGroupBox("What do you want to delete?", this);
  auto* g = new QVBoxLayout(group);
  // "&&" shows as a single ampersand; one alone would be taken as a shortcut mark.
  const char* texts[] = {"Delete Fax Cover", "Delete Fax Body",
                         "Delete Both Fax Cover && Fax Body"};
  for (int i = 0; i < 3; ++i) {
    items_[i] = new QRadioButton(texts[i], group);
    g->addWidget(items_[i]);
  }
  // Both is preselected, so pressing Enter at once accepts index 2.
  items_[2]->setChecked(true);
  auto* help = new QPushButton("&Help", this);
  auto* cancel = new QPushButton("Cance&l", this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(help);
  bar->addStretch();
  bar->addWidget(ok_);
  bar->addWidget(cancel);
  auto* all = new QVBoxLayout(this);
  all->addWidget(group);
  all->addLayout(bar);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, [] { ShowHelp(1031); });
}

// Radio buttons with the same parent exclude each other, so at most one is checked; -1 means that
// none is.
int TDeleteWhat::ItemIndex() const {
  for (int i = 0; i < 3; ++i)
    if (items_[i]->isChecked())
      return i;
  return -1;
}

// An index outside 0 to 2 is ignored and the earlier choice stays. Checking one button unchecks
// the others, so no clearing is needed.
void TDeleteWhat::SetItemIndex(int i) {
  if (i >= 0 && i < 3)
    items_[i]->setChecked(true);
}

// descript_ starts empty above the field.
TEditReceiveNotes::TEditReceiveNotes(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      descript_(new QLabel(this)), notes_(new QLineEdit(this)),
      ok_(new QPushButton("&Accept", this)), cancel_(new QPushButton("Cance&l", this)) {
  setWindowTitle("Received Fax Notes");
  notes_->setMaxLength(60);
  // Room for the 60 characters allowed above and two spare; change both numbers together.
  notes_->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 62);
  ok_->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  cancel_->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  // Neither button is the default; Esc still cancels, as users expect of a dialog.
  ok_->setAutoDefault(false);
  // Push buttons in a QDialog are auto-default unless told otherwise, so without this call and the
  // one above Enter in the notes field would press one of them.
  cancel_->setAutoDefault(false);
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  bar->addWidget(ok_);
  bar->addWidget(cancel_);
  auto* all = new QVBoxLayout(this);
  all->addWidget(descript_);
  all->addWidget(new QLabel("Notes", this));
  all->addWidget(notes_);
  all->addLayout(bar);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace qv
