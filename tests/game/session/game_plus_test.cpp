#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "render/models/model_cache.h"
#include "session_fixture.h"

namespace hv::test {
namespace {

class GamePlusTest : public SessionTest {
 protected:
  void SetUp() override {
    unsetenv("HV_GAMEPLUS_TIER");
    Mount();
    session = Started();
    session->gamePlusInForce = true;
    session->finished = true;
    session->finishes = 3;
    session->steps->currentStep = session->steps->requestedStep = 15;  // in play, past the new-game defaults
    session->SetAudio(&audio);
  }
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) session->Update(1.0f / 60.0f, {});
  }
  static game::StageEntity Entity(std::string name, glm::vec3 position) {
    game::StageEntity e;
    e.name = std::move(name);
    e.local = glm::translate(glm::mat4(1.0f), position);
    return e;
  }

  RecordingAudio audio;
  std::unique_ptr<game::Game> session;
};

TEST_F(GamePlusTest, TubGhostFollowsTheBabyInItsSink) {
  ModelEntry tubModel;
  game::Stage stage = CurrentStage({});
  game::ExtraModel source;
  source.entityName = "stage_qorvsb_bath001_ocho001_0000";
  source.flag = true;
  source.model = &tubModel;
  stage.extraModels.push_back(source);
  const glm::mat4 bathLocal = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0));
  stage.placedModels.push_back({"/Assets/x/qorvsb_bath001.fmdl", bathLocal});
  Store(*session->stages, std::move(stage));
  game::GimmickRecord& baby = *session->objects->FindRecord("Baby");
  baby.enabled = baby.shown = baby.active = baby.placed = baby.hasModel = true;
  baby.position = {-1.07f, 0.66f, -20.43f};

  LogCapture log;
  Tick();
  game::Stage& current = *session->stages->FindStage("current");
  ASSERT_EQ(current.extraModels.size(), 2u);
  EXPECT_EQ(current.extraModels[1].model, &tubModel);
  EXPECT_EQ(current.extraModels[1].transform, bathLocal);
  EXPECT_EQ(log.LinesStartingWith("game+: tub"),
            std::vector<std::string>{"game+: tub Nerith in current (f000), baby in its sink, world (-1.07 0.66 -20.43)"});
  const auto generation = session->stages->switchRevision;

  Tick(3);  // the ghost is in the right tub: nothing changes
  EXPECT_EQ(session->stages->switchRevision, generation);
  EXPECT_EQ(current.extraModels.size(), 2u);

  baby.shown = false;
  Tick();
  EXPECT_EQ(current.extraModels.size(), 1u);
  EXPECT_EQ(session->stages->switchRevision, generation + 1);
  EXPECT_TRUE(log.Contains("game+: tub Nerith leaves current, baby not in its sink"));
}

TEST_F(GamePlusTest, LeavingF050StopsTheRadioLineWithAHalfSecondFade) {
  game::Stage stage = CurrentStage({Entity("FxLocator_fxsd_qorv_radio_f050", {0, 0, 5})});
  Store(*session->stages, std::move(stage));
  session->floors->SetFloorLevel("f050");
  session->steps->currentStep = session->steps->requestedStep = 15;
  audio.playingEvents.insert("Play_radio_f050");
  Tick();
  EXPECT_TRUE(session->gamePlus.broadcastHeard);
  EXPECT_TRUE(audio.Starting("PostEvent Play_radio_voice").empty());
  audio.playingEvents.clear();
  Tick();
  ASSERT_EQ(audio.Starting("PostEvent Play_radio_voice"),
            std::vector<std::string>{"PostEvent Play_radio_voice_06 at (0.00 0.00 5.00)"});
  const game::PlayingId line = session->gamePlus.radioLine;
  ASSERT_NE(line, 0u);
  Tick();  // the line still plays: no second line
  EXPECT_EQ(audio.Starting("PostEvent Play_radio_voice").size(), 1u);

  session->floors->SetFloorLevel("f060");
  Tick();
  EXPECT_EQ(audio.Starting("StopPlaying"), std::vector<std::string>{"StopPlaying " + std::to_string(line) + " 0.50"});
  EXPECT_EQ(session->gamePlus.radioLine, 0u);
  EXPECT_EQ(session->gamePlus.radioLines, 0);
}

TEST_F(GamePlusTest, FootstepsDemoNotBefore360Ticks) {
  session->finishes = 4;
  game::StageEntity trigger = Entity("demo_trigger", {0, 0, 0});
  trigger.properties["demoId"] = "gc_p04_290";
  trigger.properties["demoCenterLink"] = "demo_center";
  game::Stage stage = CurrentStage({trigger, Entity("demo_center", {2, 0, 3})});
  Store(*session->stages, std::move(stage));
  session->floors->SetFloorLevel("f100");
  session->steps->currentStep = session->steps->requestedStep = 15;
  game::DemoRecord demo;
  demo.name = "gc_p04_290";
  session->demos->demos.push_back(demo);
  LogCapture log;
  Tick(360);
  EXPECT_FALSE(session->demos->demos[0].started);
  Tick();
  EXPECT_TRUE(session->demos->demos[0].started);
  EXPECT_EQ(session->demos->demos[0].position, glm::vec3(2, 0, 3));
  EXPECT_EQ(log.LinesStartingWith("game+: demo"),
            std::vector<std::string>{
                "game+: demo gc_p04_290, the man's footsteps, at (2.00 0.00 3.00) (f100 pass 1, frame 361)"});
}

TEST_F(GamePlusTest, LaughAtTheWritingAlternatesAndWaitsForTheLastOne) {
  session->floors->SetFloorLevel("f070");
  session->steps->currentStep = session->steps->requestedStep = 15;
  StoreAssetStage(*session->stages, "HELL_Ican", {1, 0, 0}, "nazo");
  Tick(2);
  const auto laughs = [&] { return audio.Starting("PostEventWithList"); };
  ASSERT_EQ(laughs(), std::vector<std::string>{
                          "PostEventWithList Play_voice_ene_laugh_01 0x2c95f0bd 0x3f7e4a96 at (1.00 0.00 0.00)"});
  session->player->body.position = {6, 0, 0};  // away: the latch clears
  Tick();
  session->player->body.position = {0, 0, 0};  // back while the laugh still plays
  Tick();
  EXPECT_EQ(laughs().size(), 1u);
  EXPECT_FALSE(session->gamePlus.laughLatch);
  audio.stopped.insert(session->gamePlus.laugh);
  Tick();
  ASSERT_EQ(laughs().size(), 2u);
  EXPECT_EQ(laughs()[1], "PostEventWithList Play_voice_ene_laugh_01 0x45cb0f4 0x31133b68 at (1.00 0.00 0.00)");
  EXPECT_EQ(session->gamePlus.laughCount, 2);
}

TEST_F(GamePlusTest, OutsideGamePlusNothingHappens) {
  session->gamePlusInForce = false;
  session->floors->SetFloorLevel("f050");
  session->steps->currentStep = session->steps->requestedStep = 15;
  audio.playingEvents.insert("Play_radio_f050");
  Tick();
  EXPECT_FALSE(session->gamePlus.broadcastHeard);
}

}  // namespace
}  // namespace hv::test
