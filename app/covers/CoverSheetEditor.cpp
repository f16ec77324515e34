/*
 * Builds the cover sheet form in code and moves its contents in and out as plain values. The
 * controls hold the user's input, while the template name is a separate public string that the
 * label shows once the form appears and again after the chooser has run. Save goes through a check
 * of the required fields before the dialog is accepted. The phone book, the template chooser and
 * the sender settings are reached through replaceable functions, and the buttons' handlers copy
 * their results back into the form.
 */
#include "app/covers/CoverSheetEditor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <iterator>

#include "app/controls/EnterEdit.h"
#include "app/covers/CoverData.h"
#include "app/covers/CoverTemplateChooser.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/preferences/PreferencesDialog.h"
#include "app/settings/FaxSettings.h"
#include "app/tables/PhoneBook.h"

namespace qv {

namespace {

// A limit of 0 leaves the control's own maximum length in place.
TEnterEdit* Edit(QWidget* parent, const char* name, int limit, const char* hint) {
  auto* e = new TEnterEdit(parent);
  if (limit > 0)
    e->setMaxLength(limit);
  e->setToolTip(hint);
  e->setAccessibleName(name);
  return e;
}

// The label texts used here have no ampersand, so the buddy adds no Alt key; it ties the label to
// its field for accessibility tools.
QLabel* LabelFor(QWidget* parent, const char* text, QWidget* buddy) {
  auto* l = new QLabel(text, parent);
  l->setBuddy(buddy);
  return l;
}

} // namespace

// Every control gets the dialog or the group box as its parent, so Qt deletes them with the form.
// The window flags ask for a title bar without the usual close button, which leaves Save, Cancel
// and Esc as the ways out.
TCreateEditQuickFax::TCreateEditQuickFax(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      recipient_(Edit(this, "Recipient", 0, "Enter recipient name here")),
      recipientFax_(Edit(this, "Recipient Fax Number", 0, "Enter recipient fax number here")),
      regarding_(Edit(this, "Regarding", 0, "Enter the subject of the fax here")),
      notes_(Edit(this, "Notes", 50,
                  "Notes are not part of the fax; they are for your own reference")),
      codes_(Edit(this, "Codes", 25,
                  "Codes are not part of the fax; they are for your own reference")),
      message_(new QPlainTextEdit(this)), currentFile_(new QLabel(this)),
      address_(new QPushButton("&Phonebook", this)),
      explorer_(new QPushButton("&Select Fax Cover Template", this)),
      senderInfo_(new QPushButton("&Change Sender Info", this)),
      ok_(new QPushButton("&Save", this)), cancel_(new QPushButton("Cance&l", this)),
      picker_(PickFromPhoneBook),
      chooserRunner_([](TPreviewQuickFaxForms& chooser) { return chooser.exec(); }),
      // The sender is the user of the preferences: changed there and saved at once.
      senderInfoRunner_([](QWidget* owner) { EditPreferences(false, owner); }) {
  setWindowTitle("Fax Cover Sheet Editor");

  message_->setAccessibleName("Message");
  message_->setToolTip("Enter the message of the cover sheet here");
  message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Without this, Tab would insert a tab character and the keyboard could not move on from the
  // message.
  message_->setTabChangesFocus(true);
  message_->setMinimumHeight(QFontMetrics(font()).lineSpacing() * 4);
  address_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  address_->setToolTip("Pick the recipient from the phone book");
  address_->setAutoDefault(false);

  auto* fields = new QGridLayout;
  fields->addWidget(LabelFor(this, "Recipient", recipient_), 0, 0);
  fields->addWidget(recipient_, 0, 1);
  fields->addWidget(address_, 0, 2);
  fields->addWidget(LabelFor(this, "Recipient Fax Number", recipientFax_), 1, 0);
  fields->addWidget(recipientFax_, 1, 1, 1, 2);
  fields->addWidget(LabelFor(this, "Regarding", regarding_), 2, 0);
  fields->addWidget(regarding_, 2, 1, 1, 2);
  fields->addWidget(LabelFor(this, "Message", message_), 3, 0, Qt::AlignTop);
  fields->addWidget(message_, 3, 1, 1, 2);
  // Spare height goes to the message row and spare width to the column of the fields.
  fields->setRowStretch(3, 1);
  fields->setColumnStretch(1, 1);

  auto* group = new QGroupBox("Importance Flags", this);
  auto* g = new QGridLayout(group);
  const char* flagTexts[] = {"Urgent", "For Review", "Please Comment", "Please Reply",
                             "Please Recycle"};
  // The position in flagTexts is the flag's index in Flags, SetFlags and FlagBox, so the texts
  // must stay in that order. Three boxes fit in a row: index 3 goes to row 1, column 0 and index 4
  // to row 1, column 1.
  for (int i = 0; i < 5; ++i) {
    flags_[i] = new QCheckBox(flagTexts[i], group);
    flags_[i]->setAccessibleName(flagTexts[i]);
    g->addWidget(flags_[i], i / 3, i % 3);
  }

  auto* notesRow = new QHBoxLayout;
  notesRow->addWidget(LabelFor(this, "Notes", notes_));
  notesRow->addWidget(notes_, 2);
  notesRow->addWidget(LabelFor(this, "Codes", codes_));
  notesRow->addWidget(codes_, 1);

  auto* templateRow = new QHBoxLayout;
  templateRow->addWidget(new QLabel("Using Fax Cover Template:", this));
  templateRow->addWidget(currentFile_, 1);
  currentFile_->setAccessibleName("Using Fax Cover Template");

  auto* help = new QPushButton("&Help", this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(help);
  bar->addWidget(explorer_);
  bar->addWidget(senderInfo_);
  bar->addStretch();
  bar->addWidget(ok_);
  bar->addWidget(cancel_);
  // Push buttons in a dialog are auto-default, so one with the focus would take over Enter from
  // Save. The phone book button was switched off above.
  for (QPushButton* b : {help, explorer_, senderInfo_, cancel_})
    b->setAutoDefault(false);
  // "&Select" and "&Save" share their letter; Alt+S saves, as the first of the two on the form.
  explorer_->setShortcut(QKeySequence());

  // The order a user fills the form in; the buttons last.
  QWidget* order[] = {recipient_, recipientFax_, regarding_,  message_, flags_[0], flags_[1],
                      flags_[2],  flags_[3],     flags_[4],   notes_,   codes_,    address_,
                      help,       explorer_,     senderInfo_, ok_,      cancel_};
  // Each call links one neighbouring pair, so the chain is right only when the pairs are set from
  // first to last.
  for (size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);
  recipient_->setFocus();

  auto* all = new QVBoxLayout(this);
  all->addLayout(fields, 1);
  all->addWidget(group);
  all->addLayout(notesRow);
  all->addLayout(templateRow);
  all->addLayout(bar);

  ok_->setDefault(true);
  // Save is connected to the check and not to accept(), so an incomplete form stays open.
  connect(ok_, &QPushButton::clicked, this, &TCreateEditQuickFax::OkButtonClick);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, [] { ShowHelp(1029); });
  connect(address_, &QPushButton::clicked, this, &TCreateEditQuickFax::AddressButtonClick);
  connect(explorer_, &QPushButton::clicked, this, &TCreateEditQuickFax::ExplorerButton1Click);
  connect(senderInfo_, &QPushButton::clicked, this,
          &TCreateEditQuickFax::ChangeSenderInfoButtonClick);
}

QSize TCreateEditQuickFax::sizeHint() const {
  // The fixed size gives way in each direction where the layout needs more: a minimum of 620 x 380
  // gives 620 x 402.
  return QSize(589, 402).expandedTo(minimumSizeHint());
}

std::vector<std::string> TCreateEditQuickFax::MessageLines() const {
  QString text = message_->toPlainText();
  std::vector<std::string> lines;
  // Splitting an empty text would give one empty line, so the empty message is answered here.
  if (text.isEmpty())
    return lines;
  // One final break is taken as the end of the last line. "a\n\n" becomes "a\n" and splits into
  // "a" and an empty line.
  if (text.endsWith('\n'))
    text.chop(1);
  for (const QString& line : text.split('\n'))
    lines.push_back(line.toStdString());
  return lines;
}

// The counterpart of MessageLines: "a" and an empty line become "a\n\n", which reads back as the
// same two lines. A single empty line becomes "\n" and so stays distinct from no lines at all,
// which gives an empty text.
void TCreateEditQuickFax::SetMessageLines(const std::vector<std::string>& lines) {
  // Every line ends with a break, so that a last empty line is kept as a line.
  QString text;
  for (const std::string& line : lines)
    text += QString::fromStdString(line) + '\n';
  message_->setPlainText(text);
}

std::array<bool, 5> TCreateEditQuickFax::Flags() const {
  std::array<bool, 5> set{};
  for (size_t i = 0; i < set.size(); ++i)
    set[i] = flags_[i]->isChecked();
  return set;
}

void TCreateEditQuickFax::SetFlags(const std::array<bool, 5>& flags) {
  for (size_t i = 0; i < flags.size(); ++i)
    flags_[i]->setChecked(flags[i]);
}

void TCreateEditQuickFax::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous())
    return; // a window brought back from the taskbar, not the form's showing
  // Settings and FTemplateName are read at this point, so a caller that sets the template before
  // running the form sees it in the label.
  BuildSenderHint();
  currentFile_->setText(QString::fromStdString(FTemplateName));
}

