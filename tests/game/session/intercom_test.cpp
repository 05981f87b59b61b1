// The Game+ intercom: its seed and ring mode from the environment, the sites
// it makes in the loaded stages, the roll per floor and pass, the chime, lit
// screen and crackle with their sounds and captions, the tells before the
// ghost, its stops, its light and lit model, and "sintercom".
#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/date/date_wave.h"
#include "game/scripts/random_seed.h"
#include "game/session/floor_progress.h"
#include "game/session/game_steps.h"
#include "game/synth/synth_sounds.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "session_fixture.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

constexpr float kTick = 1.0f / 60.0f;
constexpr std::uint32_t kSeed = 4242;

// Environment variables set for one test and put back after it.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class IntercomTest : public SessionTest {
 protected:
  void SetUp() override {
    unsetenv("HV_GAMEPLUS_TIER");
    unsetenv("HV_INTERCOM_SEED");
    unsetenv("HV_INTERCOM_RING");
    unsetenv("HV_INTERCOM_GAIN");
    unsetenv("HV_INTERCOM_TRACE");
    Mount();
    game::GameConfig config;
    config.seed = kSeed;
    session = Started(config);
    session->gamePlusInForce = true;
    session->finished = true;
    session->finishes = 2;
    session->steps->currentStep = session->steps->requestedStep = 15;
    session->SetSoundCaptions(true);
    session->SetAudio(&audio);
    session->floors->SetFloorLevel("f030");
    session->floors->loop = 1;
    Outside();
  }
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      ++session->tickCount;
      session->UpdateGamePlusIntercom(kTick);
    }
  }
  // The hallway's stage: the monitor hidden by its flags, the two pictures,
  // and the light area in front of the monitor (a box 1 m from its centre).
  game::Stage& StoreHallway(bool withLightArea = true, const std::string& label = "current",
                            const glm::vec3& offset = glm::vec3(0.0f)) {
    Zelk2Writer w;
    std::uint64_t next = 0x100;
    const auto add = [&](std::string_view cls, std::string_view name, const glm::vec3& at, float scale, int flags) {
      Zelk2Entity& t = w.AddEntity("TransformEntity", next + 1);
      t.staticProperties.push_back(w.Vectors("transform_translation", {{at.x, at.y, at.z, 0}}));
      t.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
      t.staticProperties.push_back(w.Vectors("transform_scale", {{scale, scale, scale, 0}}));
      Zelk2Entity& e = w.AddEntity(cls, next);
      e.staticProperties.push_back(w.Strings("name", {name}));
      e.staticProperties.push_back(w.Refs("transform", {next + 1}));
      if (flags >= 0)
        e.staticProperties.push_back(w.Values<std::uint32_t>("flags", zelk2::kU32, {static_cast<std::uint32_t>(flags)}));
      next += 0x10;
    };
    add("StaticModel", "qorvsb_mntr001_0000", offset, 1.0f, 6);
    add("StaticModel", "qorvsb_pctr001_vrtn003_0007", offset + glm::vec3(1, 1.5f, -13), 1.0f, 7);
    add("StaticModel", "qorvsb_hous001_pict015_0000", offset + glm::vec3(2, 1.5f, -13), 1.0f, 7);
    if (withLightArea) add("Locator", "LA_SL_monitor", offset + glm::vec3(1.5f, 1.0f, -12.0f), 2.0f, -1);
    auto set = std::make_shared<zelk2::DataSetFile>();
    EXPECT_TRUE(set->Load("hallway.zelk2", w.Write().bytes));
    game::Stage stage;
    stage.contents.push_back(game::BuildStageContent(set, "/Assets/hallway.fpk"));
    return Store(*session->stages, std::move(stage), label);
  }
  void Inside() { session->player->body.position = glm::vec3(1.5f, 0.5f, -12.0f); }
  void Outside() { session->player->body.position = glm::vec3(1.5f, 0.5f, -4.0f); }
  const zelk2::Entity* Entity(game::Stage& stage, std::string_view name) {
    return stage.contents[0]->dataSet->FindEntity(name);
  }
  bool Visible(game::Stage& stage, std::string_view name) { return stage.EntitySwitches(Entity(stage, name)).visible; }
  // Ticks until a log line holds `part`; the ticks it took, or -1 after `limit`.
  int TicksUntil(std::string_view part, int limit) {
    for (int i = 1; i <= limit; ++i) {
      Tick();
      if (log.Contains(part)) return i;
    }
    return -1;
  }
  // The site of a stage (the resident stage has one too, which found nothing).
  const game::Game::IntercomSite* SiteOf(const game::Stage& stage) const {
    for (const auto& site : session->intercom.sites)
      if (site.stageId == static_cast<std::int32_t>(stage.id)) return &site;
    return nullptr;
  }
  int Count(std::string_view part) const {
    int n = 0;
    for (const std::string& line : log.Texts()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // Ticks of kTick, summed in float as the event sums them, until `seconds`.
  static int TicksToReach(float seconds) {
    int ticks = 0;
    for (float t = 0.0f; t < seconds; t += kTick) ++ticks;
    return ticks;
  }
  // Finds a floor pass that rolls to ring (or not) for the session's seed.
  int PassThatRolls(std::string_view floor, bool rings) {
    for (int pass = 1; pass < 500; ++pass)
      if (audio::SeededRoll(session->intercom.seed, floor, pass, game::IntercomFloorChance(floor)) == rings) return pass;
    return -1;
  }

  LogCapture log;
  RecordingAudio audio;
  std::unique_ptr<game::Game> session;
};

TEST_F(IntercomTest, SeedAndRingComeFromTheEnvironment) {
  const std::uint32_t derived = audio::MixSeed(kSeed, 7183);
  struct Case {
    const char* seed;
    const char* ring;
    std::uint32_t wantSeed;
    int wantMode;
  };
  const Case cases[] = {
      {"0", nullptr, 1u, -1},          {"abc", "0", 1u, 0},         {"-1", "2", 0xFFFFFFFFu, 1},
      {"99999999999", "", 0x7FFFFFFFu, -1}, {nullptr, nullptr, derived, -1}, {"", "1", derived, 1},
  };
  for (const Case& c : cases) {
    EnvVar seed("HV_INTERCOM_SEED", c.seed);
    EnvVar ring("HV_INTERCOM_RING", c.ring);
    session->intercom = {};
    Tick();
    EXPECT_EQ(session->intercom.seed, c.wantSeed) << (c.seed ? c.seed : "unset");
    EXPECT_EQ(session->intercom.ringMode, c.wantMode) << (c.ring ? c.ring : "unset");
  }
  // Without a fixed seed the shared random source gives it.
  session->config.seed = 0;
  session->intercom = {};
  game::SetFixedSeed(77);
  const std::uint32_t next = static_cast<std::uint32_t>(game::NextSeed());
  game::SetFixedSeed(77);
  Tick();
  EXPECT_EQ(session->intercom.seed, audio::MixSeed(next, 7183));
}

TEST_F(IntercomTest, TheGainVariableReplacesItsLeadingFields) {
  EnvVar gain("HV_INTERCOM_GAIN", "0.2");
  StoreHallway();
  Tick();
  session->SintercomCommand("now");
  ASSERT_EQ(audio.wavs.size(), 1u);
  const game::NerithDatePcm want = audio::SynthesizeChime(0.2f);
  EXPECT_EQ(audio.wavs[0], game::WriteWave(want));
  EXPECT_EQ(session->intercom.gains[1], 0.065f);
  EXPECT_EQ(session->intercom.gains[2], 0.075f);
}

TEST_F(IntercomTest, TierTwoShowsTheMonitorAndTierOneBringsThePicturesBack) {
  game::Stage& stage = StoreHallway();
  EXPECT_TRUE(Visible(stage, "qorvsb_pctr001_vrtn003_0007"));
  const std::uint64_t revision = session->stages->switchRevision;
  Tick();
  ASSERT_EQ(session->intercom.sites.size(), 2u);  // the resident stage first
  EXPECT_FALSE(session->intercom.sites[0].found);
  ASSERT_NE(SiteOf(stage), nullptr);
  EXPECT_TRUE(SiteOf(stage)->found);
  EXPECT_TRUE(Visible(stage, "qorvsb_mntr001_0000"));
  EXPECT_FALSE(Visible(stage, "qorvsb_pctr001_vrtn003_0007"));
  EXPECT_FALSE(Visible(stage, "qorvsb_hous001_pict015_0000"));
  EXPECT_GT(session->stages->switchRevision, revision);
  EXPECT_TRUE(log.Contains("game+: intercom shown, painting hidden in current (f030), screen at (1.50 1.60 -13.13)"));
  EXPECT_EQ(session->CountActiveIntercoms(), 1);
  Tick(3);
  EXPECT_EQ(session->intercom.sites.size(), 2u);  // looked at once
  EXPECT_EQ(Count("intercom shown, painting hidden"), 1);

  // An event runs when the tier falls: the pictures come back in the same tick.
  session->SintercomCommand("crackle");
  session->finishes = 1;
  Tick();
  EXPECT_TRUE(session->intercom.sites.empty());
  EXPECT_FALSE(Visible(stage, "qorvsb_mntr001_0000"));
  EXPECT_TRUE(Visible(stage, "qorvsb_pctr001_vrtn003_0007"));
  EXPECT_TRUE(log.Contains("game+: intercom hidden, painting back in current (f030)"));
  EXPECT_TRUE(log.Contains("game+: intercom stops in its crackle (Game+ below tier 2, frame"));
  EXPECT_EQ(session->intercom.phase, 0);
}

TEST_F(IntercomTest, AStageWithoutLightAreaOrMonitorAndAnUnloadedStage) {
  StoreHallway(false);
  Tick();
  EXPECT_TRUE(log.Contains("screen at (1.50 1.60 -13.13), no light area"));
  // A stage without the monitor keeps a site that found nothing.
  Zelk2Writer w;
  w.AddEntity("Locator", 0x10).staticProperties.push_back(w.Strings("name", {"something_else"}));
  auto set = std::make_shared<zelk2::DataSetFile>();
  ASSERT_TRUE(set->Load("other.zelk2", w.Write().bytes));
  game::Stage other;
  other.contents.push_back(game::BuildStageContent(set, "/Assets/other.fpk"));
  const game::Stage& next = Store(*session->stages, std::move(other), "next");
  Tick();
  ASSERT_EQ(session->intercom.sites.size(), 3u);
  ASSERT_NE(SiteOf(next), nullptr);
  EXPECT_FALSE(SiteOf(next)->found);
  EXPECT_EQ(session->CountActiveIntercoms(), 1);
  // Unloading drops the site.
  std::unique_ptr<game::Stage> gone = std::move(session->stages->stages["current"]);
  session->stages->stages.erase("current");
  session->stages->DestroyStage(std::move(gone));
  Tick();
  ASSERT_EQ(session->intercom.sites.size(), 2u);  // the resident's and next's, in their order
  EXPECT_EQ(session->intercom.sites[1].stageId, static_cast<std::int32_t>(next.id));
  EXPECT_EQ(session->CountActiveIntercoms(), 0);
}

TEST_F(IntercomTest, EnteringTheLightAreaRollsOncePerFloorAndPass) {
  StoreHallway();
  Tick();
  const int silent = PassThatRolls("f030", false);
  const int rings = PassThatRolls("f030", true);
  ASSERT_GT(silent, 0);
  ASSERT_GT(rings, 0);

  session->floors->loop = silent;
  Inside();
  Tick();
  EXPECT_TRUE(log.Contains(fmt::format("game+: intercom roll for f030 pass {}: silent (10%)", silent)));
  // Out and in again: no second roll.
  Outside();
  Tick();
  Inside();
  Tick();
  EXPECT_EQ(Count("game+: intercom roll"), 1);
  EXPECT_EQ(session->intercom.phase, 0);

  // The next pass rolls again, and this one rings once.
  Outside();
  session->floors->loop = rings;
  Tick();
  Inside();
  Tick();
  EXPECT_TRUE(log.Contains(fmt::format("game+: intercom roll for f030 pass {}: rings (10%)", rings)));
  EXPECT_TRUE(log.Contains(fmt::format("game+: intercom rings (the player at the corridor's end; f030 pass {}, frame",
                                       rings)));
  EXPECT_EQ(session->intercom.phase, 1);
  session->intercom.phase = 0;  // as if over
  Outside();
  Tick();
  Inside();
  Tick();
  EXPECT_EQ(session->intercom.phase, 0);  // rang on this pass

  // A forced mode says so; f050 has the higher chance.
  session->SintercomCommand("never");
  Outside();
  Tick();
  Inside();
  Tick();
  EXPECT_TRUE(log.Contains(fmt::format("game+: intercom roll for f030 pass {}: silent (forced, 10%)", rings)));
  session->floors->SetFloorLevel("f090");
  Outside();
  Tick();
  Inside();
  Tick();
  EXPECT_TRUE(log.Contains("game+: intercom roll for f090 pass " + std::to_string(rings) + ": silent (forced, 20%)"));
}

TEST_F(IntercomTest, ChimeLitAndCrackleRunTheirTimes) {
  StoreHallway();
  Tick();
  session->SintercomCommand("now");
  const game::Game::IntercomState& ic = session->intercom;
  ASSERT_EQ(ic.phase, 1);
  EXPECT_TRUE(ic.rang);
  const std::uint32_t eventSeed = ic.eventSeed;
  EXPECT_EQ(eventSeed, audio::MixSeed(ic.seed, static_cast<std::uint32_t>(session->tickCount)));
  // The chime: the generator's PCM as a WAV with the donor event, at the screen point.
  ASSERT_EQ(audio.wavs.size(), 1u);
  EXPECT_EQ(audio.wavs[0], game::WriteWave(audio::SynthesizeChime(0.095f)));
  EXPECT_EQ(audio.wavPlaces[0], &ic.screenPoint);
  EXPECT_EQ(audio.calls.back(), fmt::format("PlayWavAs Play_sfx_door_open_01 {} bytes at (1.50 1.60 -13.13)",
                                            audio.wavs[0].size()));
  float lit = 0.0f;
  const LinearCurve ring = audio::MakeRingCurve(eventSeed, &lit);
  EXPECT_EQ(ic.litSeconds, lit);
  glm::vec3 p, d;
  glm::mat4 area;
  bool areaValid = false;
  float level = 0.0f;
  EXPECT_FALSE(session->IntercomLight(p, d, area, areaValid, level));

  // 2.6 s of ticks to the lit screen, the hum started.
  EXPECT_EQ(TicksUntil("game+: intercom screen sputters on (frame", 400), TicksToReach(2.6f));
  EXPECT_EQ(ic.phase, 2);
  ASSERT_EQ(audio.wavs.size(), 2u);
  EXPECT_EQ(audio.wavs[1], game::WriteWave(audio::SynthesizeHum(ring, eventSeed, 0.065f)));

  // Lit ends at the tick that reaches its envelope's last point.
  EXPECT_EQ(TicksUntil("game+: intercom lit over, the screen grey again", 2000), TicksToReach(audio::CurveEnd(ring)));
  EXPECT_EQ(ic.phase, 0);
  EXPECT_EQ(ic.glow, 0.0f);

  // A crackle runs 0.3 s past its envelope.
  session->SintercomCommand("crackle");
  ASSERT_EQ(ic.phase, 3);
  const LinearCurve crackle = audio::MakeCrackleCurve(ic.eventSeed);
  EXPECT_EQ(ic.envelope.points, crackle.points);
  ASSERT_EQ(audio.wavs.size(), 3u);
  EXPECT_EQ(audio.wavs[2], game::WriteWave(audio::SynthesizeStatic(crackle, ic.eventSeed, 0.075f)));
  EXPECT_EQ(TicksUntil("game+: intercom crackle over, the screen grey again", 400),
            TicksToReach(audio::CurveEnd(crackle) + 0.3f));

  // The three captions at the screen point.
  int captions = 0;
  for (const auto& shown : session->soundCaptions.ShownCaptions()) {
    EXPECT_TRUE(shown.place.valid);
    EXPECT_NEAR(shown.place.z, -13.127f, 1e-4f);
    ++captions;
  }
  EXPECT_EQ(captions, 3);
}

TEST_F(IntercomTest, WithoutAudioEventsRunSilentlyWithCaptions) {
  session->SetAudio(nullptr);
  StoreHallway();
  Tick();
  session->SintercomCommand("now");
  EXPECT_EQ(TicksUntil("game+: intercom screen sputters on", 400), TicksToReach(2.6f));
  EXPECT_EQ(session->intercom.chime, 0u);
  EXPECT_EQ(session->intercom.hum, 0u);
  EXPECT_EQ(session->soundCaptions.ShownCaptions().size(), 2u);
  EXPECT_TRUE(audio.wavs.empty());
}

TEST_F(IntercomTest, TheLightAndTheLitModel) {
  StoreHallway();
  Tick();
  glm::vec3 p, d;
  glm::mat4 area;
  bool areaValid = false;
  float level = 0.0f;
  EXPECT_FALSE(session->IntercomLight(p, d, area, areaValid, level));  // idle
  session->SintercomCommand("now");
  TicksUntil("sputters on", 400);
  // The glow while it is above 0.002.
  for (int i = 0; i < 2000 && !(session->intercom.glow > 0.002f); ++i) Tick();
  ASSERT_GT(session->intercom.glow, 0.002f);
  ASSERT_TRUE(session->IntercomLight(p, d, area, areaValid, level));
  EXPECT_NEAR(p.x, 1.5f, 1e-5f);
  EXPECT_NEAR(p.y, 1.6037f, 1e-5f);
  EXPECT_NEAR(p.z, -13.157f, 1e-5f);
  EXPECT_EQ(d, glm::vec3(0, 0, -1));
  EXPECT_TRUE(areaValid);
  EXPECT_EQ(area, SiteOf(*session->stages->FindStage("current"))->lightArea);
  EXPECT_EQ(area, glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, 1.0f, -12.0f)), glm::vec3(1.0f)));
  EXPECT_EQ(level, session->intercom.glow);
  const game::AccentLightPose pose = session->IntercomLightPose();
  EXPECT_TRUE(pose.lit);
  EXPECT_EQ(pose.strength, level);
  session->intercom.glow = 0.002f;
  EXPECT_FALSE(session->IntercomLight(p, d, area, areaValid, level));
  EXPECT_FALSE(session->IntercomLightPose().lit);
  // No model cache here: the lit model did not load and nothing is drawn.
  session->intercom.glow = 0.5f;
  std::vector<DrawItem> draws;
  session->CollectIntercomDraws(draws);
  EXPECT_FALSE(session->intercom.litModelLoaded);
  EXPECT_TRUE(draws.empty());
}

