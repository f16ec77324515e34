#pragma once
// The settings the send dialog shows, copied in before it runs and taken back after it closed
// (whether or not a fax went): port, name, station ID, dial prefix, init string, the three
// numbers, class, tone or pulse, blind dial, ignore busy and the transfer rate.
//
//   FillSendForm(form, Settings);      // also sets the form's port to ComPort + 1
//   form.exec();
//   TakeBackSendForm(form, Settings);  // a number field holding no integer keeps its setting
#include "app/settings/FaxSettings.h"

namespace qv {

class TSendFaxForm;

void FillSendForm(TSendFaxForm& form, const TFaxSettings& s);
void TakeBackSendForm(const TSendFaxForm& form, TFaxSettings& s);

} // namespace qv
