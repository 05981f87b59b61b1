/*
 * Runs a theater replay in a second Game of its own, behind the interfaces the theater works with.
 * MakeSession builds that game on the main game's file system and model cache, and MakeSound
 * builds a sound for it, reaching the concrete game through TheaterGame. The theater then drives
 * the session by calls that read or set the state of this inner game, optionally with an input
 * script. The UI functions point the active game UI at the session's game and later back at the
 * main one.
 */
#include "app/theater_parts.h"

#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "app/loop/loop_hooks.h"
#include "game/cutscenes/demo_player.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/gimmick_anim.h"
#include "game/stages/player_controller.h"
#include "game/stages/stage_manager.h"
#include "render/models/model_cache.h"
#include "game/input_script/input_script.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_config.h"
#include "game/session/game_steps.h"
#include "game/session/loop_browser.h"
#include "game/sound/demo_effect_sounds.h"
#include "game/sound/game_sound.h"
#include "game/ui/game_ui.h"

namespace hv {
namespace {

// The replay session's script reaches the loop browser's arrival: the loop
// entry has settled once no entry is pending and the pick was reached.
class SessionScriptHooks final : public game::ScriptGameHooks {
 public:
  explicit SessionScriptHooks(game::Game& game) : game_(game) {}
  bool LoopBrowserArrived() override { return game_.pickReached && !game_.entryPending; }

 private:
  game::Game& game_;
};

class GameTheaterSession final : public game::TheaterSession {
 public:
  // The cutscene effect sounds reach the session's sound as the main game's
  // do: on the demo effect objects, following their effect and stopped with it.
  GameTheaterSession(Vfs& vfs, ModelCache* models) : game_(vfs, models), hooks_(game_) {
    game::ConnectDemoEffectSounds(game_);
  }

  bool Init(std::string_view startFloor) override {
    // A failed start returns before theaterPlaying is set, so the flag marks only a game that came
    // up.
    if (!game_.Init(game::TheaterSessionConfig(startFloor))) return false;
    game_.theaterPlaying = true;  // the replay accepts its loop entry
    return true;
  }
  void ClearFirstBoot() override { game_.steps->firstBoot = false; }
  void SetPrefaceRequest(bool on) override { game_.steps->playPreface = on; }
  // The switch is stored as an entry kind: on gives 2 and off gives 0, so turning it off also
  // drops any other kind set before.
  void SetOpeningInReplay(bool on) override { game_.theaterEntryKind = on ? 2 : 0; }
  void SetDemoRate(float rate) override { game_.demos->rate = rate; }
  // The session loaded its resident stage before its sound started.
  void SetAudio(game::GameAudio* audio) override { AttachGameSound(game_, audio); }
  void SetDisplay(const game::TheaterDisplay& display) override {
    game_.options.language = display.subtitleLanguage;
    game_.options.subtitles = display.subtitles;
    game_.options.brightness = display.brightness;
    // Copied every tick: the sound's caption hook is set again only when the
    // main game's switch moved.
    if (game_.soundCaptions.Enabled() != display.soundCaptions) game_.SetSoundCaptions(display.soundCaptions);
  }
  // Each load replaces the earlier script with a new object, so no progress of the old one carries
  // over. The hooks are set before the text is parsed, and they belong to this session.
  void LoadScript(std::string_view text) override {
    script_ = std::make_unique<game::InputScript>();
    script_->SetGameHooks(&hooks_);
    script_->Parse(text);
  }
  void ApplyScript(std::uint64_t frame, InputState& input) override {
    if (script_ != nullptr) script_->Apply(frame, game_, input);
  }
  // No script counts as finished, so a caller that waits for the end is not held up when none was
  // loaded.
  bool ScriptFinished() const override { return script_ == nullptr || script_->Finished(); }
  void EnterTheaterLoop(std::int32_t loop) override { game_.EnterTheaterLoop(loop); }
  void Update(float dt, const InputState& input) override { game_.Update(dt, input); }
  std::int32_t Step() const override { return game_.steps->currentStep; }
  std::int32_t ControllerStep() const override { return game_.steps->requestedStep; }
  std::int32_t FadeMode() const override { return game_.fade.mode; }
  float FadeAlpha() const override { return game_.fade.current[3]; }
  // The same test as SessionScriptHooks::LoopBrowserArrived. Change both together, or a script and
  // the theater will disagree on when the entry has settled.
  bool LoopEntrySettled() const override { return game_.pickReached && !game_.entryPending; }
  bool DemoHoldsPlayer() const override { return game_.demos->DemoHoldingPlayer() != nullptr; }
  bool DemoRunning(std::string_view name) const override { return game_.demos->IsPlaying(name); }
  double DemoFrame(std::string_view name) const override { return game_.demos->CurrentFrame(name); }
  void MoveDemoSound(std::string_view name) override { game_.demos->MoveSound(name); }
  void SetFloorLevel(std::string_view floor) override { game_.floors->SetFloorLevel(floor); }
  void ChangeGameStep(std::string_view step) override { game_.steps->ChangeGameStep(step); }

