// Process entry of the game program: hands the start-up function to the SDL
// app runner of the OS layer.
#include "app/startup.h"
#include "platform/sdl.h"

int main(int argc, char** argv) { return hv::sdl::RunApp(argc, argv, &SDL_main); }