// With a model cache holding the synthetic game's lit monitor: nothing is
// drawn while idle; while the screen glows, one draw of the lit model at the
// monitor's matrix with the glow as its own light (at most 1), a visibility
// bit for each of its two mesh groups, and the tag of the intercom.
class IntercomDrawTest : public IntercomTest {
 protected:
  void SetUp() override {
    IntercomTest::SetUp();
    overrides->Put(kIntercomLitModelPath, IntercomLitModel());
    vfs_.SetOverrides(overrides);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs_, scene, textures);
    session->models = cache.get();
  }
  void TearDown() override {
    session.reset();
    cache.reset();
  }
  std::shared_ptr<MemoryOverrides> overrides = std::make_shared<MemoryOverrides>();
  FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
};

TEST_F(IntercomDrawTest, TheLitMonitorDrawsWithItsGlowAndGroups) {
  game::Stage& stage = StoreHallway();
  Tick();
  ASSERT_TRUE(session->intercom.litModelLoaded);
  std::vector<DrawItem> draws;
  session->CollectIntercomDraws(draws);
  EXPECT_TRUE(draws.empty()) << "idle";
  session->SintercomCommand("now");
  TicksUntil("sputters on", 400);
  for (int i = 0; i < 2000 && !(session->intercom.glow > 0.002f); ++i) Tick();
  ASSERT_GT(session->intercom.glow, 0.002f);
  session->CollectIntercomDraws(draws);
  ASSERT_EQ(draws.size(), 1u);
  const ModelEntry* lit = cache->Get(kIntercomLitModelPath);
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(draws[0].mesh, lit->mesh.get());
  EXPECT_EQ(draws[0].world, SiteOf(stage)->monitor);
  EXPECT_EQ(draws[0].emissive, session->intercom.glow);
  EXPECT_EQ(draws[0].visibleGroups, (std::array<std::uint64_t, 4>{0b11, 0, 0, 0}));
  EXPECT_EQ(draws[0].tag >> 16, 0x494E54434F4Dull);  // "INTCOM"
  session->intercom.glow = 1.7f;
  draws.clear();
  session->CollectIntercomDraws(draws);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].emissive, 1.0f);
}

