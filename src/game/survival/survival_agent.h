// The survival automation agent: an outside program plays a running night
// through two files in the folder HV_SURVIVAL_AGENT names. Every few ticks
// the game appends one JSON line describing the night to "state.jsonl"
// (the acts' AgentStateLine, acts/night_acts.h) and waits, at most 60
// seconds, until the program has appended the matching answer line to
// "commands.txt":
//
//   <sequence> <move x> <move y> <yaw|-> <pitch|-> <held bits> <pressed bits> <commands|->
//
// The answer's input is held on every tick until the next answer; its
// commands (";"-separated) queue screenshots, stop the run, make the player
// mortal again, dump the way map, probe the collision, choose armory looks,
// and hand every other piece to the night's acts.
//
// Threads: main thread only, inside the frame loop's tick; while the agent
// waits for its answer the whole game stands still.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/survival/agent/agent_answer.h"
#include "input/state/input_state.h"

namespace hv::game {

class SurvivalNight;

class SurvivalAgent {
 public:
  // Seconds of a steady clock; the wait for an answer reads it.
  using Clock = std::function<double()>;
  // An environment variable's value, none when it is not set.
  using Environment = std::function<std::optional<std::string>(const char* name)>;

  // The process's environment and the steady clock.
  SurvivalAgent();
  SurvivalAgent(Environment environment, Clock clock);
  ~SurvivalAgent();
  SurvivalAgent(const SurvivalAgent&) = delete;
  SurvivalAgent& operator=(const SurvivalAgent&) = delete;

  // One call per tick of a running night, after the input script: links on
  // the first call with a folder, steps on the first linked call and then
  // every `every` calls, and writes the held answer into `input` and the
  // player's view on every linked call. A link that fails is warned of once
  // and tried again every kRelinkTicks calls.
  void Step(SurvivalNight& night, InputState& input);

  // About five seconds of ticks between tries of a link that failed.
  static constexpr int kRelinkTicks = 300;

  bool linked() const { return stateFile_ != nullptr; }
  int every() const { return every_; }
  std::uint64_t sequence() const { return sequence_; }

 private:
  bool Link();
  void WaitForAnswer(SurvivalNight& night);
  // The next whole line of the command file without its newline; false
  // while none has fully arrived.
  bool NextLine(std::string& line);
  // Applies an accepted answer: its input, then its commands.
  void Accept(SurvivalNight& night, const AgentAnswer& answer);
  void Command(SurvivalNight& night, const std::string& piece);

  Environment environment_;
  Clock clock_;
  bool folderRead_ = false;
  std::optional<std::string> folder_;
  int relinkWait_ = 0;       // calls left before a failed link is tried again
  bool linkWarned_ = false;  // the failed link's warning has been logged
  std::FILE* stateFile_ = nullptr;
  std::FILE* commandFile_ = nullptr;
  std::string pending_;  // bytes read past the last whole line
  int every_ = 6;
  std::uint64_t tickCounter_ = 0;
  std::uint64_t sequence_ = 0;
  std::array<float, 2> heldMove_{};
  std::uint32_t heldActions_ = 0;
  std::uint32_t pressed_ = 0;  // this tick's pressed bits
  std::optional<float> heldYaw_, heldPitch_;
};

// The process's agent, made on the first call (the environment is read then).
void StepSurvivalAgent(SurvivalNight& night, InputState& input);

}  // namespace hv::game
