/*
 * Moves settings into the send form and back through one list of controls, so a control missing
 * from ControlsOf, such as the phone number, is neither filled nor saved.
 */
#include "app/send/SendFormSettings.h"

#include "app/controls/RadioGroup.h"
#include "app/preferences/SettingsCopy.h"
#include "app/send/SendFaxForm.h"
#include "platform/ComPort.h"

namespace qv {

namespace {

SettingsControls ControlsOf(const TSendFaxForm& form) {
  SettingsControls c;
  c.TransferRate = form.TransferRate();
  c.FaxNumber = form.StationID();
  c.Name = form.UserName();
  c.DialPrefix = form.DialPrefix();
  c.ModemInit = form.ModemInit();
  c.DialAttempts = form.DialAttempts();
  c.RetryWait = form.RetryWait();
  c.TimeOut = form.TimeOut();
  c.ComPort = form.ComPort();
  c.FaxClass = form.FaxClass();
  c.CheckBlindDial = form.BlindDial();
  c.CheckIgnoreBusy = form.IgnoreBusy();
  c.ToneOrPulse = form.ToneOrPulse();
  return c;
}

} // namespace

void FillSendForm(TSendFaxForm& form, const TFaxSettings& s) {
  FillSettingsControls(ControlsOf(form), s);
  // Must follow the filling, which sets the radio group. Index 0 is Com1, so the port object has
  // the saved number before any send starts.
  form.Port().SetComNumber(form.ComPort()->ItemIndex() + 1);
}

void TakeBackSendForm(const TSendFaxForm& form, TFaxSettings& s) {
  // Each number on its own: one that holds no integer keeps its setting, the others are taken.
  TakeSettingsControls(ControlsOf(form), s, BadNumber::kKeepOld);
}

} // namespace qv
