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

std::string CurrentVideoDriver() {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? std::string(d) : std::string();
}

}  // namespace hv::sdl
