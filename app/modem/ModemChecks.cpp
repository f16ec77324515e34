/*
 * Runs a modem form to its end, then compares its result with the radio group and changes the
 * selection only after a Yes.
 */
#include "app/modem/ModemChecks.h"

#include <algorithm>
#include <string>

#include "app/controls/RadioGroup.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/modem/CheckFaxClassForm.h"
#include "app/modem/FindModemForm.h"
#include "platform/ComPort.h"

namespace qv {

void FindModemFor(QWidget* owner, TQvComPort& port, RadioGroup& comPort) {
  // Items count from 0 and ports from 1: item 2 is Com 3. A negative index is treated as item 0,
  // Com 1.
  const int selected = std::max(comPort.ItemIndex(), 0) + 1;
  TFindModemForm form(owner);
  form.FComPort = &port;
  CentreForm(form);
  form.exec();
  // The probe leaves the port on the last number it tried.
  port.SetComNumber(selected);
  const int found = form.FFoundPort;
  if (found > 0 && found != selected &&
      AskYesNo("Set Com Port to Com " + std::to_string(found), "Com Port"))
    comPort.SetItemIndex(found - 1);
}

void CheckFaxClassFor(QWidget* owner, TQvComPort& port, TQvCustomSendFax& sendFax, int comNumber,
                      RadioGroup& faxClass) {
  TCheckFaxClassForm form(owner);
  form.FComPort = &port;
  form.FSendFax = &sendFax;
  form.FComNumber = comNumber;
  CentreForm(form);
  form.exec();
  const int found = form.FFoundClass;
  // Group items lie one above the found numbers: Class 2 is found as 1 and selected as item 2.
  if (found >= 0 && found + 1 != faxClass.ItemIndex() &&
      AskYesNo("Set fax class as " + form.FFoundClassName + " ?", "Fax Class"))
    faxClass.SetItemIndex(found + 1);
}

} // namespace qv
