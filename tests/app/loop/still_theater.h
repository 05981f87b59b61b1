// A theater session that stands still in the loop from its first tick, and
// the parts that make it: the frame loop tests' stand-in for a replay. Its
// level data is empty, its player stands at the origin, it reports the loop's
// in-play step and no fade, so a model entry reaches its model view and a
// room cutscene its playing phase within a few ticks. It records its
// ticks and its end in `calls`, and may lend a game of the test's as the
// game the frame shows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/extras/archive_theater.h"
#include "game/extras/theater_parts.h"

namespace hv::test {

using Calls = std::vector<std::string>;

// A session standing in the loop from its first tick.
class StillSession final : public game::TheaterSession {
 public:
  StillSession(Calls& calls, bool works, game::Game* shown = nullptr, game::TheaterDisplay* display = nullptr)
      : calls_(calls), works_(works), shown_(shown), display_(display) {}
  ~StillSession() override { calls_.push_back("session destroyed"); }
  bool Init(std::string_view) override { return works_; }
  void ClearFirstBoot() override {}
  void SetPrefaceRequest(bool) override {}
  void SetOpeningInReplay(bool) override {}
  void SetDemoRate(float) override {}
  void SetAudio(game::GameAudio*) override {}
  void SetDisplay(const game::TheaterDisplay& display) override {
    if (display_ != nullptr) *display_ = display;
  }
  void LoadScript(std::string_view) override {}
  void ApplyScript(std::uint64_t, InputState&) override {}
  bool ScriptFinished() const override { return true; }
  void EnterTheaterLoop(std::int32_t) override {}
  void Update(float, const InputState&) override { calls_.push_back("session tick"); }
  std::int32_t Step() const override { return 15; }
  std::int32_t ControllerStep() const override { return 15; }
  std::int32_t FadeMode() const override { return 0; }
  float FadeAlpha() const override { return 0.0f; }
  bool LoopEntrySettled() const override { return true; }
  bool DemoHoldsPlayer() const override { return false; }
  bool DemoRunning(std::string_view) const override { return false; }
  double DemoFrame(std::string_view) const override { return -1.0; }
  void MoveDemoSound(std::string_view) override {}
  void SetFloorLevel(std::string_view) override {}
  void ChangeGameStep(std::string_view) override {}
  // Empty level data and a player at the origin: nothing to place by.
  void ForEachStage(const std::function<void(game::Stage&)>&) override {}
  bool IsStageActive(const std::string&) const override { return true; }
  void QueueStageActivation(const std::string&) override {}
  glm::vec3 PlayerPosition() const override { return glm::vec3(0.0f); }
  float PlayerHeading() const override { return 0.0f; }
  void WarpPlayer(const glm::vec3&, float) override {}
  void SwitchFlashlightOn() override {}
  Camera EyeCamera() const override { return {}; }
  void ClearReplaySwitches() override {}
  void SetFixedCamera(const Camera&) override {}
  void FixedCameraOff() override {}
  void SetFreeCameraInput(bool) override {}
  void SetManualExposure(float) override {}
  Camera CurrentCamera() const override { return {}; }
  void CollectDraws(std::vector<DrawItem>&) override {}
  void CollectGimmickDraws(std::vector<DrawItem>&) override {}
  bool PlayDemo(std::string_view, std::uint32_t) override { return false; }
  void SetDemoTransform(std::string_view, const glm::quat&, const glm::vec3&) override {}
  bool DemoDrivesCamera() const override { return false; }
  std::vector<game::TheaterDemoModel> DemoModels(std::string_view) const override { return {}; }
  std::optional<glm::vec3> DemoPlacement(std::string_view) const override { return std::nullopt; }
  game::GameObjects* Gimmicks() override { return nullptr; }
  float GimmickMotionLength(std::string_view) const override { return 0.0f; }
  void SetGhostRoot(const glm::mat4&) override {}
  game::Game* ShownGame() override { return shown_; }

 private:
  Calls& calls_;
  bool works_;
  game::Game* shown_;
  game::TheaterDisplay* display_;
};

// A session sound that records its freezes ("sound frozen 1", "sound frozen
// 0"), the volumes it is given and its device reopens.
class StillSound final : public game::TheaterSound {
 public:
  StillSound(Calls& calls, std::vector<float>& volumes, int& reopens, game::GameAudio& audio)
      : calls_(calls), volumes_(volumes), reopens_(reopens), audio_(audio) {}
  bool Init(bool, std::string_view, bool) override { return true; }
  void SetVolume(float volume) override { volumes_.push_back(volume); }
  bool Reopen() override {
    ++reopens_;
    return true;
  }
  void SetFrozen(bool frozen) override { calls_.push_back(frozen ? "sound frozen 1" : "sound frozen 0"); }
  void Shutdown() override {}
  game::GameAudio& Audio() override { return audio_; }

 private:
  Calls& calls_;
  std::vector<float>& volumes_;
  int& reopens_;
  game::GameAudio& audio_;
};

struct StillTheaterParts final : game::TheaterParts {
  Calls calls;
  bool works = true;
  game::Game* shown = nullptr;  // the sessions' game; null: none
  // The sessions' sound front end; null: MakeSound gives none (the theater
  // must then be opened without sound).
  game::GameAudio* audio = nullptr;
  // The display options the sessions were last given.
  game::TheaterDisplay display;
  // Every volume the sessions' sounds were given, and their device reopens.
  std::vector<float> volumes;
  int reopens = 0;
  std::unique_ptr<game::TheaterSession> MakeSession() override {
    return std::make_unique<StillSession>(calls, works, shown, &display);
  }
  std::unique_ptr<game::TheaterSound> MakeSound(game::TheaterSession&) override {
    return audio != nullptr ? std::make_unique<StillSound>(calls, volumes, reopens, *audio) : nullptr;
  }
  std::string LoopStartFloor(std::int32_t) override { return "f000"; }
  const ModelEntry* Model(std::string_view) override { return nullptr; }
  void EnterTheaterUi(game::TheaterSession&) override {}
  void LeaveTheaterUi() override { calls.push_back("ui leave"); }
};

}  // namespace hv::test
