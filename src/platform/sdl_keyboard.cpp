/*
 * Answers questions about SDL's keys, mouse, text input and cursor, and switches the modes that go
 * with them. The state calls ask VideoUp first and give a neutral answer without video, while the
 * name lookups check only their argument. No state is kept here: each answer is read from SDL at
 * the time of the call.
 */
#include "platform/sdl_keyboard.h"

#include <SDL.h>

namespace hv::sdl {

// The header states the count as a plain number so it need not include SDL; a differing SDL stops
// the build here.
static_assert(kScancodeCount == SDL_NUM_SCANCODES);

std::string GetScancodeName(int scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return {};
  const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  return n != nullptr ? std::string(n) : std::string();
}

int GetScancodeFromName(const std::string& name) {
  return name.empty() ? 0 : static_cast<int>(SDL_GetScancodeFromName(name.c_str()));
}

std::int32_t GetKeyFromScancode(int scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
}

std::string GetKeyName(std::int32_t keycode) {
  if (keycode == 0) return {};
  const char* n = SDL_GetKeyName(keycode);
  return n != nullptr ? std::string(n) : std::string();
}

bool VideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

bool KeyDown(int scancode) {
  if (!VideoUp() || scancode <= 0) return false;
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  // The array belongs to SDL and holds `count` entries, so the scancode is checked against that
  // count before indexing.
  return keys != nullptr && scancode < count && keys[scancode] != 0;
}

std::uint32_t MouseButtons() {
  if (!VideoUp()) return 0;
  return SDL_GetMouseState(nullptr, nullptr);
}

void MousePosition(float& x, float& y) {
  int ix = 0, iy = 0;
  if (VideoUp()) SDL_GetMouseState(&ix, &iy);
  x = static_cast<float>(ix);
  y = static_cast<float>(iy);
}

// The window goes unused because the mode applies to the whole program.
bool SetWindowRelativeMouseMode(SDL_Window*, bool on) {
  return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

bool SetWindowMouseGrab(SDL_Window* window, bool on) {
  if (window == nullptr) {
    SDL_SetError("no window");
    return false;
  }
  SDL_SetWindowMouseGrab(window, on ? SDL_TRUE : SDL_FALSE);
  // SDL_SetWindowMouseGrab returns nothing, so the outcome is read back from the window and
  // compared with the wish.
  if ((SDL_GetWindowMouseGrab(window) == SDL_TRUE) != on) {
    if (on) SDL_SetError("the window manager refused the grab");
    return false;
  }
  return true;
}

void SetTextInput(bool on) {
  if (!VideoUp() || TextInputActive() == on) return;
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

bool TextInputActive() { return VideoUp() && SDL_IsTextInputActive() == SDL_TRUE; }

void ShowCursor(bool shown) {
  if (VideoUp()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

// SDL_QUERY asks for the state without changing it.
bool CursorShown() { return VideoUp() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

}  // namespace hv::sdl
