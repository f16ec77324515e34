#pragma once
// The base of a fax status display: bound to one fax component (its Fax), which calls
// UpdateDisplay(First, Last) for every status report of a session before its own status event.
// A concrete display makes its window in its constructor (CreateDisplay) and frees it in its
// destructor (DestroyDisplay); the first report of a session shows the window, the last hides it,
// every other one refreshes its values.
//
// Position, Ctl3D and Visible are the window's settings: a setter does nothing for an unchanged
// value, else it stores the value and gives it to the window when there is one.
#include <cstdint>

#include "engine/components/FaxComponent.h"

namespace qv {

// Where the window comes up.
enum TPosition : uint8_t { poDesigned, poDefault, poScreenCenter, poMainFormCenter };

class TQvAbstractFaxStatus : public FaxPartner {
 public:
  virtual void UpdateDisplay(bool first, bool last) = 0;

  TPosition Position() const { return position_; }
  void SetPosition(TPosition p);
  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool on);
  bool Visible() const { return visible_; }
  void SetVisible(bool on);

 protected:
  TQvAbstractFaxStatus() = default;
  ~TQvAbstractFaxStatus() override = default;

  virtual void CreateDisplay() = 0;
  virtual void DestroyDisplay() = 0;
  // The window's side of the three settings; called only while a window exists.
  virtual bool HasDisplay() const = 0;
  virtual void ShowPosition(TPosition) {}
  virtual void ShowCtl3D(bool) {}
  virtual void ShowVisible(bool) {}
  // After CreateDisplay: the window's own settings become the component's (through the setters).
  void TakeDisplaySettings(TPosition p, bool ctl3d, bool visible);

 private:
  TPosition position_ = poDesigned;
  bool ctl3d_ = false;
  bool visible_ = false;
};

} // namespace qv