  void ForEachStage(const std::function<void(game::Stage&)>& visit) override {
    // While the game has no stage manager there is nothing to visit, and the call returns without
    // running the visitor.
    if (game_.stages) game_.stages->ForEachStage(visit, true);
  }
  bool IsStageActive(const std::string& label) const override { return game_.stages->IsStageActive(label); }
  void QueueStageActivation(const std::string& label) override { game_.stages->QueueActivation(label); }
  glm::vec3 PlayerPosition() const override { return game_.player->body.position; }
  float PlayerHeading() const override { return game_.player->bodyYaw; }
  void WarpPlayer(const glm::vec3& position, float heading) override { game_.player->Warp(position, heading); }
  // The light has one switch on the player and another on the game; both are set so that they
  // agree.
  void SwitchFlashlightOn() override {
    game_.player->handyLightEnabled = 1;
    game_.flashlightOn = true;
  }
  Camera EyeCamera() const override { return game_.player->MakeCamera(); }
  void ClearReplaySwitches() override {
    game_.trapPermission = false;
    game_.gimmickPermission = false;
  }
  // The camera is stored before the override is switched on. FixedCameraOff clears only
  // overrideCameraOn: the stored camera stays, and fixedCameraFlag is not put back to its earlier
  // value.
  void SetFixedCamera(const Camera& camera) override {
    game_.overrideCamera = camera;
    game_.overrideCameraOn = true;
    game_.fixedCameraFlag = false;
  }
  void FixedCameraOff() override { game_.overrideCameraOn = false; }
  void SetFreeCameraInput(bool on) override { game_.freeCameraInput = {on, on}; }
  // Nothing in this class clears manualExposure again, so after the first call the session keeps
  // the last value given.
  void SetManualExposure(float ev) override {
    game_.manualExposure = true;
    game_.exposureValue = ev;
  }
  Camera CurrentCamera() const override {
    Camera camera;
    game_.CurrentCamera(camera);
    return camera;
  }
  void CollectDraws(std::vector<DrawItem>& out) override { game_.CollectDraws(out); }
  void CollectGimmickDraws(std::vector<DrawItem>& out) override { game_.objects->CollectDraws(out); }
  // The flags shrink to a yes or no: 1 and 4 both pass true, and only 0 passes false.
  bool PlayDemo(std::string_view name, std::uint32_t flags) override { return game_.demos->Play(name, flags != 0); }
  void SetDemoTransform(std::string_view name, const glm::quat& rotation, const glm::vec3& position) override {
    game_.demos->SetTransform(name, rotation, position);
  }
  // Only the result of MakeCamera matters here; the camera it fills is thrown away.
  bool DemoDrivesCamera() const override {
    Camera camera;
    return game_.demos->MakeCamera(camera);
  }
  // Gathers the actors of each unfinished demo with this name into one list, so two running demos
  // of the same name both contribute. No match gives an empty list.
  std::vector<game::TheaterDemoModel> DemoModels(std::string_view name) const override {
    std::vector<game::TheaterDemoModel> out;
    for (const auto& demo : game_.demos->demos) {
      if (demo == nullptr || demo->name != name || demo->finished) continue;
      for (const game::DemoActor& actor : demo->actors) {
        // This reference holds only until the next emplace_back, which may move the list's
        // storage, so it must not be kept beyond this pass.
        game::TheaterDemoModel& model = out.emplace_back();
        model.name = actor.name;
        model.shown = actor.drawn && actor.visible && actor.model != nullptr;
        model.world = actor.world;
        if (actor.skeleton != nullptr) {
          const std::int32_t bone = actor.skeleton->FindBone("SKL_000_WAIST");
          // The bone must exist and have a matrix: index 5 with only 5 matrices is refused, and
          // waist keeps its default. Column 3 of a bone matrix is its translation, which
          // actor.world then carries into world space.
          if (bone >= 0 && static_cast<std::size_t>(bone) < actor.boneMatrices.size())
            model.waist = glm::vec3(actor.world * actor.boneMatrices[static_cast<std::size_t>(bone)][3]);
        }
      }
    }
    return out;
  }
  // The loop does not stop at the first match, so of several running demos with this name the last
  // in the list gives the position. With none, the result is empty.
  std::optional<glm::vec3> DemoPlacement(std::string_view name) const override {
    std::optional<glm::vec3> at;
    for (const auto& demo : game_.demos->demos)
      if (demo != nullptr && demo->name == name && !demo->finished) at = demo->placement.position;
    return at;
  }
  game::GameObjects* Gimmicks() override { return game_.objects.get(); }
  // A game without gimmick animations gives a length of 0, so callers should not divide by it
  // unchecked.
  float GimmickMotionLength(std::string_view motion) const override {
    return game_.gimmickAnim != nullptr ? game_.gimmickAnim->MotionLength(motion) : 0.0f;
  }
  void SetGhostRoot(const glm::mat4& transform) override { game_.ocho.world = transform; }

