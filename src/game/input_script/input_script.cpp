// The input script's reading of its text and the engine of one tick.
#include "game/input_script/input_script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>

#include "core/log.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "platform/files.h"

namespace hv::game {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next white-space separated token of `piece` from `at`; empty at the end.
std::string_view NextToken(std::string_view piece, std::size_t& at) {
  while (at < piece.size() && IsBlank(piece[at])) ++at;
  const std::size_t start = at;
  while (at < piece.size() && !IsBlank(piece[at])) ++at;
  return piece.substr(start, at - start);
}

// A frame stamp: decimal digits only, within 64 bits.
std::optional<std::uint64_t> ReadStamp(std::string_view token) {
  std::uint64_t value = 0;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (token.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// A number when the whole token converts to a float that can be held.
std::optional<float> ReadNumber(std::string_view token) {
  const std::string copy(token);
  errno = 0;
  char* end = nullptr;
  const float value = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return std::nullopt;
  return value;
}

// The checks that compare text: what follows their first word (the setting
// or other name) is text as written, so a setting value "60" or a note with a
// number in it stays a word. "pcshown" still takes its first number, the
// index it shows, as a number.
bool TextCheck(std::string_view kind) {
  return kind == "pcvaluekey" || kind == "pcabsentvalue" || kind == "pcnote" || kind == "pcshown" ||
         kind == "demo" || kind == "gimmickmotion";
}

void ParsePiece(std::string_view piece, std::vector<InputScript::Command>& out) {
  std::size_t at = 0;
  const std::optional<std::uint64_t> stamp = ReadStamp(NextToken(piece, at));
  if (!stamp) return;
  const std::string_view name = NextToken(piece, at);
  if (name.empty()) return;
  InputScript::Command command;
  command.frame = *stamp;
  command.name = std::string(name);
  if (name == "shot" || name == "sshot") {
    std::string_view rest = piece.substr(at);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    if (!rest.empty()) {
      command.text = std::string(rest);
      command.words.push_back(command.text);
    }
  } else {
    // The sound event id of an "eventid" check is hexadecimal text: "1234"
    // or "0x5e0" would read as a float and lose the id.
    const bool check = name == "expect" || name == "sexpect";
    for (std::string_view token = NextToken(piece, at); !token.empty(); token = NextToken(piece, at)) {
      const std::vector<std::string>& words = command.words;
      const bool idWord = check && words.size() == 1 && words[0] == "eventid";
      const bool textWord = check && words.size() >= 2 && TextCheck(words[0]) &&
                            !(words[0] == "pcshown" && command.numbers.empty());
      if (const std::optional<float> number = idWord || textWord ? std::nullopt : ReadNumber(token)) {
        command.numbers.push_back(*number);
      } else {
        command.words.emplace_back(token);
        command.text = std::string(token);
      }
    }
  }
  out.push_back(std::move(command));
}

double SteadySeconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Step kinds that always begin in a call of their own.
bool BeginsOwnCall(const std::string& kind) {
  return kind == "face" || kind == "fent" || kind == "fdir" || kind == "action" || kind == "face_nerith" ||
         kind == "face_portrait";
}

}  // namespace

bool ScriptGameHooks::RunUiScriptOp(std::string_view, std::string_view, const std::vector<float>&) { return false; }

InputScript::InputScript() : clock_(SteadySeconds) {}

void InputScript::SetGameHooks(ScriptGameHooks* hooks) { hooks_ = hooks != nullptr ? hooks : &defaultHooks_; }

float InputScript::ScriptClock() { return static_cast<float>(clock_()); }

bool InputScript::Load(const std::string& path) {
  // A folder opens but its read fails.
  FileReadError error = FileReadError::None;
  const std::optional<std::string> text = ReadWholeFileText(path, &error);
  if (!text) {
    LogError("input script: cannot {} {}", error == FileReadError::Open ? "open" : "read", path);
    return false;
  }
  return Parse(*text);
}

bool InputScript::Parse(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\n;", start);
    if (end == std::string_view::npos) end = text.size();
    ParsePiece(text.substr(start, end - start), commands);
    start = end + 1;
  }
  // Only the commands not yet run move; those already run keep their places.
  std::stable_sort(commands.begin() + static_cast<std::ptrdiff_t>(nextIndex), commands.end(),
                   [](const Command& a, const Command& b) { return a.frame < b.frame; });
  return true;
}

void InputScript::Apply(std::uint64_t frame, Game& game, InputState& input) {
  currentFrame = frame;
  if (devices_ != nullptr) devices_->BeginCall(*this, frame);

  if (burstLeft > 0) {
    game.shotQueue.push_back(fmt::format("{}-{:02d}.png", burstBase, burstIndex));
    ++burstIndex;
    --burstLeft;
  }

  // The control hold: the script waits for the player's control, or, when
  // control came late, its later lines move by the delay.
  const int controllerStep = game.steps ? game.steps->currentStep : -1;
  if (holdFrame != 0 && !holdReleased && controllerStep >= 15) {
    if (!holding && frame >= holdFrame) {
      holdReleased = true;
      const std::uint64_t shift = frame - holdFrame;
      for (std::size_t i = nextIndex; i < commands.size(); ++i) {
        std::uint64_t& stamp = commands[i].frame;
        stamp = stamp > std::numeric_limits<std::uint64_t>::max() - shift ? std::numeric_limits<std::uint64_t>::max()
                                                                          : stamp + shift;
      }
      LogInfo("input script: control at frame {}, {} frames after hold frame {}, later lines shifted by {}", frame,
              shift, holdFrame, shift);
    } else if (!holding) {
      holding = true;
      game.paused = true;
      LogInfo("input script: control at frame {}, game held until frame {}", frame, holdFrame);
    } else if (frame >= holdFrame) {
      holding = false;
      holdReleased = true;
      game.paused = false;
      LogInfo("input script: the game resumes at frame {}", frame);
    }
  }

  while (nextIndex < commands.size() && commands[nextIndex].frame <= frame) {
    const Command& command = commands[nextIndex];
    if (holdFrame != 0 && !holdReleased && !holding && command.frame >= holdFrame) break;
    ++nextIndex;
    Dispatch(command, frame, game, input);
  }

  if (traceFrames > 0) {
    --traceFrames;
    LogTrace(game, input);
  }

  if (devices_ != nullptr && devices_->PadBotRuns()) {
    devices_->RunPadBot(*this, frame, game, input);
    return;
  }

  bool stickWritten = false;
  while (!queue.empty()) {
    Step& step = queue.front();
    ResolveStepFrame(game, step);
    bool endsRun = false;
    bool removed = false;
    const bool finished = RunStep(step, frame, game, input, endsRun, removed);
    stickWritten = stickWritten || endsRun;
    if (!finished) break;
    if (!removed) queue.pop_front();
    if (!queue.empty() && BeginsOwnCall(queue.front().kind)) break;
  }

  if (!stickWritten && glm::length(scriptMove) > 0.0f) {
    input.move = {scriptMove.x, scriptMove.y};
    input.stick_move = 1;
  }
  WriteButtons(input);
}

void InputScript::WriteButtons(InputState& input) {
  using namespace game_button;
  std::uint32_t held = input.held | (zoomHeld ? kZoom : 0u);
  std::uint32_t pressed = input.pressed;
  if (actionPulse) {
    held |= kAction;
    actionPulse = false;
    pressed |= held & ~input.held & ~previousHeld;
    if ((previousHeld & kAction) == 0) pressed |= kXPressed;
  } else if (zoomHeld && (input.held & kZoom) == 0 && (previousHeld & kZoom) == 0) {
    pressed |= kZoom;
  }
  input.held = held;
  input.pressed = pressed;
  previousHeld = held;
}

}  // namespace hv::game
