// A scripted replay session and recording sound for the archive theater's
// tests: the test sets the session's state and reads what the theater did
// to it as a list of events.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "game/extras/archive_theater.h"
#include "game/scripts/game_objects.h"
#include "game/stages/stage.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {
// Inline, so code in hv::game uses these types without a qualifier, while their linkage names
// still carry theater_test.
inline namespace theater_test {

using Events = std::vector<std::string>;

// Only posts by name leave an event. The playing queries answer false whatever was posted, so code
// that waits for a sound to end finds it ended at once.
class RecordingAudio final : public GameAudio {
 public:
  explicit RecordingAudio(Events& events) : events_(events) {}
  PlayingId PostEvent(std::string_view name, GameObject) override {
    events_.push_back("post " + std::string(name));
    // The same id for each post: ids cannot tell two sounds apart here, only the names in the list
    // can.
    return 1;
  }
  // Leaves no event, so a test cannot see a post by id in the list.
  PlayingId PostEventId(std::uint32_t, GameObject) override { return 1; }
  bool IsEventPlaying(std::string_view) override { return false; }
  bool IsPlaying(PlayingId) override { return false; }
  void SetListener(const Vec3&, const Vec3&, const Vec3&) override {}
  void Update(double) override {}

 private:
  Events& events_;
};

// Writes its own calls and, through audio_, the posted events into one list, so the list shows
// their order relative to each other.
class RecordingSound final : public TheaterSound {
 public:
  RecordingSound(Events& events, bool works) : events_(events), works_(works), audio_(events) {}
  // Writes to the list while being destroyed, so the list has to outlive the sound.
  ~RecordingSound() override { events_.push_back("sound destroyed"); }
  // Flags print as 0 or 1: Init(true, "en", false) gives "sound init 1 en 0". The event is written
  // before the result is known to the caller, so a failing Init is listed too.
  bool Init(bool flag, std::string_view language, bool surround) override {
    events_.push_back("sound init " + std::to_string(flag) + " " + std::string(language) + " " +
                      std::to_string(surround));
    return works_;
  }
  // std::to_string prints six decimals: 0.5 is listed as "volume 0.500000".
  void SetVolume(float volume) override { events_.push_back("volume " + std::to_string(volume)); }
  // Succeeds even when the sound was made with works false; that switch reaches Init only.
  bool Reopen() override {
    events_.push_back("sound reopen");
    return true;
  }
  void SetFrozen(bool frozen) override { events_.push_back("frozen " + std::to_string(frozen)); }
  void Shutdown() override { events_.push_back("sound shutdown"); }
  GameAudio& Audio() override { return audio_; }

 private:
  Events& events_;
  bool works_;
  RecordingAudio audio_;
};

// A session whose state the test sets; `drive` runs at each Update with the
// update's number (1 for the first) before the theater reads the state.
class ScriptedSession final : public TheaterSession {
 public:
  explicit ScriptedSession(Events& events) : events_(events) {}
  ~ScriptedSession() override { events_.push_back("session destroyed"); }
  bool Init(std::string_view floor) override {
    events_.push_back("init " + std::string(floor));
    // Read at the call, so a test can still change it on the session between MakeSession and Init.
    return initWorks;
  }
  void ClearFirstBoot() override { events_.push_back("first boot cleared"); }
  void SetPrefaceRequest(bool on) override { events_.push_back("preface " + std::to_string(on)); }
  void SetOpeningInReplay(bool on) override { events_.push_back("opening " + std::to_string(on)); }
  void SetDemoRate(float rate) override {
    demoRate = rate;
    events_.push_back("rate " + std::to_string(rate));
  }
  // The pointer is borrowed and null means detached; the member shows what is attached now, the
  // list shows the order of changes.
  void SetAudio(GameAudio* a) override {
    audio = a;
    events_.push_back(a != nullptr ? "audio attached" : "audio detached");
  }
  // Counts calls, not changes: setting an equal display twice still adds two.
  void SetDisplay(const TheaterDisplay& d) override {
    display = d;
    ++displayCopies;
  }
  void LoadScript(std::string_view text) override { script = std::string(text); }
  // The bit is added to what is held already, so held 1 becomes 3, and Update records the sum if
  // it gets the same input.
  void ApplyScript(std::uint64_t frame, InputState& input) override {
    scriptFrames.push_back(frame);
    input.held |= 2;  // the script's cross button
  }
  bool ScriptFinished() const override { return scriptFinished; }
  // Stamped with the updates counted so far: before the first Update the event ends in "at update
  // 0".
  void EnterTheaterLoop(std::int32_t loop) override {
    events_.push_back("enter loop " + std::to_string(loop) + " at update " + std::to_string(updates));
  }
  // The count goes up and the input is stored before drive runs, so drive sees this update's
  // number and input, and the state it sets is what later queries in the same update return.
  void Update(float, const InputState& input) override {
    ++updates;
    inputs.push_back(input.held);
    if (drive) drive(*this, updates);
  }
  std::int32_t Step() const override { return step; }
  std::int32_t ControllerStep() const override { return controllerStep; }
  std::int32_t FadeMode() const override { return fadeMode; }
  float FadeAlpha() const override { return fadeAlpha; }
  bool LoopEntrySettled() const override { return settled; }
  bool DemoHoldsPlayer() const override { return holds; }
  bool DemoRunning(std::string_view) const override { return running; }
  // The stored frame shows only while running is set; otherwise the answer is -1. The name is
  // ignored, so one flag and one frame stand for whichever cutscene is asked about.
  double DemoFrame(std::string_view) const override { return running ? frame : -1.0; }
  // Uses the stored frame even when running is false, cut toward zero: 12.9 is listed as 12.
  void MoveDemoSound(std::string_view name) override {
    events_.push_back("sound moved " + std::string(name) + " " + std::to_string(static_cast<int>(frame)));
  }
  void SetFloorLevel(std::string_view floor) override { events_.push_back("floor " + std::string(floor)); }
  void ChangeGameStep(std::string_view s) override { events_.push_back("change " + std::string(s)); }

  void ForEachStage(const std::function<void(Stage&)>& visit) override {
    for (const auto& stage : stages) visit(*stage);
  }
  bool IsStageActive(const std::string& label) const override {
    return std::find(activeStages.begin(), activeStages.end(), label) != activeStages.end();
  }
  // Only listed: the stage counts as active once the test itself puts its label into activeStages.
  void QueueStageActivation(const std::string& label) override { events_.push_back("activate " + label); }
  glm::vec3 PlayerPosition() const override { return playerPosition; }
  float PlayerHeading() const override { return playerHeading; }
  // Does not move playerPosition, so PlayerPosition keeps its old answer until the test sets it.
  // Compare warpedTo for exact values; the event rounds to three decimals.
  void WarpPlayer(const glm::vec3& p, float heading) override {
    events_.push_back(fmt::format("warp {:.3f} {:.3f} {:.3f} {:.3f}", p.x, p.y, p.z, heading));
    warpedTo = p;
    warpHeading = heading;
  }
  void SwitchFlashlightOn() override { events_.push_back("flashlight on"); }
  Camera EyeCamera() const override { return eye; }
  void ClearReplaySwitches() override { events_.push_back("replay switches cleared"); }
  void SetFixedCamera(const Camera& camera) override {
    fixedCamera = camera;
    fixedOn = true;
    ++fixedSets;
  }
  void FixedCameraOff() override { fixedOn = false; }
  void SetFreeCameraInput(bool on) override { freeInput = on; }
  void SetManualExposure(float ev) override { exposure = ev; }
  // The fixed camera wins while it is on. FixedCameraOff clears only the flag, so fixedCamera can
  // still be read afterwards.
  Camera CurrentCamera() const override { return fixedOn ? fixedCamera : current; }
  void CollectDraws(std::vector<DrawItem>& out) override { out.insert(out.end(), draws.begin(), draws.end()); }
  void CollectGimmickDraws(std::vector<DrawItem>& out) override { objects.CollectDraws(out); }
  // Does not set running; a test that wants the cutscene under way sets that itself, for example
  // from drive.
  bool PlayDemo(std::string_view name, std::uint32_t flags) override {
    events_.push_back("play " + std::string(name) + " " + std::to_string(flags));
    return true;
  }
  // The quaternion is listed x, y, z, w, so no rotation reads "q 0.000 0.000 0.000 1.000", whereas
  // glm's constructor takes w first by default.
  void SetDemoTransform(std::string_view name, const glm::quat& q, const glm::vec3& p) override {
    events_.push_back(fmt::format("place {} q {:.3f} {:.3f} {:.3f} {:.3f} at {:.3f} {:.3f} {:.3f}", name, q.x, q.y,
                                  q.z, q.w, p.x, p.y, p.z));
  }
  bool DemoDrivesCamera() const override { return demoCamera; }
  std::vector<TheaterDemoModel> DemoModels(std::string_view) const override { return demoModels; }
  std::optional<glm::vec3> DemoPlacement(std::string_view) const override { return demoPlacement; }
  GameObjects* Gimmicks() override { return &objects; }
  // One motion, the one named by lengthOf, has a length; others get 0.
  float GimmickMotionLength(std::string_view motion) const override {
    return motion == lengthOf ? motionLength : 0.0f;
  }
  void SetGhostRoot(const glm::mat4& transform) override { ghostRoot = transform; }

  bool initWorks = true;
  std::function<void(ScriptedSession&, int)> drive;
  std::int32_t step = 0, controllerStep = 0, fadeMode = 0;
  float fadeAlpha = 0.0f;
  bool settled = false, holds = false, running = false, scriptFinished = false;
  double frame = -1.0;
  float demoRate = 1.0f;
  GameAudio* audio = nullptr;
  TheaterDisplay display;
  int displayCopies = 0;
  std::string script;
  std::vector<std::uint64_t> scriptFrames;
  std::vector<std::uint32_t> inputs;
  int updates = 0;
  // The level data, player, cameras, cutscenes and gimmicks.
  std::vector<std::unique_ptr<Stage>> stages;
  std::vector<std::string> activeStages;
  glm::vec3 playerPosition{0.0f};
  float playerHeading = 0.0f;
  std::optional<glm::vec3> warpedTo;
  float warpHeading = 0.0f;
  Camera eye, current, fixedCamera;
  bool fixedOn = false;
  int fixedSets = 0;
  bool freeInput = false;
  std::optional<float> exposure;
  std::vector<DrawItem> draws;
  bool demoCamera = false;
  std::vector<TheaterDemoModel> demoModels;
  std::optional<glm::vec3> demoPlacement;
  GameObjects objects{nullptr};
  std::string lengthOf;
  float motionLength = 0.0f;
  std::optional<glm::mat4> ghostRoot;

 private:
  Events& events_;
};

// Owns the event list that its sessions and sounds refer to, so it must outlive them, their
// destructors included.
class ScriptedParts final : public TheaterParts {
 public:
  std::unique_ptr<TheaterSession> MakeSession() override {
    auto made = std::make_unique<ScriptedSession>(events);
    made->initWorks = initWorks;
    // A copy: changing drive here later does not reach a session already made; change
    // session->drive instead.
    made->drive = drive;
    // Borrowed from the returned owner: it dangles once that session is destroyed, and a further
    // MakeSession replaces it.
    session = made.get();
    return made;
  }
  std::unique_ptr<TheaterSound> MakeSound(TheaterSession&) override {
    events.push_back("sound made");
    return std::make_unique<RecordingSound>(events, soundWorks);
  }
  std::string LoopStartFloor(std::int32_t loop) override {
    // The loop table's start floors of the rows the tests use.
    static const char* const kBefore[] = {"f000", "f000", "f010", "f005", "f020", "f030", "f040"};
    // Loop 2 gives "f010"; -1 and 7 lie outside the table and give "f999".
    return loop >= 0 && loop < 7 ? kBefore[loop] : "f999";
  }
  // A path the test did not enter in models yields null.
  const ModelEntry* Model(std::string_view path) override {
    const auto it = models.find(std::string(path));
    return it != models.end() ? it->second : nullptr;
  }
  void EnterTheaterUi(TheaterSession&) override { events.push_back("ui enter"); }
  void LeaveTheaterUi() override { events.push_back("ui leave"); }
  void ReleaseModels() override { ++modelReleases; }

  // Matches whole events only: Has("play a") does not find "play a 0".
  bool Has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

  Events events;
  bool initWorks = true;
  bool soundWorks = true;
  std::function<void(ScriptedSession&, int)> drive;
  ScriptedSession* session = nullptr;
  std::map<std::string, const ModelEntry*> models;
  int modelReleases = 0;  // ReleaseModels calls
};


}  // namespace theater_test
}  // namespace hv::game
