// The message box program: shows one SDL message box described by its
// arguments and writes the answer to its standard output
// (platform/message_box_process.h). It runs one thread only, so SDL's fork
// for an X11 box is safe here.
//
// Which box: on Wayland SDL's own choice (it asks zenity, which wraps long
// lines itself); on X11 always SDL's X11 box, with the message wrapped to fit
// the screen. SDL 2 without video tries zenity first even on X11, and zenity
// answers "closed" when it cannot open a display, so a box that was never
// shown would pass for one the player closed; starting SDL's X11 video first
// makes SDL use its X11 box, and a display that cannot be opened is an error.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/message_box_process.h"

namespace {

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

hv::sdl::MessageBoxAnswer Show(hv::sdl::MessageBoxRequest request) {
  hv::sdl::MessageBoxAnswer answer;
  if (EnvSet("WAYLAND_DISPLAY")) return hv::sdl::ShowMessageBoxInThisProcess(request);
  if (!EnvSet("DISPLAY")) {
    answer.error = "no display to show a message box on (neither WAYLAND_DISPLAY nor DISPLAY is set)";
    return answer;
  }
  if (SDL_VideoInit("x11") != 0) {
    answer.error = std::string("the X display cannot be opened: ") + SDL_GetError();
    return answer;
  }
  request.message = hv::sdl::FitMessageToDisplay(request.message);
  answer = hv::sdl::ShowMessageBoxInThisProcess(request);
  SDL_VideoQuit();
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hv::sdl;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  MessageBoxAnswer answer;
  if (auto request = ParseMessageBoxProgramArguments(arguments)) {
    answer = Show(std::move(*request));
    if (!answer.pressed && answer.error.empty()) answer.error = "SDL gave no reason";
  } else {
    answer.error = "the message box program does not understand its arguments";
  }
  const std::string line = MessageBoxAnswerLine(answer);
  std::fwrite(line.data(), 1, line.size(), stdout);
  return std::fflush(stdout) == 0 && answer.pressed ? 0 : 1;
}
