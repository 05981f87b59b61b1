// The frame loop's theater slot under the session upkeep: an open pauses the
// main game's sound and shows the entry's texts, a failed start pauses
// nothing, "-" leaves, and a finished theater goes on the next frame with
// the sound resumed once.
#include "app/loop/theater_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/loop/session_upkeep.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using Calls = std::vector<std::string>;

// A session standing in the loop from its first tick.
class StillSession final : public game::TheaterSession {
 public:
  explicit StillSession(Calls& calls, bool works) : calls_(calls), works_(works) {}
  ~StillSession() override { calls_.push_back("session destroyed"); }
  bool Init(std::string_view) override { return works_; }
  void ClearFirstBoot() override {}
  void SetPrefaceRequest(bool) override {}
  void SetOpeningInReplay(bool) override {}
  void SetDemoRate(float) override {}
  void SetAudio(game::GameAudio*) override {}
  void SetDisplay(const game::TheaterDisplay&) override {}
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

 private:
  Calls& calls_;
  bool works_;
};

struct Parts final : game::TheaterParts {
  Calls calls;
  bool works = true;
  std::unique_ptr<game::TheaterSession> MakeSession() override {
    return std::make_unique<StillSession>(calls, works);
  }
  std::unique_ptr<game::TheaterSound> MakeSound(game::TheaterSession&) override { return nullptr; }
  std::string LoopStartFloor(std::int32_t) override { return "f000"; }
  const ModelEntry* Model(std::string_view) override { return nullptr; }
  void EnterTheaterUi(game::TheaterSession&) override {}
  void LeaveTheaterUi() override { calls.push_back("ui leave"); }
};

// The upkeep's host: the date never runs, the theater is the slot's.
struct Host final : SessionUpkeepHost {
  TheaterSlot& slot;
  Calls& calls;
  Host(TheaterSlot& s, Calls& c) : slot(s), calls(c) {}
  bool DateRuns() override { return false; }
  bool TakeDateQuitRequest() override { return false; }
  void LeaveDateFromMenu() override {}
  bool MenuOverDate() override { return false; }
  void ResumeDateAfterMenu() override {}
  bool DateEnded() override { return false; }
  bool DateOwnMenu() override { return false; }
  std::string TakeDateReturnName() override { return {}; }
  void DestroyDate() override {}
  void ClearOptionMenuDateMark() override {}
  void EndSpeedrunDatePause() override {}
  void WriteHeldSave() override {}
  void MarkArchiveReached(std::string_view) override {}
  std::string FloorName() override { return "f000"; }
  std::optional<std::string> TakeDateRequest() override { return std::nullopt; }
  bool StartDate(const std::string&, bool) override { return false; }
  bool TheaterRuns() override { return slot.Runs(); }
  bool TheaterPictureReached() override { return slot.PictureReached(); }
  void SetTheaterPictureReached(bool reached) override { slot.pictureShown = reached; }
  bool TheaterFinished() override { return slot.Finished(); }
  void DestroyTheater() override { slot.Destroy(); }
  std::string TakeSettingsArchiveRequest() override { return {}; }
  std::string TakeGameArchiveRequest() override { return slot.TakeRequest(); }
  bool OpenTheater(const std::string& entry) override { return slot.Open(entry); }
  void PostSound(std::string_view event) override { calls.push_back("post " + std::string(event)); }
  void SetGameSoundPaused(bool) override {}
  bool PadsSample() override { return false; }
  std::optional<RumbleLevels> SoundRumble() override { return std::nullopt; }
  std::optional<RumbleLevels> CaptionHaptics(double) override { return std::nullopt; }
  void SendRumble(RumbleLevels) override {}
};

struct Rig {
  Parts parts;
  Calls posted;
  TheaterSlot slot{parts, Hooks()};
  Host host{slot, posted};
  SessionUpkeep upkeep;
  bool ui = true;

  TheaterSlot::Hooks Hooks() {
    TheaterSlot::Hooks h;
    h.postSound = [this](std::string_view e) { posted.push_back("main " + std::string(e)); };
    h.showTexts = [this](std::string title, std::string hint) { posted.push_back("texts " + title + " | " + hint); };
    h.uiStarted = [this] { return ui; };
    return h;
  }
  void Frame() { upkeep.Sessions(host); }
};

TEST(TheaterSlot, AnOpenPausesTheMainGameAndTheEndResumesItOnce) {
  test::LogCapture log;
  Rig rig;
  rig.slot.Request("door");
  rig.Frame();
  ASSERT_TRUE(rig.slot.Runs());
  EXPECT_TRUE(rig.upkeep.soundPausedForTheater);
  ASSERT_EQ(rig.posted.size(), 2u);
  EXPECT_EQ(rig.posted[0], "main Pause_All");
  EXPECT_EQ(rig.posted[1].rfind("texts ", 0), 0u);
  EXPECT_NE(rig.posted[1].find(" | "), std::string::npos);
  EXPECT_TRUE(log.Contains("archive: theater opens door"));

  for (int i = 0; i < 10; ++i) rig.slot.theater()->Tick(0.1f);
  rig.Frame();
  EXPECT_TRUE(rig.slot.pictureShown);  // the room cutscene is in Playing

  // "-" leaves; the theater goes on the next frame, the sound resumed once.
  rig.posted.clear();
  rig.slot.Request("-");
  rig.Frame();
  EXPECT_TRUE(rig.slot.Runs());
  EXPECT_TRUE(rig.slot.Finished());
  EXPECT_TRUE(rig.posted.empty());
  rig.Frame();
  EXPECT_FALSE(rig.slot.Runs());
  EXPECT_FALSE(rig.slot.pictureShown);
  rig.Frame();
  EXPECT_EQ(rig.posted, (Calls{"post Resume_All"}));
  EXPECT_EQ(log.LinesStartingWith("archive: theater ended").size(), 1u);
  EXPECT_TRUE(log.Contains("theater: door done (left)"));
  EXPECT_TRUE(log.Contains("theater: door closed"));
}

TEST(TheaterSlot, RefusalsAndAFailedStartPauseNothing) {
  test::LogCapture log;
  Rig rig;
  rig.parts.works = false;
  rig.slot.Request("door");
  rig.Frame();
  EXPECT_FALSE(rig.slot.Runs());
  EXPECT_FALSE(rig.upkeep.soundPausedForTheater);
  EXPECT_TRUE(log.Contains("theater: session start failed for door"));

  rig.parts.works = true;
  rig.slot.Request("radio_news");
  rig.Frame();
  rig.slot.Request("nothing_like_it");
  rig.Frame();
  rig.ui = false;
  rig.slot.Request("door");
  rig.Frame();
  EXPECT_FALSE(rig.slot.Runs());
  EXPECT_TRUE(rig.posted.empty());
  EXPECT_TRUE(log.Contains("archive: radio_news cannot open in the theater"));
  EXPECT_TRUE(log.Contains("archive: nothing_like_it cannot open (no such entry)"));
  EXPECT_TRUE(log.Contains("archive: door cannot open"));

  // A second entry while one runs is refused; the first stays.
  rig.ui = true;
  rig.slot.Request("door");
  rig.Frame();
  ASSERT_TRUE(rig.slot.Runs());
  game::ArchiveTheater* first = rig.slot.theater();
  rig.slot.Request("nerith_stand");
  rig.Frame();
  EXPECT_EQ(rig.slot.theater(), first);
  EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "main Pause_All"), 1);
}

}  // namespace
}  // namespace hv
