#include "app/theater_parts.h"

#include <utility>

#include "game/cutscenes/demo_player.h"
#include "game/input_script/input_script.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_config.h"
#include "game/session/game_steps.h"
#include "game/session/loop_browser.h"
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
  GameTheaterSession(Vfs& vfs, ModelCache* models) : game_(vfs, models), hooks_(game_) {}

  bool Init(std::string_view startFloor) override {
    if (!game_.Init(game::TheaterSessionConfig(startFloor))) return false;
    game_.theaterPlaying = true;  // the replay accepts its loop entry
    return true;
  }
  void ClearFirstBoot() override { game_.steps->firstBoot = false; }
  void SetPrefaceRequest(bool on) override { game_.steps->playPreface = on; }
  void SetOpeningInReplay(bool on) override { game_.theaterEntryKind = on ? 2 : 0; }
  void SetDemoRate(float rate) override { game_.demos->rate = rate; }
  void SetAudio(game::GameAudio* audio) override { game_.SetAudio(audio); }
  void SetDisplay(const game::TheaterDisplay& display) override {
    game_.options.language = display.subtitleLanguage;
    game_.options.subtitles = display.subtitles;
    game_.options.brightness = display.brightness;
  }
  void LoadScript(std::string_view text) override {
    script_ = std::make_unique<game::InputScript>();
    script_->SetGameHooks(&hooks_);
    script_->Parse(text);
  }
  void ApplyScript(std::uint64_t frame, InputState& input) override {
    if (script_ != nullptr) script_->Apply(frame, game_, input);
  }
  bool ScriptFinished() const override { return script_ == nullptr || script_->Finished(); }
  void EnterTheaterLoop(std::int32_t loop) override { game_.EnterTheaterLoop(loop); }
  void Update(float dt, const InputState& input) override { game_.Update(dt, input); }
  std::int32_t Step() const override { return game_.steps->currentStep; }
  std::int32_t ControllerStep() const override { return game_.steps->requestedStep; }
  std::int32_t FadeMode() const override { return game_.fade.mode; }
  float FadeAlpha() const override { return game_.fade.current[3]; }
  bool LoopEntrySettled() const override { return game_.pickReached && !game_.entryPending; }
  bool DemoHoldsPlayer() const override { return game_.demos->DemoHoldingPlayer() != nullptr; }
  bool DemoRunning(std::string_view name) const override { return game_.demos->IsPlaying(name); }
  double DemoFrame(std::string_view name) const override { return game_.demos->CurrentFrame(name); }
  void MoveDemoSound(std::string_view name) override { game_.demos->MoveSound(name); }
  void SetFloorLevel(std::string_view floor) override { game_.floors->SetFloorLevel(floor); }
  void ChangeGameStep(std::string_view step) override { game_.steps->ChangeGameStep(step); }

  game::Game& game() { return game_; }

 private:
  game::Game game_;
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
  void Shutdown() override { sound_.Shutdown(); }
  game::GameAudio& Audio() override { return sound_; }

 private:
  game::GameSound sound_;
};

}  // namespace

game::Game& TheaterGame(game::TheaterSession& session) { return static_cast<GameTheaterSession&>(session).game(); }

std::unique_ptr<game::TheaterSession> ProgramTheaterParts::MakeSession() {
  return std::make_unique<GameTheaterSession>(main_.vfs, main_.models);
}

std::unique_ptr<game::TheaterSound> ProgramTheaterParts::MakeSound(game::TheaterSession& session) {
  return std::make_unique<GameTheaterSound>(TheaterGame(session));
}

std::string ProgramTheaterParts::LoopStartFloor(std::int32_t loop) {
  const auto& rows = game::LoopBrowserEntries();
  if (loop < 0 || static_cast<std::size_t>(loop) >= rows.size()) return {};
  return std::string(rows[static_cast<std::size_t>(loop)].before);
}

void ProgramTheaterParts::EnterTheaterUi(game::TheaterSession& session) {
  if (game::GameUi* ui = game::GameUi::Active()) ui->EnterTheater(TheaterGame(session));
}

void ProgramTheaterParts::LeaveTheaterUi() {
  if (game::GameUi* ui = game::GameUi::Active()) {
    ui->LeaveTheater(main_);
    ui->SetTheaterTexts({}, {});
  }
}

}  // namespace hv
