#pragma once
// TQvFaxStatus: the standard fax status display, a TQvAbstractFaxStatus whose window is a
// TStandardFaxDisplay made in its constructor and freed in its destructor.
//
//   TQvFaxStatus status;
//   sendFax.SetStatusDisplay(&status);   // the first report of a session shows the window, the
//                                        // last hides it, the others refresh its values
#include <memory>

#include "engine/components/FaxStatusDisplay.h"
#include "engine/faxstatus/StandardFaxDisplay.h"

namespace qv {

class TQvFaxStatus : public TQvAbstractFaxStatus {
 public:
  TQvFaxStatus();
  ~TQvFaxStatus() override;

  void UpdateDisplay(bool first, bool last) override;
  TStandardFaxDisplay* Display() const { return display_.get(); }

 protected:
  void CreateDisplay() override;
  void DestroyDisplay() override;
  bool HasDisplay() const override { return display_ != nullptr; }
  void ShowPosition(TPosition p) override;
  void ShowCtl3D(bool on) override;
  void ShowVisible(bool on) override;
  // The window never shows a component that is gone.
  void FaxChanged() override;

 private:
  std::unique_ptr<TStandardFaxDisplay> display_;
};

} // namespace qv
