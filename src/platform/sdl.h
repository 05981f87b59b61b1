// Thin wrappers over SDL2 shaped like the SDL3 calls the program uses, so a
// move to SDL3 changes only this layer.
#pragma once

#include <string>

namespace hv::sdl {

using MainFunction = int (*)(int argc, char** argv);

// SDL3's SDL_RunApp: prepares SDL's main and calls `main` with the process's
// UTF-8 arguments, returning its result.
int RunApp(int argc, char** argv, MainFunction main);

}  // namespace hv::sdl