TEST_F(IntercomTest, TheChaseTellCracklesAndAChimeFollows) {
  StoreHallway();
  Tick();
  session->floors->SetFloorLevel("f060");
  const int rings = PassThatRolls("f060", true);
  ASSERT_GT(rings, 0);
  session->floors->loop = rings;
  Inside();
  Tick();
  EXPECT_TRUE(log.Contains(fmt::format("game+: intercom crackles (Nerith's tell, her chase next; f060 pass {}", rings)));
  EXPECT_TRUE(log.Contains(fmt::format("game+: intercom tell for Nerith's chase on the next loop (f060 pass {}", rings)));
  EXPECT_TRUE(session->intercom.ringAfter);
  EXPECT_GT(TicksUntil("game+: intercom crackle over", 400), 0);
  EXPECT_TRUE(log.Contains(fmt::format("game+: intercom rings (after the tell; f060 pass {}", rings)));
  EXPECT_EQ(session->intercom.phase, 1);

  // The chase begins on a later loop: its log line measures from the tell.
  session->ocho.state = game::OchoLogic::kChase;
  Tick();
  EXPECT_TRUE(log.Contains("game+: intercom: Nerith's chase (state 2) began"));

  // f050 tells only while its puzzle is open.
  session->floors->SetFloorLevel("f050");
  session->puzzles->cleared[game::Nazo::kXMark] = true;
  session->ocho.state = game::OchoLogic::kNone;
  Outside();
  Tick();
  Inside();
  Tick();
  EXPECT_FALSE(log.Contains("tell for Nerith's chase on the next loop (f050"));
}

