// The message box program: shows one SDL message box described by its
// arguments and writes the answer to its standard output
// (platform/message_box_process.h). It runs one thread only, so SDL's fork
// for an X11 box is safe here.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/message_box_process.h"

int main(int argc, char** argv) {
  using namespace hv::sdl;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  MessageBoxAnswer answer;
  if (const auto request = ParseMessageBoxProgramArguments(arguments)) {
    answer = ShowMessageBoxInThisProcess(*request);
    if (!answer.pressed && answer.error.empty()) answer.error = "SDL gave no reason";
  } else {
    answer.error = "the message box program does not understand its arguments";
  }
  const std::string line = MessageBoxAnswerLine(answer);
  std::fwrite(line.data(), 1, line.size(), stdout);
  return std::fflush(stdout) == 0 && answer.pressed ? 0 : 1;
}
