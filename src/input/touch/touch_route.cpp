#include "input/touch/touch_route.h"

#include "core/log.h"
#include "input/pads/virtual_pads.h"

namespace hv {

bool TouchControlsWanted(const char* value) { return value != nullptr && value[0] != '\0' && value[0] != '0'; }

TouchControls::PadSink AttachTouchPad(VirtualPads& pads, int slot) {
  if (!pads.Attach(slot, "ps5")) {
    LogWarn("touch controls: no virtual pad");
    return {};
  }
  LogInfo("touch controls: on (virtual pad {})", slot);
  // SDL would also make a left click of every touch (and a mouse motion of
  // every drag): the stick would fire and act, and the prompts would turn
  // to the keyboard's.
  if (!sdl::SetTouchMakesMouseEvents(false)) LogWarn("touch controls: touches still act as the mouse");
  return [&pads, slot](const TouchPadState& s) {
    pads.SetAxis(slot, "lx", s.lx);
    pads.SetAxis(slot, "ly", s.ly);
    pads.SetAxis(slot, "rx", 0.0f);
    pads.SetAxis(slot, "ry", 0.0f);
    pads.SetButton(slot, "cross", s.cross);
    pads.SetButton(slot, "circle", s.circle);
    // "ZOOM" is R3: the button the game, the keyboard's zoom key and the
    // zoom prompt all use. R1 would be the menus' column flag and, in
    // survival, a melee shove.
    pads.SetButton(slot, "r3", s.zoom);
    pads.SetButton(slot, "options", s.options);
    pads.SetButton(slot, "share", s.share);
    pads.SetButton(slot, "up", s.up);
    pads.SetButton(slot, "down", s.down);
    pads.SetButton(slot, "left", s.left);
    pads.SetButton(slot, "right", s.right);
  };
}

}  // namespace hv
