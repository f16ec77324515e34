#pragma once
// TCheckFaxClassForm: "Finding Fax Class...Please wait", which asks the modem on one port which
// fax classes it supports and recommends one (Class 2.0 before Class 2 before Class 1).
//
//   TCheckFaxClassForm f(parent);
//   f.FComPort = &port;  f.FSendFax = &sendFax;   // sendFax linked to port (SetComPort)
//   f.FComNumber = 3;                              // Com 3
//   CentreForm(f);
//   f.exec();                                      // the check starts once the form shows
//   if (f.FFoundClass >= 0) ... f.FFoundClassName  // 0 "Class 1", 1 "Class 2", 2 "Class 2.0"
//
// The port is opened on the device the settings give Com FComNumber (OpenComPort), the modem
// reset with "AT&F", asked "AT+FCLASS=?" through the send component, and the port closed again
// in every case. While the modem works the user interface repaints but takes no input
// (InputFreeWaits.h); every failure becomes a label text, never a message box.
#include <string>

#include "app/modem/ModemWorkForm.h"

class QLabel;
class QPushButton;

namespace qv {

class TQvComPort;
class TQvCustomSendFax;
using TQvSendFax = TQvCustomSendFax;

class TCheckFaxClassForm : public ModemWorkForm {
  Q_OBJECT
 public:
  explicit TCheckFaxClassForm(QWidget* parent = nullptr);

  TQvComPort* FComPort = nullptr;
  TQvSendFax* FSendFax = nullptr;
  int FComNumber = 1;
  bool FClass1 = false, FClass2 = false, FClass20 = false;
  int FFoundClass = -1;
  std::string FFoundClassName;

  // Runs the check; the form runs it once each time it is shown.
  void CheckTheFaxClasses();

  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }
  QLabel* Label3() const { return label3_; }
  QLabel* Status() const { return status_; }

 protected:
  void Work() override { CheckTheFaxClasses(); }

 private:
  // "OK", or the text that says why the classes are not known.
  std::string DetermineFaxClassSupport();
  void SetStatus(const std::string& text);
  void ShowUnknown();

  QLabel *label1_, *label2_, *label3_, *status_;
};

} // namespace qv
