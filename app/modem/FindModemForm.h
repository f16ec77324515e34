#pragma once
// TFindModemForm: "Finding Modem...Please wait", which probes Com 1 to Com 6 for a device that
// answers "AT" with "OK" and suggests the first such port.
//
//   TFindModemForm f(parent);
//   f.FComPort = &port;              // the caller's port, lent for the probe; closed afterwards
//   CentreForm(f);
//   f.exec();                        // the probe starts as soon as the form shows, once
//   if (f.FFoundPort > 0) ...        // 1 to 6, or -1 when no port answered
//
// Each port's device comes from the settings (FaxSettings.h: $QUORVELLE_COM<n>, [Ports], or
// /dev/ttyS<n-1>) and is shown beside its label. While a port is probed the user interface
// repaints but takes no input (InputFreeWaits.h), and the form cannot be closed until "Ok"
// appears; every failure becomes a label text, never a message box.
#include "app/modem/ModemWorkForm.h"
#include <array>
#include <string>

class QLabel;
class QPushButton;

namespace qv {

class TQvComPort;

class TFindModemForm : public ModemWorkForm {
  Q_OBJECT
 public:
  explicit TFindModemForm(QWidget* parent = nullptr);

  TQvComPort* FComPort = nullptr;
  int FFoundPort = -1;

  // Probes the six ports; the form runs it once each time it is shown.
  void ScanPorts();

  QLabel* PortLabel(int n) const { return labels_.at(static_cast<size_t>(n - 1)); }
  QLabel* DeviceLabel(int n) const { return devices_.at(static_cast<size_t>(n - 1)); }
  QLabel* Label7() const { return result_; }

 protected:
  void Work() override { ScanPorts(); }

 private:
  // The label text of port n after one probe; found is set when it answered.
  std::string ProbePort(int n, bool& found, bool& inUse);

  std::array<QLabel*, 6> labels_{};
  std::array<QLabel*, 6> devices_{};
  QLabel* result_;
};

} // namespace qv
