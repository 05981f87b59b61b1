/*
 * Runs the Game+ additions of a session against a recording audio and small stages built in
 * memory: the ghost in the tub, radio lines, footsteps, replaced music, partner demos and laughs.
 * A test sets the finishes, floor and step, lets the session update or calls one of its methods,
 * and checks the stage's models, the recorded audio calls and the log. Some tests call SetUp again
 * for each case to get a fresh session, but the recorder is a fixture member and carries its state
 * over.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "render/models/model_cache.h"
#include "session_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

// Starts each test at tier 3 with Game+ in force and step 15 in play. Tests that need another tier
// change finishes or gamePlusInForce afterwards.
class GamePlusTest : public SessionTest {
 protected:
  void SetUp() override {
    // The variable would override the tier that the tests set through finishes.
    unsetenv("HV_GAMEPLUS_TIER");
    Mount();
    session = Started();
    session->gamePlusInForce = true;
    session->finished = true;
    session->finishes = 3;
    session->steps->currentStep = session->steps->requestedStep = 15;  // in play, past the new-game defaults
    session->SetAudio(&audio);
  }
  // Advances the session by whole frames of 1/60 s, so a count of 360 is six seconds.
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) session->Update(1.0f / 60.0f, {});
  }
  // A content over the writer's entities, read as a stage reads them.
  static std::unique_ptr<game::StageContent> Content(const Zelk2Writer& w) {
    auto set = std::make_shared<zelk2::DataSetFile>();
    EXPECT_TRUE(set->Load("content.zelk2", w.Write().bytes));
    return game::BuildStageContent(set, "content");
  }
  // A stage of the contents, placed where it stands, stored under `label`.
  game::Stage& StoreContents(std::vector<std::unique_ptr<game::StageContent>> contents,
                             const std::string& label = "current") {
    game::Stage stage;
    stage.contents = std::move(contents);
    game::Stage& stored = Store(*session->stages, std::move(stage), label);
    // With an identity placement, positions in the contents are world positions, so expected
    // values can be written down directly.
    stored.placement = glm::mat4(1.0f);
    return stored;
  }
  // A stage with a bath model record at `bath` (its transform) and, when
  // `ghostModel` is given, a model instance of the ghost's own entity.
  game::Stage& BathStage(const glm::mat4& bath, const ModelEntry* ghostModel) {
    Zelk2Writer w;
    w.AddPlaced("Locator", 0x10, "stage_qorvsb_bath001_ocho001_0000");
    auto content = Content(w);
    game::StageContent::Model record;
    record.modelFile = "/Assets/x/qorvsb_bath001.fmdl";
    record.transform = bath;
    content->models.push_back(record);
    // Taken before the content is moved into the vector. The object itself stays where it is on
    // the heap, so the pointer is still good for the instance added below.
    const game::StageContent* held = content.get();
    std::vector<std::unique_ptr<game::StageContent>> contents;
    contents.push_back(std::move(content));
    game::Stage& stage = StoreContents(std::move(contents));
    if (ghostModel != nullptr) {
      game::Stage::ModelInstance own;
      // The instance carries its content and entity, which sets it apart from the ghost the
      // session adds, whose entity is null.
      own.content = held;
      own.entity = held->dataSet->FindEntity("stage_qorvsb_bath001_ocho001_0000");
      own.model = ghostModel;
      stage.models.push_back(own);
    }
    return stage;
  }
  // Raises all the flags at once, so that a test can clear a single one and see what follows from
  // it. The session must already have a record named Baby.
  game::GimmickRecord& ShowBaby(const glm::vec3& at) {
    game::GimmickRecord& baby = *session->objects->FindRecord("Baby");
    baby.enabled = baby.shown = baby.active = baby.placed = baby.hasModel = true;
    baby.position = at;
    return baby;
  }
  // Counts the instances the session added. A stage's own instance of the same model has an entity
  // and is left out.
  static std::size_t Ghosts(const game::Stage& stage, const ModelEntry* model) {
    return static_cast<std::size_t>(std::count_if(stage.models.begin(), stage.models.end(), [&](const auto& m) {
      return m.entity == nullptr && m.model == model;
    }));
  }

  RecordingAudio audio;
  std::unique_ptr<game::Game> session;
};

// The bath's sink lies at (-2.07, 0.66, -20.43) in the bath's space.
constexpr glm::vec3 kSink{-2.07f, 0.66f, -20.43f};

// The bath stands one unit along x, so its sink is at (-1.07, 0.66, -20.43) in the world, which is
// where the baby is put and what the log line reports.
TEST_F(GamePlusTest, TubGhostFollowsTheBabyInItsSink) {
  ModelEntry tubModel;
  const glm::mat4 bathLocal = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0));
  game::Stage& current = BathStage(bathLocal, &tubModel);
  game::GimmickRecord& baby = ShowBaby(kSink + glm::vec3(1, 0, 0));

  LogCapture log;
  Tick();
  // No model was handed to the session here; it takes the one of the stage's own instance. The
  // stage then holds two instances, its own and the ghost.
  EXPECT_EQ(session->tubGhostModel, &tubModel);
  ASSERT_EQ(current.models.size(), 2u);
  EXPECT_EQ(current.models[1].model, &tubModel);
  EXPECT_EQ(current.models[1].entity, nullptr);
  EXPECT_EQ(current.models[1].transform, bathLocal);
  EXPECT_EQ(current.models[1].color, glm::vec4(1.0f));
  EXPECT_EQ(log.LinesStartingWith("game+: tub"),
            std::vector<std::string>{"game+: tub Nerith in current (f000), baby in its sink, world (-1.07 0.66 -20.43)"});
  // The revision rises by one whenever the ghost is added or taken out, so an unchanged value
  // shows that the stage's models were left alone.
  const auto generation = session->stages->switchRevision;

  Tick(3);  // the ghost is in the right tub: nothing changes
  EXPECT_EQ(session->stages->switchRevision, generation);
  EXPECT_EQ(current.models.size(), 2u);

  baby.shown = false;
  Tick();
  EXPECT_EQ(current.models.size(), 1u);
  EXPECT_EQ(session->stages->switchRevision, generation + 1);
  EXPECT_TRUE(log.Contains("game+: tub Nerith leaves current, baby not in its sink"));
}

TEST_F(GamePlusTest, TheTubGhostLeavesAndComesBackAsTheBathAndTierChange) {
  struct Case {
    const char* what;
    float babyOffset;    // from the sink, along x
    std::uint32_t finishes;
    bool movedBath;
    int revisions;       // switchRevision steps of the second tick
    std::size_t ghosts;  // ghost instances after it
  };
  // The first and last rows fix the range around the sink: at 3.49 the ghost stays, at 3.5 it
  // goes. A moved bath costs two revisions, one for taking the ghost out and one for putting it
  // back.
  const Case cases[] = {
      {"baby 3.5 m away", 3.5f, 3, false, 1, 0},
      {"tier 0", 0.0f, 0, false, 1, 0},
      {"bath moved", 0.0f, 3, true, 2, 1},
      {"unchanged", 3.49f, 3, false, 0, 1},
  };
  for (const Case& c : cases) {
    // A fresh session for each case, so that no ghost, stage or revision of the case before is
    // left.
    SetUp();
    ModelEntry tubModel;
    // This stage has no instance of its own to take the model from, so the session is given it
    // directly.
    session->tubGhostModel = &tubModel;
    game::Stage& current = BathStage(glm::mat4(1.0f), nullptr);
    ShowBaby(kSink);
    Tick();
    ASSERT_EQ(Ghosts(current, &tubModel), 1u) << c.what;
    game::GimmickRecord& baby = *session->objects->FindRecord("Baby");
    baby.position = kSink + glm::vec3(c.babyOffset, 0, 0);
    // The tier 0 row is reached by switching Game+ off; the finishes of the session stay 3.
    if (c.finishes == 0) session->gamePlusInForce = false;
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.5f));
    if (c.movedBath) {
      current.contents[0]->models[0].transform = moved;
      // The baby moves along with the bath and is still exactly in the sink. The ghost has to
      // leave because its transform is out of date, and it comes back in the same tick at the new
      // one.
      baby.position = kSink + glm::vec3(0, 0, 0.5f);
    }
    const auto before = session->stages->switchRevision;
    LogCapture log;
    Tick();
    EXPECT_EQ(session->stages->switchRevision - before, static_cast<std::uint64_t>(c.revisions)) << c.what;
    EXPECT_EQ(Ghosts(current, &tubModel), c.ghosts) << c.what;
    if (c.movedBath) {
      EXPECT_EQ(current.models.back().transform, moved);
      const auto lines = log.LinesStartingWith("game+: tub");
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], "game+: tub Nerith leaves current, baby not in its sink");
      EXPECT_TRUE(lines[1].starts_with("game+: tub Nerith in current")) << lines[1];
    }
  }
}

TEST_F(GamePlusTest, TheTubGhostQueriesFindItAndLookAtItFromAboveTowardTheBaby) {
  ModelEntry tubModel;
  session->tubGhostModel = &tubModel;
  game::Stage& current = BathStage(glm::mat4(1.0f), nullptr);
  // Values no view would give: they show that a refused view leaves both outputs untouched.
  glm::vec3 eye(7.0f), target(7.0f);
  EXPECT_FALSE(session->GamePlusTubView(eye, target));
  EXPECT_EQ(eye, glm::vec3(7.0f));
  // Two units from the sink is still within range, and the offset along z gives the view a
  // direction to lean in.
  ShowBaby(kSink + glm::vec3(0, 0, 2));
  Tick();
  ASSERT_EQ(Ghosts(current, &tubModel), 1u);
  ASSERT_TRUE(session->GamePlusTubView(eye, target));
  EXPECT_NEAR(glm::length(target - kSink), 0.0f, 1e-5f);
  // The eye stands 1.45 above the sink and 0.25 toward the baby. From the sink at (-2.07, 0.66,
  // -20.43) that makes (-2.07, 2.11, -20.18).
  EXPECT_NEAR(glm::length(eye - (kSink + glm::vec3(0, 1.45f, 0.25f))), 0.0f, 1e-5f);
  // Without a model cache that holds the model, the ghost does not count as shown.
  EXPECT_FALSE(session->GamePlusTubShown());
  // The ghost is still among the stage's models, but an inactive stage offers no view.
  current.active = false;
  EXPECT_FALSE(session->GamePlusTubView(eye, target));
}

TEST_F(GamePlusTest, RadioLinesPlayAtTheNearestLocatorAndATieKeepsTheFirst) {
  std::vector<std::unique_ptr<game::StageContent>> contents;
  // Both locators are equally far from the player, one on each side, so the order of the contents
  // decides and the line plays at z = 5.
  for (float z : {5.0f, -5.0f}) {
    Zelk2Writer w;
    w.AddPlaced("Locator", 0x10, "FxLocator_fxsd_qorv_radio_f050", {0, 0, z, 0});
    contents.push_back(Content(w));
  }
  StoreContents(std::move(contents));
  session->floors->SetFloorLevel("f050");
  // While the broadcast plays, the session just notes that it was heard. The first voice line
  // comes on a tick after the broadcast has ended.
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

  // Leaving the floor stops the line still playing and clears both its id and the line count, so
  // nothing carries over to the next floor.
  session->floors->SetFloorLevel("f060");
  Tick();
  EXPECT_EQ(audio.Starting("StopPlaying"), std::vector<std::string>{"StopPlaying " + std::to_string(line) + " 0.50"});
  EXPECT_EQ(session->gamePlus.radioLine, 0u);
  EXPECT_EQ(session->gamePlus.radioLines, 0);
}

TEST_F(GamePlusTest, TheFootstepsDemoStandsAtTheNearestCentreOfAnExactDemoId) {
  struct Case {
    const char* demoId;
    bool plays;
  };
  // The second id starts with the wanted one and the third is the beginning of it, so a match by
  // prefix in either direction would fail here. The fourth is the id of the footsteps demo itself.
  const Case cases[] = {{"gc_p04_280", true}, {"gc_p04_2800", false}, {"gc_p04_28", false}, {"gc_p04_290", false}};
  for (const Case& c : cases) {
    SetUp();
    session->finishes = 4;
    Zelk2Writer w;
    w.AddPlaced("Locator", 0x20, "far_centre", {20, 0, 0, 0});
    w.AddPlaced("Locator", 0x30, "near_centre", {2, 0, 3, 0});
    // Two triggers share the demo id but link to different centres: 0x40 to the far one at 0x20,
    // 0x50 to the near one at 0x30. The first trigger found must not win; the nearer centre does.
    for (std::uint64_t address : {0x40u, 0x50u}) {
      Zelk2Entity& trigger = w.AddPlaced("QorvDemoTrap", address, "demo_trigger");
      trigger.staticProperties.push_back(w.Strings("demoId", {c.demoId}));
      trigger.staticProperties.push_back(w.Refs("demoCenterLink", {address == 0x40u ? 0x20u : 0x30u}));
    }
    std::vector<std::unique_ptr<game::StageContent>> contents;
    contents.push_back(Content(w));
    StoreContents(std::move(contents));
    session->floors->SetFloorLevel("f100");
    // Empties the running demos so that the footsteps demo, once started, is at index 0.
    session->demos->demos.clear();
    IndexBareDemo(*session->demos, "gc_p04_290", 100000);
    LogCapture log;
    // After 360 ticks the demo must not have started yet; the next tick, the 361st, starts it. The
    // log line names that frame.
    Tick(360);
    EXPECT_FALSE(session->demos->IsPlaying("gc_p04_290")) << c.demoId;
    Tick();
    EXPECT_EQ(session->demos->IsPlaying("gc_p04_290"), c.plays) << c.demoId;
    if (!c.plays) continue;
    EXPECT_EQ(session->demos->demos[0]->placement.position, glm::vec3(2, 0, 3));
    EXPECT_EQ(log.LinesStartingWith("game+: demo"),
              std::vector<std::string>{
                  "game+: demo gc_p04_290, the man's footsteps, at (2.00 0.00 3.00) (f100 pass 1, frame 361)"});
  }
}

TEST_F(GamePlusTest, HeraldPlaysUnrestOnF060FromTier3AndAnswersThroughIt) {
  struct Case {
    std::uint32_t finishes;
    const char* floor;
    const char* posted;
  };
  // The first two rows each miss one condition, the tier or the floor, and get the real piece.
  // Just the third has both and gets unrest01.
  const Case cases[] = {{2, "f060", "PostEvent Play_bgm_herald01"},
                        {3, "f050", "PostEvent Play_bgm_herald01"},
                        {3, "f060", "PostEvent Play_bgm_unrest01"}};
  for (const Case& c : cases) {
    session->finishes = c.finishes;
    session->floors->SetFloorLevel(c.floor);
    // All three cases share one session, so the substitute's state is reset by hand to keep one
    // case from answering for the next.
    session->unrestSubstituteId = 0;
    session->unrestSubstituteActive = false;
    audio.calls.clear();
    session->CallBgm("Play_bgm_herald01");
    EXPECT_EQ(audio.calls, std::vector<std::string>{c.posted}) << c.finishes << " " << c.floor;
  }
  // The substitute answers for herald01; a second call while it plays starts
  // no second one, a call after it ended starts it again.
  const game::PlayingId unrest = session->unrestSubstituteId;
  ASSERT_NE(unrest, 0u);
  EXPECT_TRUE(session->IsBgmPlaying("Play_bgm_herald01"));
  audio.calls.clear();
  session->CallBgm("Play_bgm_herald01");
  EXPECT_TRUE(audio.calls.empty());
  // The recorder now reports this id as ended. The name herald01 stops counting as playing with
  // it, and the next call starts a new substitute under a new id.
  audio.stopped.insert(unrest);
  EXPECT_FALSE(session->IsBgmPlaying("Play_bgm_herald01"));
  session->CallBgm("Play_bgm_herald01");
  EXPECT_EQ(audio.calls, std::vector<std::string>{"PostEvent Play_bgm_unrest01"});
  EXPECT_NE(session->unrestSubstituteId, unrest);
}

// The corridor piece is replaced at tier 3 as well. Its stop first fades out the substitute by id,
// then still posts the real stop event, and the name must be gone from bgmNames afterwards.
TEST_F(GamePlusTest, StoppingCorridorStopsMysteryAndPostsTheStopItself) {
  session->CallBgm("Play_bgm_corridor_f110");
  const game::PlayingId mystery = session->mysterySubstituteId;
  ASSERT_NE(mystery, 0u);
  audio.calls.clear();
  session->StopBgm("Stop_bgm_corridor_f110");
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"StopPlaying " + std::to_string(mystery) + " 2.00",
                                                   "PostEvent Stop_bgm_corridor_f110"}));
  EXPECT_EQ(session->mysterySubstituteId, 0u);
  EXPECT_TRUE(session->bgmNames.empty());
  // "Stop_" alone stops the key "Play_"; "Stop" is too short to be read so.
  session->CallBgm("Play_");
  session->CallBgm("Stop");
  session->StopBgm("Stop_");
  session->StopBgm("Stop");
  EXPECT_TRUE(session->bgmNames.empty());
}

// A reset stops every sound, a substitute with it. Its dead id then answers
// for nothing: the real piece played later answers for itself, and its stop
// stops no id.
TEST_F(GamePlusTest, AfterASessionResetTheRealPieceAnswersForItself) {
  struct Case {
    const char* piece;
    const char* stop;
    // A pointer to member lets the same steps check either substitute's id.
    game::PlayingId game::Game::*substitute;
    bool clearSession;  // the session's reset, else the reset to the boot state
    std::uint32_t laterFinishes;
    const char* laterFloor;
  };
  // In each row the later finishes and floor rule a substitute out, by a tier that is too low or,
  // for herald01 at tier 3, by a floor other than f060. The second call must therefore post the
  // real piece.
  const Case cases[] = {
      {"Play_bgm_herald01", "Stop_bgm_herald01", &game::Game::unrestSubstituteId, true, 3, "f050"},
      {"Play_bgm_herald01", "Stop_bgm_herald01", &game::Game::unrestSubstituteId, false, 3, "f050"},
      {"Play_bgm_herald01", "Stop_bgm_herald01", &game::Game::unrestSubstituteId, true, 0, "f060"},
      {"Play_bgm_corridor_f110", "Stop_bgm_corridor_f110", &game::Game::mysterySubstituteId, true, 0, "f110"},
      {"Play_bgm_corridor_f110", "Stop_bgm_corridor_f110", &game::Game::mysterySubstituteId, false, 0, "f110"},
  };
  for (const Case& c : cases) {
    SetUp();
    // The recorder outlives SetUp. Stopped ids and playing events of the case before would
    // otherwise give wrong answers for this one.
    audio.stopped.clear();
    audio.playingEvents.clear();
    const std::string label = std::string(c.piece) + (c.clearSession ? " clear" : " boot") + " " + c.laterFloor;
    // On f060 with the three finishes from SetUp, herald01 gets its substitute, whose id the reset
    // then has to clear.
    session->floors->SetFloorLevel("f060");
    session->CallBgm(c.piece);
    const game::PlayingId dead = (*session).*c.substitute;
    ASSERT_NE(dead, 0u) << label;
    if (c.clearSession) {
      session->ClearSession();
    } else {
      session->ResetSession();
    }
    // Marks the old id as ended in the recorder, so that it counts as silent from here on.
    audio.stopped.insert(dead);
    EXPECT_EQ((*session).*c.substitute, 0u) << label;
    EXPECT_FALSE(session->unrestSubstituteActive) << label;

    session->finishes = c.laterFinishes;
    session->floors->SetFloorLevel(c.laterFloor);
    audio.calls.clear();
    session->CallBgm(c.piece);
    EXPECT_EQ(audio.calls, std::vector<std::string>{"PostEvent " + std::string(c.piece)}) << label;
    audio.playingEvents.insert(c.piece);
    EXPECT_TRUE(session->IsBgmPlaying(c.piece)) << label;
    audio.calls.clear();
    session->StopBgm(c.stop);
    // Just the stop event is expected: a StopPlaying before it would mean that an old or zero id
    // was still in use.
    EXPECT_EQ(audio.calls, std::vector<std::string>{"PostEvent " + std::string(c.stop)}) << label;
  }
}

// Without a reset: unrest01 that ended on its own leaves herald01 played off
// f060 answering for itself; one still playing is kept, so herald01's stop
// still fades it out.
TEST_F(GamePlusTest, HeraldOffF060AnswersForItselfOnceUnrestHasEnded) {
  session->floors->SetFloorLevel("f060");
  session->CallBgm("Play_bgm_herald01");
  const game::PlayingId ended = session->unrestSubstituteId;
  ASSERT_NE(ended, 0u);
  audio.stopped.insert(ended);
  session->floors->SetFloorLevel("f050");
  // Off f060 the real piece is posted. The substitute has ended, so its id is dropped and
  // IsBgmPlaying follows the real event, as the two checks with and without that event in the
  // recorder show.
  session->CallBgm("Play_bgm_herald01");
  audio.playingEvents.insert("Play_bgm_herald01");
  EXPECT_TRUE(session->IsBgmPlaying("Play_bgm_herald01"));
  EXPECT_EQ(session->unrestSubstituteId, 0u);
  audio.playingEvents.clear();
  EXPECT_FALSE(session->IsBgmPlaying("Play_bgm_herald01"));

  session->floors->SetFloorLevel("f060");
  session->CallBgm("Play_bgm_herald01");
  const game::PlayingId playing = session->unrestSubstituteId;
  ASSERT_NE(playing, 0u);
  // This time the substitute is still playing when the real piece is called. Dropping its id here
  // would leave nothing to stop it by, so the id is kept and the stop ends both.
  session->floors->SetFloorLevel("f050");
  session->CallBgm("Play_bgm_herald01");
  EXPECT_EQ(session->unrestSubstituteId, playing);
  audio.calls.clear();
  session->StopBgm("Stop_bgm_herald01");
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"StopPlaying " + std::to_string(playing) + " 2.00",
                                                   "PostEvent Stop_bgm_herald01"}));
}

// With no audio there are no playing ids to ask, so the session answers from the names it was
// called with: a piece counts as playing from its call until its stop.
TEST_F(GamePlusTest, WithoutSoundTheMusicNamesAnswer) {
  session->SetAudio(nullptr);
  session->floors->SetFloorLevel("f060");
  session->CallBgm("Play_bgm_herald01");
  EXPECT_EQ(session->unrestSubstituteId, 0u);
  EXPECT_TRUE(session->IsBgmPlaying("Play_bgm_herald01"));
  session->StopBgm("Stop_bgm_herald01");
  EXPECT_FALSE(session->IsBgmPlaying("Play_bgm_herald01"));
}

TEST_F(GamePlusTest, FromTier4ATrapDemoBringsItsPartnerOnce) {
  // Of the partner demos, just this one is known to the session. That is why the call for
  // gc_p04_320 below starts nothing.
  IndexBareDemo(*session->demos, "gc_p04_200");
  // The partner takes its place from this matrix: position (1, 2, 3) and a turn of 0.5 radians
  // about y, both checked on the running demo.
  const glm::mat4 trap = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                         glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
  session->PlayGamePlusPartnerDemo("gc_p04_120", trap, true);  // tier 3
  EXPECT_TRUE(session->demos->demos.empty());
  session->finishes = 4;
  LogCapture log;
  session->PlayGamePlusPartnerDemo("gc_p04_320", trap, false);  // its partner is unknown here
  session->PlayGamePlusPartnerDemo("gc_p04_120", trap, true);
  // The partner is already running, so this call adds no second one, and its false leaves the
  // looping of the first as it was.
  session->PlayGamePlusPartnerDemo("gc_p04_120", trap, false);
  ASSERT_EQ(session->demos->demos.size(), 1u);
  const game::RunningDemo& played = *session->demos->demos[0];
  EXPECT_EQ(played.name, "gc_p04_200");
  EXPECT_TRUE(played.looping);
  EXPECT_EQ(played.placement.position, glm::vec3(1, 2, 3));
  EXPECT_NEAR(glm::angle(played.placement.rotation), 0.5f, 1e-5f);
  EXPECT_EQ(log.LinesStartingWith("game+: demo"),
            std::vector<std::string>{"game+: demo gc_p04_200 with gc_p04_120 at (1.00 2.00 3.00) (frame 0)"});
}

TEST_F(GamePlusTest, LaughAtTheWritingAlternatesAndWaitsForTheLastOne) {
  session->floors->SetFloorLevel("f070");
  session->steps->currentStep = session->steps->requestedStep = 15;
  StoreAssetStage(*session->stages, "HELL_Ican", {1, 0, 0}, "nazo");
  Tick(2);
  const auto laughs = [&] { return audio.Starting("PostEventWithMedia"); };
  ASSERT_EQ(laughs(), std::vector<std::string>{
                          "PostEventWithMedia Play_voice_ene_laugh_01 0x2c95f0bd 0x3f7e4a96 at (1.00 0.00 0.00)"});
  // The next laugh needs the player to go away and return, and the last laugh to have ended. The
  // steps below meet these one after the other.
  session->player->body.position = {6, 0, 0};  // away: the latch clears
  Tick();
  session->player->body.position = {0, 0, 0};  // back while the laugh still plays
  Tick();
  EXPECT_EQ(laughs().size(), 1u);
  // A return during a laugh must not set the latch. Otherwise the player would have to leave once
  // more before the second laugh could come.
  EXPECT_FALSE(session->gamePlus.laughLatch);
  audio.stopped.insert(session->gamePlus.laugh);
  Tick();
  ASSERT_EQ(laughs().size(), 2u);
  // The same event as before but with the other pair of media numbers; the place stays that of the
  // writing.
  EXPECT_EQ(laughs()[1], "PostEventWithMedia Play_voice_ene_laugh_01 0x45cb0f4 0x31133b68 at (1.00 0.00 0.00)");
  EXPECT_EQ(session->gamePlus.laughCount, 2);
}

TEST_F(GamePlusTest, OutsideGamePlusNothingHappens) {
  // Finishes stays 3, and the floor, step and playing event match those with which the radio test
  // sees the broadcast heard. Switching Game+ off is enough to keep it from being noted.
  session->gamePlusInForce = false;
  session->floors->SetFloorLevel("f050");
  session->steps->currentStep = session->steps->requestedStep = 15;
  audio.playingEvents.insert("Play_radio_f050");
  Tick();
  EXPECT_FALSE(session->gamePlus.broadcastHeard);
}

}  // namespace
}  // namespace hv::test
