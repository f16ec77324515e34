/*
 * Shows a modal message box described by packed flags and returns the number of the button chosen.
 * The question and information helpers go through ShowMessageBox, so a hook set there catches them
 * too. Texts are cut before the hook or the box gets them, while line breaks are converted only
 * for the real box.
 */
#include "app/dialogs/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <vector>

namespace qv {

namespace {

MessageBoxHook gHook;

// Counts UTF-16 units, not bytes: 200 two-byte letters make 400 bytes but pass uncut.
std::string Cut(const std::string& s) {
  const QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  return q.size() <= 255 ? s : q.left(255).toStdString();
}

QString ForDisplay(const std::string& s) {
  QString q = QString::fromStdString(s);
  // CR LF goes first; replacing single CRs first would turn each pair into two line breaks.
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  q.replace(QChar('\r'), QChar('\n'));
  return q;
}

} // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  gHook = std::move(hook);
}

int32_t ShowMessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
  const std::string text = Cut(Text);
  const std::string caption = Cut(Caption);
  if (gHook)
    return gHook(text, caption, Flags);

  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(ForDisplay(caption));
  box.setText(ForDisplay(text));
  // Markup characters in a text are shown as they stand.
  box.setTextFormat(Qt::PlainText);
  // The flags hold the buttons in bits 0 to 3, the icon in bits 4 to 7 and the default button's
  // index in bits 8 and 9. 0x124 gives Yes and No, the question icon and index 1, No.
  switch (Flags & 0xF0) {
  case kMbIconError:
    box.setIcon(QMessageBox::Critical);
    break;
  case kMbIconQuestion:
    box.setIcon(QMessageBox::Question);
    break;
  case kMbIconWarning:
    box.setIcon(QMessageBox::Warning);
    break;
  case kMbIconInformation:
    box.setIcon(QMessageBox::Information);
    break;
  default:
    break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int32_t id;
  };
  std::vector<Choice> choices;
  switch (Flags & 0x0F) {
  case kMbOkCancel:
    choices = {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
    break;
  case kMbYesNoCancel:
    choices = {
        {QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
    break;
  case kMbYesNo:
    choices = {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
    break;
  // Takes kMbOk and also button numbers not listed above, so choices is never empty.
  default:
    choices = {{QMessageBox::Ok, kIdOk}};
    break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices)
    buttons |= c.button;
  box.setStandardButtons(buttons);
  const size_t defaultIndex = (Flags >> 8) & 0x3;
  // An index past the last button falls back to the first, as with kMbDefButton2 on a box with OK
  // alone.
  box.setDefaultButton(choices[defaultIndex < choices.size() ? defaultIndex : 0].button);
  const int answer = box.exec();
  // exec returns Qt's own button value, which is translated back to the classic number.
  for (const Choice& c : choices) {
    if (answer == c.button)
      return c.id;
  }
  // Closed without a button: the answer of Escape.
  return choices.size() == 1 ? choices[0].id : (Flags & 0x0F) == kMbYesNo ? kIdNo : kIdCancel;
}

bool AskYesNo(const std::string& Text, const std::string& Caption) {
  return ShowMessageBox(Text, Caption, kMbYesNo | kMbIconQuestion) == kIdYes;
}

bool AskYesNoDefaultNo(const std::string& Text, const std::string& Caption) {
  return ShowMessageBox(Text, Caption, kMbYesNo | kMbIconQuestion | kMbDefButton2) == kIdYes;
}

void ShowInformation(const std::string& Text) {
  ShowMessageBox(Text, "Information", kMbIconInformation | kMbOk);
}

} // namespace qv
