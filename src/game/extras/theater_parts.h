// What the archive theater reaches of the rest of the program: its replay
// session, the session's own sound, the game's loop table and the game UI.
// The theater sits below the game session in the layers, so it holds these
// through small interfaces; the program hands in the real ones (a
// `hv::game::Game` with its `GameSound`), tests a scripted session and a
// recording sound.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "game/audio_interface/game_audio.h"
#include "input/state/input_state.h"

namespace hv::game {

// The main game's display options, copied into the session every tick.
struct TheaterDisplay {
  std::int32_t subtitleLanguage = 0;
  bool subtitles = false;
  std::int32_t brightness = 5;  // 0..10
  bool operator==(const TheaterDisplay&) const = default;
};

// A replay session: a game session of its own with what the theater reads
// and sets of it. A session is ticked only after Init returned true.
class TheaterSession {
 public:
  virtual ~TheaterSession() = default;

  // Initialises the session on `startFloor` as a replay: no save folder and
  // nothing saved, no fixed random seed, archive tracking off, the replay
  // flag on (no reached entries recorded, a loop entry accepted). False when
  // the session cannot start (its own log line says why).
  virtual bool Init(std::string_view startFloor) = 0;
  virtual void ClearFirstBoot() = 0;
  // The game-step controller's preface request.
  virtual void SetPrefaceRequest(bool on) = 0;
  // The replay plays the opening cutscene instead of skipping it.
  virtual void SetOpeningInReplay(bool on) = 0;
  // The cutscene player's play rate.
  virtual void SetDemoRate(float rate) = 0;
  // The session's sound front end; null detaches it.
  virtual void SetAudio(GameAudio* audio) = 0;
  virtual void SetDisplay(const TheaterDisplay& display) = 0;

  // The session's input script: loaded once, filled into a tick's input,
  // finished when it has run all its commands and nothing is queued.
  virtual void LoadScript(std::string_view text) = 0;
  virtual void ApplyScript(std::uint64_t frame, InputState& input) = 0;
  virtual bool ScriptFinished() const = 0;

  // Enters the loop of that index from the start room (replay sessions only).
  virtual void EnterTheaterLoop(std::int32_t loop) = 0;
  // One game tick.
  virtual void Update(float dt, const InputState& input) = 0;

  // The game step (15 while the loop is in play) and the step last set on
  // the game-step controller.
  virtual std::int32_t Step() const = 0;
  virtual std::int32_t ControllerStep() const = 0;
  // The screen fade: mode (1 and 2 while fading) and alpha.
  virtual std::int32_t FadeMode() const = 0;
  virtual float FadeAlpha() const = 0;
  virtual bool LoopEntrySettled() const = 0;
  // A running, unfinished cutscene holds the player character.
  virtual bool DemoHoldsPlayer() const = 0;
  // A running, unfinished cutscene of that name; its current frame (below 0
  // when none runs); its sound moved to that frame.
  virtual bool DemoRunning(std::string_view name) const = 0;
  virtual double DemoFrame(std::string_view name) const = 0;
  virtual void MoveDemoSound(std::string_view name) = 0;
  virtual void SetFloorLevel(std::string_view floor) = 0;
  virtual void ChangeGameStep(std::string_view step) = 0;
};

// The session's own sound.
class TheaterSound {
 public:
  virtual ~TheaterSound() = default;
  // Starts the sound system; false when it cannot (the session then runs silent).
  virtual bool Init(bool flag, std::string_view language, bool surround) = 0;
  virtual void SetVolume(float volume) = 0;
  virtual void Shutdown() = 0;
  // The front end the session posts through.
  virtual GameAudio& Audio() = 0;
};

class TheaterParts {
 public:
  virtual ~TheaterParts() = default;
  // A new, uninitialised session (never null).
  virtual std::unique_ptr<TheaterSession> MakeSession() = 0;
  // A sound for `session` (never null); created only when the options ask for sound.
  virtual std::unique_ptr<TheaterSound> MakeSound(TheaterSession& session) = 0;
  // The start floor of the loop table's row `loop` (the floor before it).
  virtual std::string LoopStartFloor(std::int32_t loop) = 0;
  // The game UI takes the session's state over while the theater runs, and
  // gives the interrupted game's back with the theater's texts emptied.
  virtual void EnterTheaterUi(TheaterSession& session) = 0;
  virtual void LeaveTheaterUi() = 0;
};

}  // namespace hv::game
