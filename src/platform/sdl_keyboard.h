// SDL's keyboard and mouse state and its key names, shaped like the SDL3
// calls. Main thread.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

namespace hv::sdl {

// Scancodes are 1 to kScancodeCount - 1 (SDL_NUM_SCANCODES).
inline constexpr int kScancodeCount = 512;

// SDL's name of a scancode ("W", "Left Shift"); empty when it has none.
std::string GetScancodeName(int scancode);
// 0 for a name SDL does not know.
int GetScancodeFromName(const std::string& name);
// The keycode the current layout gives the scancode, without modifiers.
std::int32_t GetKeyFromScancode(int scancode);
// SDL's name of a keycode (UTF-8); empty when it has none.
std::string GetKeyName(std::int32_t keycode);

// Whether SDL's video is up, so its keyboard state means anything.
bool VideoUp();
// The key is down in SDL's keyboard state (false without video).
bool KeyDown(int scancode);
// SDL's current mouse buttons: bit n-1 for button n.
std::uint32_t MouseButtons();
// The mouse position in the focused window's units.
void MousePosition(float& x, float& y);

// SDL2's relative mouse mode is global (SDL3 sets it per window); false with
// GetError() on failure.
bool SetWindowRelativeMouseMode(SDL_Window* window, bool on);
// Confines the cursor to the window; false when SDL did not take it.
bool SetWindowMouseGrab(SDL_Window* window, bool on);

// SDL3's SDL_StartTextInput and SDL_StopTextInput in one call (SDL2's text
// input is global; SDL3 sets it per window). While it is on, SDL sends text
// events and an input method may take keys for its composition, which then
// never arrive as key-downs; Init leaves it off, as SDL3 does. Asking for the
// state it is in does nothing, so a running composition is not reset.
// Nothing without video.
void SetTextInput(bool on);
// SDL_TextInputActive (false without video).
bool TextInputActive();

// Shows or hides SDL's cursor (SDL_ShowCursor); nothing without video.
void ShowCursor(bool shown);
// SDL shows its cursor (false without video).
bool CursorShown();

}  // namespace hv::sdl
