/*
 * Tries Com 1 to Com 6 in turn on the one port object the caller lends, and writes what each gave
 * beside its name. ScanPorts owns the loop, closes the port after each try and picks the closing
 * advice; ProbePort opens one port, talks to it and turns the outcome into a label text. The two
 * share the port object: ProbePort returns with it still open when the opening worked.
 */
#include "app/modem/FindModemForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <exception>

#include "app/modem/InputFreeWaits.h"
#include "app/modem/WaitCursor.h"
#include "app/settings/FaxSettings.h"
#include "platform/ComPort.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"
#include "platform/QvException.h"

namespace qv {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string PortPrefix(int n) {
  return "Com " + std::to_string(n) + ": ";
}

} // namespace

TFindModemForm::TFindModemForm(QWidget* parent)
    : ModemWorkForm(parent),
      result_(new QLabel("Testing Communications ports...please wait.", this)) {
  setWindowTitle("Finding Modem...Please wait");
  auto* ports = new QGridLayout;
  ports->setColumnStretch(1, 1);
  for (int n = 1; n <= 6; ++n) {
    // Drops the trailing blank of the prefix: "Com 3: " has 7 characters, and the first 6 give
    // "Com 3:".
    auto* label = new QLabel(Q(PortPrefix(n).substr(0, PortPrefix(n).size() - 1)), this);
    auto* device = new QLabel(Q(SettingsPortDevice(Settings, n)), this);
    device->setForegroundRole(QPalette::PlaceholderText);
    device->setAccessibleName(Q("Com " + std::to_string(n) + " device"));
    ports->addWidget(label, n - 1, 0);
    ports->addWidget(device, n - 1, 1, Qt::AlignRight);
    // Port numbers start at 1 and the arrays at 0, so Com 1 sits in slot 0; PortLabel and
    // DeviceLabel subtract the same 1.
    labels_[static_cast<size_t>(n - 1)] = label;
    devices_[static_cast<size_t>(n - 1)] = device;
  }
  result_->setWordWrap(true);
  result_->setMinimumWidth(QFontMetrics(result_->font()).averageCharWidth() * 52);
  LayOut("Communications Ports:", ports, result_);
}

// found and inUse are only ever set to true here, so the caller must initialise them. ScanPorts
// passes a new found for each port but one inUse for the whole scan.
std::string TFindModemForm::ProbePort(int n, bool& found, bool& inUse) {
  std::string t = PortPrefix(n);
  TQvComPort& port = *FComPort;
  try {
    port.SetComNumber(n);
    port.SetDevicePath(SettingsPortDevice(Settings, n));
    port.SetOpen(true);
    if (!port.Open())
      return t + "Unknown";
    // A failure after the port has opened ends as "Unknown", like a device that does not answer;
    // the outer handlers describe mainly failures to open.
    try {
      port.SendText("AT\r");
      if (port.WaitForText("OK", 18, /*pump=*/true, /*ignoreCase=*/true)) {
        found = true;
        return t + "MODEM";
      }
    } catch (...) {
    }
    return t + "Unknown";
  } catch (const EQvException& e) {
    const int code = e.ErrorCode();
    // Both codes are taken as a port held by another program. That also sets inUse, which changes
    // the final advice if no modem is found.
    if (code == errAlreadyOpen || code == errHardware) {
      inUse = true;
      return t + "Port is already open (could be modem)";
    }
    if (code == errBadId)
      return t + "Port does not exist";
    const std::string text = PortErrorText(code);
    // A code without a text of its own still gives the label something to show.
    return t + (text.empty() ? "Unknown Error" : text);
  } catch (const std::exception& e) {
    return t + "ERROR: " + e.what();
  } catch (...) {
    return t + "ERROR: Unknown Error";
  }
}

void TFindModemForm::ScanPorts() {
  int found = -1;
  bool inUse = false;
  {
    const WaitCursor hourglass;
    const InputFreeWaits waits;
    for (int n = 1; n <= 6; ++n) {
      QLabel* label = PortLabel(n);
      label->setText(Q(PortPrefix(n) + "TESTING"));
      DeviceLabel(n)->setText(Q(SettingsPortDevice(Settings, n)));
      InputFreeWaits::Pump();
      // Whatever goes wrong at one port, the others are still probed and the form still ends
      // with its result and its "Ok".
      std::string text = PortPrefix(n) + "Unknown";
      bool answered = false;
      if (FComPort) {
        try {
          text = ProbePort(n, answered, inUse);
        } catch (...) {
        }
        try {
          // The port must be closed before the same object moves on to the next number and device;
          // a failure to close does not stop the scan.
          FComPort->SetOpen(false);
        } catch (...) {
        }
      }
      // The first answer is kept, but the scan goes on: with modems on Com 2 and Com 4, both
      // labels say "MODEM" and found stays 2.
      if (answered && found < 0)
        found = n;
      label->setText(Q(text));
    }
  }
  const std::string f = std::to_string(found);
  // A modem found outweighs busy ports; the hint to close other programs appears only when none
  // answered and at least one port was in use.
  if (found > 0)
    result_->setText(Q("A modem was found on Com Port " + f + ". " +
                       "We suggest setting the Port as Com " + f + "."));
  else if (inUse)
    result_->setText("No modem found. Please make sure that all communication programs "
                     "(internet, AOL, etc) are closed, and then try again. If you know which "
                     "Com port your modem uses, you can also just set the Port to that setting");
  else
    result_->setText("No modem found. If you know which Com port your modem uses, you can also "
                     "just set the Port to that setting");
  setWindowTitle("Find Modem");
  FFoundPort = found;
  QApplication::beep();
}

} // namespace qv
