#include "app/startup.h"

int SDL_main(int, char**) { return 0; }
