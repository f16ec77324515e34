/*
 * Keeps a display's position, Ctl3D and visible settings, passing a changed value to the matching
 * Show call only while HasDisplay is true; TakeDisplaySettings applies three values through the
 * same setters.
 */
#include "engine/components/FaxStatusDisplay.h"

namespace qv {

void TQvAbstractFaxStatus::SetPosition(TPosition p) {
  if (p == position_)
    return;
  position_ = p;
  if (HasDisplay())
    ShowPosition(p);
}

void TQvAbstractFaxStatus::SetCtl3D(bool on) {
  if (on == ctl3d_)
    return;
  ctl3d_ = on;
  if (HasDisplay())
    ShowCtl3D(on);
}

void TQvAbstractFaxStatus::SetVisible(bool on) {
  if (on == visible_)
    return;
  visible_ = on;
  if (HasDisplay())
    ShowVisible(on);
}

void TQvAbstractFaxStatus::TakeDisplaySettings(TPosition p, bool ctl3d, bool visible) {
  SetPosition(p);
  SetCtl3D(ctl3d);
  SetVisible(visible);
}

} // namespace qv