TEST_F(IntercomTest, TheHeraldTellComesOnceWithinFourSeconds) {
  StoreHallway();
  Tick();
  game::OchoLogic& ocho = session->ocho;
  ocho.state = game::OchoLogic::kWarp;
  ocho.warpPhase = 2;
  ocho.wait = 40.0f;
  ocho.stateTimer = 30.0f;  // 10 s left: too early
  Tick();
  EXPECT_FALSE(log.Contains("tell for Nerith's herald"));
  ocho.stateTimer = 36.5f;
  Tick();
  EXPECT_TRUE(log.Contains("game+: intercom crackles (Nerith's tell; f030 pass 1"));
  EXPECT_TRUE(log.Contains("game+: intercom tell for Nerith's herald, 3.50 s before it (f030 pass 1"));
  ocho.stateTimer = 37.0f;
  Tick();
  EXPECT_EQ(Count("tell for Nerith's herald"), 1);
  // The herald itself.
  ocho.warpPhase = 0;
  Tick();
  EXPECT_TRUE(log.Contains("game+: intercom: Nerith's herald"));

  // While an event runs, the tell is a crackle alone.
  session->SintercomCommand("now");
  const std::size_t wavs = audio.wavs.size();
  ocho.warpPhase = 2;
  Tick();
  ocho.stateTimer = 38.0f;
  Tick();
  EXPECT_EQ(session->intercom.phase, 1);
  ASSERT_EQ(audio.wavs.size(), wavs + 1);
  const LinearCurve curve = audio::MakeCrackleCurve(session->intercom.eventSeed);
  EXPECT_EQ(audio.wavs.back(),
            game::WriteWave(audio::SynthesizeStatic(curve, session->intercom.eventSeed, 0.075f)));
}

