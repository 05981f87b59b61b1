// What the archive theater reaches of the rest of the program: its replay
// session (its level data, player, cutscenes, gimmicks, cameras and draws),
// the session's own sound, the model cache, the game's loop table and the
// game UI.
// The theater sits below the game session in the layers, so it holds these
// through small interfaces; the program hands in the real ones (a
// `hv::game::Game` with its `GameSound`), tests a scripted session and a
// recording sound.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/audio_interface/game_audio.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"

namespace hv {
struct DrawItem;
struct ModelEntry;
}  // namespace hv

namespace hv::game {

class Stage;
class Game;
class GameObjects;

// A model of a running cutscene as the theater's cameras read it.
struct TheaterDemoModel {
  std::string name;
  bool shown = false;  // its three show flags are all set
  glm::mat4 world{1.0f};
  // The world position of its bone "SKL_000_WAIST"; none without a skeleton
  // or that bone.
  std::optional<glm::vec3> waist;
};

// The main game's display options, copied into the session every tick.
struct TheaterDisplay {
  std::int32_t subtitleLanguage = 0;
  bool subtitles = false;
  std::int32_t brightness = 5;  // 0..10
  bool soundCaptions = false;   // the replay's sound shows captions too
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

  // --- what the placement and the cameras use ---------------------------------
  // Every loaded stage, the resident one first.
  virtual void ForEachStage(const std::function<void(Stage&)>& visit) = 0;
  virtual bool IsStageActive(const std::string& label) const = 0;
  // The stage of that label activates at the next stage update.
  virtual void QueueStageActivation(const std::string& label) = 0;
  // The player's feet position and body heading (radians; the body points
  // along (sin h, 0, cos h)), its warp, its flashlight and its eye camera.
  virtual glm::vec3 PlayerPosition() const = 0;
  virtual float PlayerHeading() const = 0;
  virtual void WarpPlayer(const glm::vec3& position, float heading) = 0;
  virtual void SwitchFlashlightOn() = 0;
  virtual Camera EyeCamera() const = 0;
  // Clears the two replay switches: the trap system and the gimmicks' own
  // behaviour no longer run in the replay.
  virtual void ClearReplaySwitches() = 0;
  // The session's fixed camera: set and switched on (its second flag
  // cleared), or switched off.
  virtual void SetFixedCamera(const Camera& camera) = 0;
  virtual void FixedCameraOff() = 0;
  // The two free-camera input flags (the player does not move while set).
  virtual void SetFreeCameraInput(bool on) = 0;
  // The exposure switched to manual at `ev`.
  virtual void SetManualExposure(float ev) = 0;
  // The session's camera: its fixed camera when on, else the player's view.
  virtual Camera CurrentCamera() const = 0;
  // The session's draws of the frame, and its gimmicks' draws alone.
  virtual void CollectDraws(std::vector<DrawItem>& out) = 0;
  virtual void CollectGimmickDraws(std::vector<DrawItem>& out) = 0;
  // Starts a cutscene (false when it cannot); places a running or pending one.
  virtual bool PlayDemo(std::string_view name, std::uint32_t flags) = 0;
  virtual void SetDemoTransform(std::string_view name, const glm::quat& rotation, const glm::vec3& position) = 0;
  // A cutscene drives the camera.
  virtual bool DemoDrivesCamera() const = 0;
  // The models of every running, unfinished cutscene of that name, in order.
  virtual std::vector<TheaterDemoModel> DemoModels(std::string_view name) const = 0;
  // The placement position of the last running cutscene of that name; none
  // when none runs.
  virtual std::optional<glm::vec3> DemoPlacement(std::string_view name) const = 0;
  // The gimmick set (null: none), the length of a gimmick motion in seconds
  // (0 when unknown) and the ghost's root transform.
  virtual GameObjects* Gimmicks() = 0;
  virtual float GimmickMotionLength(std::string_view motion) const = 0;
  virtual void SetGhostRoot(const glm::mat4& transform) = 0;
  // The session's game as the frame shows it while the replay runs (its
  // scene build, effects, game UI and composite read it in place of the
  // main game's); null for a session that has none.
  virtual Game* ShownGame() { return nullptr; }
};

// The session's own sound.
class TheaterSound {
 public:
  virtual ~TheaterSound() = default;
  // Starts the sound system; false when it cannot (the session then runs silent).
  virtual bool Init(bool flag, std::string_view language, bool surround) = 0;
  virtual void SetVolume(float volume) = 0;
  // Closes its playback device and opens the one chosen now (the process's
  // chosen output device, as the main game's sound does); true when one plays.
  virtual bool Reopen() = 0;
  // While frozen (the window is minimised) the mixer renders silence and
  // its played-frame clock, which the session's cutscenes follow, stands still.
  virtual void SetFrozen(bool frozen) = 0;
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
  // The model cache's entry of a model path, loaded on first use and kept
  // until ReleaseModels; null when the model cannot be loaded.
  virtual const ModelEntry* Model(std::string_view path) = 0;
  // Lets go of every entry Model gave (the theater that showed them ends).
  virtual void ReleaseModels() {}
  // The game UI takes the session's state over while the theater runs, and
  // gives the interrupted game's back with the theater's texts emptied.
  virtual void EnterTheaterUi(TheaterSession& session) = 0;
  virtual void LeaveTheaterUi() = 0;
};

}  // namespace hv::game
