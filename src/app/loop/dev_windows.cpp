/*
 * Flips the two window flags and derives keyboard ownership from them.
 */
#include "app/loop/dev_windows.h"

namespace hv {

void DevWindowSwitches::TabKey(bool tabDown) {
  if (devUi_ && tabDown && !tabWasDown_) debugPanelShown_ = !debugPanelShown_;
  // Recorded even when the toggle is not allowed, so a held Tab counts as one press.
  tabWasDown_ = tabDown;
}

void DevWindowSwitches::PanelToggle(bool toggle, bool freeCamera) {
  if (devUi_ && window_ && !freeCamera && toggle) settingsShown_ = !settingsShown_;
}

bool DevWindowSwitches::GameKeyboardFocus(bool imguiWantsKeyboard) const {
  if (!window_ || settingsShown_) return false;
  if (debugPanelShown_) return !imguiWantsKeyboard;
  return true;
}

}  // namespace hv
