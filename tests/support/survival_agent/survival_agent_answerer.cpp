// An outside program that plays a survival night through the automation
// agent's folder:
//
//   survival_agent_answerer <folder> <ticks> <every> [still] [<step>:<commands>]...
//
// It reads each state line the game appends to <folder>/state.jsonl and
// appends its answer to <folder>/commands.txt: it walks up the street
// weaving left and right, turns the view slowly from side to side, fires
// every tenth step and reloads every hundredth; with "still" it stands
// where it is, leaves the view alone and presses nothing. A "<step>:"
// argument answers that step (counted from 1) with its commands
// (";"-separated, no blanks). The step that comes at <ticks> ticks or later
// (a step every <every> ticks) answers "quit" after any commands of its own,
// and the program ends. Its answers depend on the step's number alone, so
// two runs of the same game answer alike.
//
// Exit codes: 0 after the quit, 2 for bad arguments, 3 when no state line
// comes for ten minutes or a file cannot be opened.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

// The answer to step `s`: move x and y, yaw, pitch, held and pressed bits,
// commands (`commands` and, on the last step, the quit).
std::string AnswerTo(std::uint64_t s, bool last, bool still, std::string commands) {
  if (last) commands.append(commands.empty() ? "quit" : ";quit");
  // assign, not operator=: GCC 12 reports a false overlap for the latter here.
  if (commands.empty()) commands.assign(1, '-');
  const auto step = static_cast<unsigned long long>(s);
  char line[160];
  if (still) {
    std::snprintf(line, sizeof line, "%llu 0 0 - - 0 0 ", step);
  } else {
    const double t = static_cast<double>(s);
    const double weave = ((s / 40) % 2 == 0) ? 0.35 : -0.35;
    const double yaw = 3.14159265 + 0.4 * std::sin(t * 0.05);
    const unsigned pressed = (s % 100 == 0 ? 0x4u : 0u) | (s % 10 == 0 ? 0x1u : 0u);
    std::snprintf(line, sizeof line, "%llu %.2f 1 %.4f 0 0 %u ", step, weave, yaw, pressed);
  }
  return line + commands + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: survival_agent_answerer <folder> <ticks> <every> [still] [<step>:<commands>]...\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long long ticks = std::atoll(argv[2]);
  const long long every = std::atoll(argv[3]);
  if (ticks < 0 || every < 1) {
    std::fprintf(stderr, "survival_agent_answerer: bad ticks or every\n");
    return 2;
  }
  bool still = false;
  std::map<std::uint64_t, std::string> commandsAt;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "still") {
      still = true;
      continue;
    }
    char* end = nullptr;
    const unsigned long long step = std::strtoull(arg.c_str(), &end, 10);
    const std::string commands = *end == ':' ? std::string(end + 1) : std::string();
    if (end == arg.c_str() || step == 0 || commands.empty() || commands.find_first_of(" \t\n") != std::string::npos) {
      std::fprintf(stderr, "survival_agent_answerer: bad argument %s\n", arg.c_str());
      return 2;
    }
    std::string& at = commandsAt[step];
    at += at.empty() ? commands : ";" + commands;
  }
  std::FILE* commands = std::fopen((folder + "/commands.txt").c_str(), "ab");
  if (commands == nullptr) {
    std::fprintf(stderr, "survival_agent_answerer: cannot open %s/commands.txt\n", folder.c_str());
    return 3;
  }

  std::FILE* state = nullptr;
  std::string pending;
  auto lastLine = std::chrono::steady_clock::now();
  for (;;) {
    if (state == nullptr) state = std::fopen((folder + "/state.jsonl").c_str(), "rb");
    bool read = false;
    if (state != nullptr) {
      std::clearerr(state);
      char chunk[8192];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, state)) > 0;) pending.append(chunk, n);
      for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        read = true;
        const std::string head = "{\"s\":";
        if (line.compare(0, head.size(), head) != 0) continue;
        const std::uint64_t s = std::strtoull(line.c_str() + head.size(), nullptr, 10);
        const bool last = static_cast<long long>(s - 1) * every >= ticks;
        const auto own = commandsAt.find(s);
        const std::string answer =
            AnswerTo(s, last, still, own != commandsAt.end() ? own->second : std::string());
        std::fwrite(answer.data(), 1, answer.size(), commands);
        std::fflush(commands);
        if (last) {
          std::fclose(commands);
          std::fclose(state);
          return 0;
        }
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (read) {
      lastLine = now;
    } else if (now - lastLine > std::chrono::minutes(10)) {
      std::fprintf(stderr, "survival_agent_answerer: no state line for ten minutes\n");
      return 3;
    }
    if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
