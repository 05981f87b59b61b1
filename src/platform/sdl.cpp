#include "platform/sdl.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

namespace hv::sdl {

int RunApp(int argc, char** argv, MainFunction main) {
  // SDL2 has no app runner: mark main as ready and call it directly. Linux
  // hands the arguments over as UTF-8 bytes already.
  SDL_SetMainReady();
  return main(argc, argv);
}

}  // namespace hv::sdl
