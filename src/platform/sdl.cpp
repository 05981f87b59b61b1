#include "platform/sdl.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

namespace hv::sdl {

static_assert(kInitVideo == SDL_INIT_VIDEO && kInitAudio == SDL_INIT_AUDIO && kInitJoystick == SDL_INIT_JOYSTICK &&
              kInitGamepad == SDL_INIT_GAMECONTROLLER);
static_assert(kMessageBoxError == SDL_MESSAGEBOX_ERROR && kMessageBoxWarning == SDL_MESSAGEBOX_WARNING &&
              kMessageBoxInformation == SDL_MESSAGEBOX_INFORMATION);

int RunApp(int argc, char** argv, MainFunction main) {
  // SDL2 has no app runner: mark main as ready and call it directly. Linux
  // hands the arguments over as UTF-8 bytes already.
  SDL_SetMainReady();
  return main(argc, argv);
}

bool Init(std::uint32_t flags) { return SDL_Init(flags) == 0; }

void Quit() { SDL_Quit(); }

std::string GetError() {
  const char* e = SDL_GetError();
  return e ? std::string(e) : std::string();
}

bool SetHint(const char* name, const char* value) { return SDL_SetHint(name, value) == SDL_TRUE; }

bool ShowSimpleMessageBox(std::uint32_t flags, const std::string& title, const std::string& message) {
  return SDL_ShowSimpleMessageBox(flags, title.c_str(), message.c_str(), nullptr) == 0;
}

static_assert(kMessageBoxButtonsLeftToRight == SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT &&
              kButtonReturnDefault == SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT &&
              kButtonEscapeDefault == SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
static_assert(kWindowFullscreen == SDL_WINDOW_FULLSCREEN && kWindowHidden == SDL_WINDOW_HIDDEN &&
              kWindowResizable == SDL_WINDOW_RESIZABLE && kWindowMinimized == SDL_WINDOW_MINIMIZED &&
              kWindowHighPixelDensity == SDL_WINDOW_ALLOW_HIGHDPI && kWindowVulkan == SDL_WINDOW_VULKAN);

std::optional<int> ShowMessageBox(std::uint32_t flags, const std::string& title, const std::string& message,
                                  const std::vector<MessageBoxButton>& buttons) {
  std::vector<SDL_MessageBoxButtonData> data;
  data.reserve(buttons.size());
  for (const MessageBoxButton& b : buttons) data.push_back({b.flags, b.id, b.text.c_str()});
  SDL_MessageBoxData box{};
  box.flags = flags;
  box.window = nullptr;
  box.title = title.c_str();
  box.message = message.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  box.colorScheme = nullptr;
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return std::nullopt;
  return pressed;
}

SDL_Window* CreateWindow(const std::string& title, int width, int height, std::uint64_t flags) {
  // SDL3's fullscreen flag means a borderless window over the desktop, which
  // SDL2 calls "fullscreen desktop"; the other flags share their values.
  Uint32 sdl2Flags = static_cast<Uint32>(flags & ~kWindowFullscreen);
  if (flags & kWindowFullscreen) sdl2Flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  return SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, sdl2Flags);
}

void DestroyWindow(SDL_Window* window) {
  if (window) SDL_DestroyWindow(window);
}

void ShowWindow(SDL_Window* window) {
  if (window) SDL_ShowWindow(window);
}

void RaiseWindow(SDL_Window* window) {
  if (window) SDL_RaiseWindow(window);
}

bool PushQuitEvent() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return SDL_PushEvent(&e) == 1;
}

std::string CurrentVideoDriver() {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? std::string(d) : std::string();
}

}  // namespace hv::sdl