TEST_F(IntercomTest, StopsFadeTheSounds) {
  game::Stage& stage = StoreHallway();
  Tick();
  // Busy: the step leaves play.
  session->SintercomCommand("now");
  const game::PlayingId chime = session->intercom.chime;
  session->steps->currentStep = 16;
  Tick();
  EXPECT_TRUE(log.Contains("game+: intercom stops in its chime (play stopped, frame"));
  EXPECT_NE(std::find(audio.calls.begin(), audio.calls.end(), fmt::format("StopPlaying {} 0.15", chime)),
            audio.calls.end());
  EXPECT_EQ(session->intercom.chime, 0u);
  session->steps->currentStep = 15;
  // A new one replaces a running one.
  session->SintercomCommand("now");
  session->SintercomCommand("crackle");
  EXPECT_TRUE(log.Contains("game+: intercom stops in its chime (a new one starts, frame"));
  // Its stage going inactive.
  stage.active = false;
  Tick();
  EXPECT_TRUE(log.Contains("game+: intercom stops in its crackle (its stage left, frame"));
}

TEST_F(IntercomTest, SintercomWords) {
  struct Case {
    const char* word;
    int tier;
    bool site;
    const char* line;
  };
  const Case cases[] = {
      {"never", 0, false, "game+: intercom rings never (input script)"},
      {"ring", 0, false, "game+: intercom rings every loop (input script)"},
      {"auto", 0, false, "game+: intercom rings as rolled (input script)"},
      {"now", 1, true, "game+: sintercom now ignored below tier 2"},
      {"crackle", 2, false, "game+: sintercom crackle: no intercom loaded"},
      {"loud", 2, true, "game+: sintercom loud not understood"},
      {"crackle", 2, true, "game+: intercom crackles (input script; f030 pass 1"},
      {"now", 2, true, "game+: intercom rings (input script; f030 pass 1"},
  };
  // The cases without a site first, then those with the hallway stored.
  for (const bool withSite : {false, true}) {
    if (withSite) StoreHallway();
    for (const Case& c : cases) {
      if (c.site != withSite) continue;
      session->gamePlusInForce = true;
      session->finishes = 2;
      Tick();
      session->finishes = static_cast<std::uint32_t>(c.tier);
      session->gamePlusInForce = c.tier > 0;
      session->intercom.rolled = true;
      session->SintercomCommand(c.word);
      EXPECT_TRUE(log.Contains(c.line)) << c.word << " at tier " << c.tier;
      const std::string_view word = c.word;
      if (word == "never" || word == "ring" || word == "auto") {
        EXPECT_FALSE(session->intercom.rolled) << word;
      }
    }
  }
}

}  // namespace
}  // namespace hv::test
