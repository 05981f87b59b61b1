// The start-up of the game program: every phase from the first instruction
// to the hand-over to the frame loop or a tool mode, then the shutdown.
#pragma once

// The program's main function (called through the app runner).
int SDL_main(int argc, char** argv);
