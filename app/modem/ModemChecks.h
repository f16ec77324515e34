#pragma once
// The "Find Modem" and "Check Fax Class" buttons of the forms that own a modem port (the
// preferences and the send dialog): the form runs modally on the owner's port, and a port or a
// class it found that differs from the selection is offered; Yes selects it.
//
//   FindModemFor(this, *port_, *comPortGroup);           // the port number is set back after
//   CheckFaxClassFor(this, *port_, *sendFax_, comNumber, *faxClassGroup);
class QWidget;

namespace qv {

class RadioGroup;
class TQvComPort;
class TQvCustomSendFax;

void FindModemFor(QWidget* owner, TQvComPort& port, RadioGroup& comPort);
void CheckFaxClassFor(QWidget* owner, TQvComPort& port, TQvCustomSendFax& sendFax, int comNumber,
                      RadioGroup& faxClass);

} // namespace qv