  game::Game& game() { return game_; }
  game::Game* ShownGame() override { return &game_; }

 private:
  game::Game game_;
  // Holds a reference to game_ and is pointed to by script_, so it stays declared between them:
  // members are destroyed in reverse order, script first and game last.
  SessionScriptHooks hooks_;
  std::unique_ptr<game::InputScript> script_;  // goes before the game it drives
};

class GameTheaterSound final : public game::TheaterSound {
 public:
  explicit GameTheaterSound(game::Game& session) : sound_(session) {}
  bool Init(bool flag, std::string_view language, bool surround) override {
    return sound_.Init(flag, language, surround);
  }
  void SetVolume(float volume) override { sound_.System().SetVolume(volume); }
  // Without surround, as Init was asked by the theater.
  bool Reopen() override { return sound_.System().Reopen(false); }
  void SetFrozen(bool frozen) override { sound_.System().SetFrozen(frozen); }
  void Shutdown() override { sound_.Shutdown(); }
  // The reference is to a member, so a pointer taken from it for SetAudio is valid only as long as
  // this object lives.
  game::GameAudio& Audio() override { return sound_; }

 private:
  game::GameSound sound_;
};

}  // namespace

// The cast is not checked at run time, so the session must be one that MakeSession made; another
// implementation of the interface would be undefined behaviour.
game::Game& TheaterGame(game::TheaterSession& session) { return static_cast<GameTheaterSession&>(session).game(); }

std::unique_ptr<game::TheaterSession> ProgramTheaterParts::MakeSession() {
  return std::make_unique<GameTheaterSession>(main_.vfs, main_.models);
}

std::unique_ptr<game::TheaterSound> ProgramTheaterParts::MakeSound(game::TheaterSession& session) {
  return std::make_unique<GameTheaterSound>(TheaterGame(session));
}

const ModelEntry* ProgramTheaterParts::Model(std::string_view path) {
  // Without a model cache the result is null and nothing is looked up. Otherwise the entry goes
  // through models_, which ReleaseModels empties.
  return main_.models != nullptr ? models_.Take(*main_.models, path, main_.models->Get(path)) : nullptr;
}

void ProgramTheaterParts::ReleaseModels() { models_.Clear(); }

std::string ProgramTheaterParts::LoopStartFloor(std::int32_t loop) {
  const auto& rows = game::LoopBrowserEntries();
  // With 4 rows, loops 0 to 3 are valid; -1 and 4 give an empty name. The sign is tested first
  // because the cast would turn -1 into a huge index.
  if (loop < 0 || static_cast<std::size_t>(loop) >= rows.size()) return {};
  return std::string(rows[static_cast<std::size_t>(loop)].before);
}

void ProgramTheaterParts::EnterTheaterUi(game::TheaterSession& session) {
  if (game::GameUi* ui = game::GameUi::Active()) ui->EnterTheater(TheaterGame(session));
}

// Hands the UI back to the main game, then replaces the theater's texts with empty ones. Without
// an active UI both steps are skipped.
void ProgramTheaterParts::LeaveTheaterUi() {
  if (game::GameUi* ui = game::GameUi::Active()) {
    ui->LeaveTheater(main_);
    ui->SetTheaterTexts({}, {});
  }
}

}  // namespace hv
