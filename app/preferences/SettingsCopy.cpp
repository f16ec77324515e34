/*
 * Copies the fax settings into a dialog's controls and back, converting between stored values and
 * list positions and checking the number fields. The small Set and Take helpers skip null
 * controls, so a dialog can hand over just the ones it has and the other settings keep their
 * values. NumberFields pairs each number edit with its settings member, and both the check and the
 * copying back walk that one table.
 */
#include "app/preferences/SettingsCopy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "app/controls/RadioGroup.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/settings/FaxSettings.h"
#include "app/settings/TransferRates.h"

namespace qv {

namespace {

void SetText(QLineEdit* e, const std::string& text) {
  if (e)
    e->setText(QString::fromStdString(text));
}

void TakeText(QLineEdit* e, std::string& into) {
  if (e)
    into = e->text().toStdString();
}

// The group's item for a stored index; the first item for one outside the list.
void SetIndex(RadioGroup* g, int32_t index) {
  if (g)
    g->SetItemIndex(index >= 0 && index < g->Count() ? index : 0);
}

void TakeIndex(RadioGroup* g, int32_t& into) {
  // A group without a selection reports a negative index; it is stored as 0, the first item.
  if (g)
    into = std::max(g->ItemIndex(), 0);
}

void SetChecked(QCheckBox* b, bool on) {
  if (b)
    b->setChecked(on);
}

void TakeChecked(QCheckBox* b, bool& into) {
  if (b)
    into = b->isChecked();
}

// The field's name as its label reads, without mnemonic and colon.
std::string FieldName(const QLineEdit* e) {
  QString name = e->accessibleName();
  if (name.isEmpty())
    name = e->objectName();
  name.remove('&');
  // The loop strips colons and blanks in any mix, so "Dial prefix: " becomes "Dial prefix".
  while (name.endsWith(':') || name.endsWith(' '))
    name.chop(1);
  return name.toStdString();
}

struct NumberField {
  QLineEdit* edit;
  // A pointer to member, so that one loop can write to different fields of whichever settings
  // record it is given.
  int32_t TFaxSettings::*value;
};

// The order decides which field is reported when several are bad. A further number field needs a
// larger array here and in both callers.
void NumberFields(const SettingsControls& c, NumberField (&out)[3]) {
  out[0] = {c.DialAttempts, &TFaxSettings::DialAttempts};
  out[1] = {c.RetryWait, &TFaxSettings::RetryWait};
  out[2] = {c.TimeOut, &TFaxSettings::Timeout};
}

} // namespace

// For "  -15 " the blanks are trimmed to "-15", the sign is skipped and the remaining characters
// must all be digits. On failure value is left untouched.
bool ParseSettingsNumber(const std::string& text, int32_t& value) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t'))
    ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
    --e;
  const std::string t = text.substr(b, e - b);
  size_t digits = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  // Catches an empty text as well as a sign standing alone, such as "+".
  if (digits == t.size())
    return false;
  for (size_t i = digits; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9')
      return false;
  // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call would
  // make a good number fail.
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  // 2147483647 is accepted and 2147483648 refused.
  if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

void FillSettingsControls(const SettingsControls& c, const TFaxSettings& s) {
  if (c.TransferRate)
    c.TransferRate->setCurrentIndex(IndexFromBps(s.MaximumBPS));
  SetText(c.WaveFileEdit, s.Wav);
  // The ring is stored from 1, the items count from 0. A stored 0 becomes -1, which SetIndex turns
  // into the first item.
  SetIndex(c.AnswerOnRing, s.AnswerOnRing - 1);
  SetText(c.FaxNumber, s.UserFax);
  SetText(c.Voicenumber, s.UserVoice);
  SetText(c.Name, s.UserName);
  SetText(c.Company, s.UserCompany);
  SetText(c.DialPrefix, s.DialPrefix);
  SetText(c.ModemInit, s.InitString);
  SetText(c.DialAttempts, std::to_string(s.DialAttempts));
  SetText(c.RetryWait, std::to_string(s.RetryWait));
  SetText(c.TimeOut, std::to_string(s.Timeout));
  SetIndex(c.ComPort, s.ComPort);
  SetIndex(c.FaxClass, s.FaxClass);
  SetChecked(c.CheckBlindDial, s.BlindDial);
  SetChecked(c.CheckIgnoreBusy, s.IgnoreBusy);
  SetIndex(c.ToneOrPulse, s.ToneOrPulse);
}

bool CheckSettingsNumbers(const SettingsControls& c, SettingsNumberError& bad) {
  NumberField fields[3];
  NumberFields(c, fields);
  for (const NumberField& f : fields) {
    // Needed only for the call; the check throws the parsed value away.
    int32_t v;
    if (f.edit && !ParseSettingsNumber(f.edit->text().toStdString(), v)) {
      bad.field = f.edit;
      bad.text = FieldName(f.edit) + ": '" + f.edit->text().toStdString() +
                 "' is not a valid integer value";
      return false;
    }
  }
  return true;
}

bool TakeSettingsControls(const SettingsControls& c, TFaxSettings& s, BadNumber mode) {
  SettingsNumberError bad;
  // Checked before the first write, so a refusal leaves no half-copied settings. The details stay
  // in the local variable; a caller that wants to show them calls CheckSettingsNumbers itself.
  if (mode == BadNumber::kRefuse && !CheckSettingsNumbers(c, bad))
    return false;
  TakeText(c.WaveFileEdit, s.Wav);
  if (c.AnswerOnRing)
    s.AnswerOnRing = std::max(c.AnswerOnRing->ItemIndex(), 0) + 1;
  TakeText(c.FaxNumber, s.UserFax);
  TakeText(c.Voicenumber, s.UserVoice);
  TakeText(c.Name, s.UserName);
  TakeText(c.Company, s.UserCompany);
  TakeText(c.DialPrefix, s.DialPrefix);
  TakeText(c.ModemInit, s.InitString);
  NumberField fields[3];
  NumberFields(c, fields);
  for (const NumberField& f : fields) {
    int32_t v;
    // Under kKeepOld a field that does not parse is passed over here and its old value stays.
    if (f.edit && ParseSettingsNumber(f.edit->text().toStdString(), v))
      s.*f.value = v;
  }
  TakeIndex(c.ComPort, s.ComPort);
  TakeIndex(c.FaxClass, s.FaxClass);
  TakeChecked(c.CheckBlindDial, s.BlindDial);
  TakeChecked(c.CheckIgnoreBusy, s.IgnoreBusy);
  TakeIndex(c.ToneOrPulse, s.ToneOrPulse);
  if (c.TransferRate)
    s.MaximumBPS = BpsFromIndex(c.TransferRate->currentIndex());
  return true;
}

void ShowSettingsNumberError(const SettingsNumberError& bad) {
  ShowMessageBox(bad.text, "Error", kMbOk | kMbIconError);
  if (bad.field) {
    bad.field->setFocus(Qt::OtherFocusReason);
    // With the text selected, the next key typed replaces the bad value.
    bad.field->selectAll();
  }
}

} // namespace qv