// An empty part keeps its place as an empty line: a name "Ann" and fax "555" alone give
// "Ann\r\r555\r". The tooltip gets line feeds instead, because Qt breaks lines on those.
void TCreateEditQuickFax::BuildSenderHint() {
  const TFaxSettings& s = Settings;
  if (s.UserName.empty() && s.UserCompany.empty() && s.UserFax.empty() && s.UserVoice.empty())
    senderHint_ = "No sender information entered";
  else
    senderHint_ = s.UserName + "\r" + s.UserCompany + "\r" + s.UserFax + "\r" + s.UserVoice;
  senderInfo_->setToolTip(QString::fromStdString(senderHint_).replace('\r', '\n'));
}

// The checks run in the order listed and the first that fails shows its text, moves the focus and
// keeps the form open. Only emptiness counts: a single space passes, and so does a message of one
// line break, since MessageLines returns one empty line for it.
void TCreateEditQuickFax::OkButtonClick() {
  struct Check {
    bool missing;
    const char* text;
    QWidget* focus;
  } const checks[] = {
      {recipient_->text().isEmpty(), "Please enter a recipient", recipient_},
      {recipientFax_->text().isEmpty(), "Please enter a recipient fax number", recipientFax_},
      {regarding_->text().isEmpty() && MessageLines().empty(),
       "Please enter text for the \"regarding\" field\rand/or enter a message", regarding_},
  };
  for (const Check& c : checks) {
    if (c.missing) {
      ShowInformation(c.text);
      c.focus->setFocus();
      return;
    }
  }
  accept();
}

void TCreateEditQuickFax::AddressButtonClick() {
  std::string name, phone;
  // A picker that returns false leaves both fields as they were; otherwise both are replaced
  // together.
  if (picker_ && picker_(this, name, phone)) {
    recipient_->setText(QString::fromStdString(name));
    recipientFax_->setText(QString::fromStdString(phone));
  }
}

void TCreateEditQuickFax::ExplorerButton1Click() {
  TPreviewQuickFaxForms chooser(this);
  CentreForm(chooser);
  // The chooser starts from the current template, and its choice is taken over only when it was
  // accepted.
  chooser.FTemplateName = FTemplateName;
  if (chooserRunner_ && chooserRunner_(chooser) == QDialog::Accepted)
    FTemplateName = chooser.FTemplateName;
  currentFile_->setText(QString::fromStdString(FTemplateName));
}

void TCreateEditQuickFax::ChangeSenderInfoButtonClick() {
  if (senderInfoRunner_)
    senderInfoRunner_(this);
  // The runner returns nothing that tells whether the sender changed, so the hint is rebuilt each
  // time.
  BuildSenderHint();
}

} // namespace qv
