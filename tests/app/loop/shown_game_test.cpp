// The game a frame shows and what the scene build reads of it: while a
// replay runs, its session's game in place of the main game's, for every
// input the build takes of a game (a table over a main game and a replay game
// whose values all differ), and the composite's tint, black while the replay
// has no picture yet, and the sound captions' rumble pulse.
#include "app/loop/shown_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/loop/still_theater.h"
#include "game/cutscenes/demo_player.h"
#include "game/extras/archive_keys.h"
#include "game/extras/archive_theater.h"
#include "game/session/game.h"
#include "game/session/street_house.h"
#include "game/stages/player_controller.h"
#include "game/scene_build/render_scene_builder.h"
#include "game/stages/stage_manager.h"
#include "game/survival/lights/survival_night_lights.h"
#include "game/survival/survival_night.h"
#include "render/scene/scene_lighting.h"
#include "support/common/log_capture.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// One game's values, each different for the main game and the replay.
void Dress(game::Game& g, bool replay) {
  g.fade.colorCorrectionTable = replay ? "replay_grade" : "main_grade";
  g.fade.grainAmount = replay ? 0.25f : 0.75f;
  g.fade.fullScreenBlur = replay;
  g.fade.distortionOn = !replay;
  g.fade.bandingOn = replay;
  g.fade.handyColour = replay ? game::ScreenLook::Rgb{1.0f, 0.2f, 0.1f} : game::ScreenLook::Rgb{0.1f, 0.3f, 1.0f};
  g.fade.shown = replay ? game::ScreenFade::Colour{0.5f, 0.0f, 0.0f, 0.8f} : game::ScreenFade::Colour{0.0f, 0.0f, 0.5f, 0.3f};
  g.tickCount = replay ? 40 : 9000;
  // The main game's flashlight is on, the replay's off.
  g.player = std::make_unique<game::PlayerController>();
  g.player->handyLightEnabled = replay ? 0 : 1;
  g.player->zoom = replay ? 0.2f : 0.6f;
  g.playerParameters.loaded = true;
  // The replay's cutscene has a light of its own.
  if (replay) {
    g.demos = std::make_unique<game::DemoPlayer>(&g);
    game::DemoLight& light = g.demos->currentLights.emplace_back();
    light.demoName = "replayed";
    light.name = "lamp";
  }
}

class ShownGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dress(main, false);
    Dress(replay, true);
    parts.shown = &replay;
  }
  // A replay of the room cutscene "door"; `ticks` of its session.
  std::unique_ptr<game::ArchiveTheater> Replay(int ticks) {
    auto theater = std::make_unique<game::ArchiveTheater>(parts, *game::FindArchiveEntry("door"), game::TheaterOptions{});
    EXPECT_TRUE(theater->Start());
    for (int i = 0; i < ticks; ++i) theater->Tick(0.1f);
    return theater;
  }

  test::LogCapture log;
  Vfs vfs;
  game::Game main{vfs, nullptr};
  game::Game replay{vfs, nullptr};
  test::StillTheaterParts parts;
};

TEST_F(ShownGameTest, AReplayShowsItsSessionsGameAndOtherwiseTheMainGame) {
  EXPECT_EQ(&ShownGame(main, nullptr), &main);
  std::unique_ptr<game::ArchiveTheater> theater = Replay(12);
  ASSERT_TRUE(theater->ShowsPicture());
  EXPECT_EQ(&ShownGame(main, theater.get()), &replay);
  // A session without a game of its own leaves the main game shown.
  parts.shown = nullptr;
  std::unique_ptr<game::ArchiveTheater> bare = Replay(0);
  EXPECT_EQ(&ShownGame(main, bare.get()), &main);
}

TEST_F(ShownGameTest, TheCaptionPulseIsTheShownGames) {
  std::unique_ptr<game::ArchiveTheater> theater = Replay(12);
  ASSERT_EQ(&ShownGame(main, theater.get()), &replay);
  main.soundCaptions.SetEnabled(true);
  replay.soundCaptions.SetEnabled(true);
  // The window breaking: a strong rumble, posted in the replay only.
  replay.soundCaptions.Post(0x0BAAD84D, {});
  EXPECT_EQ(ShownCaptionPulse(main, theater.get(), 0.05), (RumbleLevels{59, 178}));
  EXPECT_EQ(ShownCaptionPulse(main, theater.get(), 0.05), (RumbleLevels{47, 142}));  // run down
  // Without the replay the main game's own pulse, which has none.
  EXPECT_EQ(ShownCaptionPulse(main, nullptr, 0.05), (RumbleLevels{0, 0}));
  // The replay's captions off: no pulse, whatever the main game's are.
  replay.soundCaptions.SetEnabled(false);
  EXPECT_EQ(ShownCaptionPulse(main, theater.get(), 0.05), std::nullopt);
}

TEST_F(ShownGameTest, EveryInputOfTheSceneBuildComesFromTheShownGame) {
  std::unique_ptr<game::ArchiveTheater> theater = Replay(12);
  ASSERT_TRUE(theater->ShowsPicture());
  struct Read {
    game::SceneBuildInputs inputs;
    ShownSceneState state;
    game::HandyLightInputs handy;
    std::array<float, 4> tint{};
  };
  const Camera view;
  const auto read = [&](game::Game& mainGame, game::ArchiveTheater* running) {
    auto r = std::make_unique<Read>();
    game::Game& shown = ShownGame(mainGame, running);
    ReadShownScene(shown, r->state, r->inputs);
    ReadHandyLight(shown, view, r->handy);
    r->tint = ShownScreenTint(shown, running);
    return r;
  };
  const std::unique_ptr<Read> during = read(main, theater.get());
  const std::unique_ptr<Read> without = read(main, nullptr);

  struct Case {
    const char* input;
    std::function<bool(const Read&, const game::Game&)> fromGame;
  };
  const Case cases[] = {
      {"collision", [](const Read& r, const game::Game& g) { return r.inputs.collision == &g.walkCollision; }},
      {"colour correction", [](const Read& r, const game::Game& g) { return r.inputs.lutName == g.fade.colorCorrectionTable; }},
      {"grain", [](const Read& r, const game::Game& g) { return r.inputs.look.grainStrength == g.fade.grainAmount; }},
      {"blur", [](const Read& r, const game::Game& g) { return r.inputs.look.blur == g.fade.fullScreenBlur; }},
      {"distortion", [](const Read& r, const game::Game& g) { return r.inputs.look.distortion == g.fade.distortionOn; }},
      {"banding", [](const Read& r, const game::Game& g) { return r.inputs.look.banding == g.fade.bandingOn; }},
      {"frame", [](const Read& r, const game::Game& g) { return r.inputs.frame == g.tickCount; }},
      {"zoom", [](const Read& r, const game::Game& g) { return r.inputs.look.zoom == g.player->zoom; }},
      {"hand light on", [](const Read& r, const game::Game& g) { return r.handy.on == (g.player->handyLightEnabled != 0); }},
      {"hand light colour",
       [](const Read& r, const game::Game& g) {
         return r.handy.tint == glm::vec3(g.fade.handyColour[0], g.fade.handyColour[1], g.fade.handyColour[2]);
       }},
      {"fade tint",
       [](const Read& r, const game::Game& g) {
         return r.tint == std::array<float, 4>{g.fade.shown[0], g.fade.shown[1], g.fade.shown[2], 0.0f};
       }},
      {"cutscene lights",
       [](const Read& r, const game::Game& g) {
         const std::size_t expected = g.demos ? g.demos->currentLights.size() : 0;
         return (r.inputs.demo != nullptr ? r.inputs.demo->lights.size() : 0) == expected &&
                (r.inputs.demo == nullptr || r.inputs.demo->lights.empty() || r.inputs.demo->lights[0].light == "lamp");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_TRUE(c.fromGame(*during, replay)) << "during the replay: the replay's";
    EXPECT_FALSE(c.fromGame(*during, main)) << "during the replay: not the main game's";
    EXPECT_TRUE(c.fromGame(*without, main)) << "without a replay: the main game's";
  }
}

TEST_F(ShownGameTest, AReplayIsBlackUntilItShowsItsPicture) {
  std::unique_ptr<game::ArchiveTheater> theater = Replay(0);
  ASSERT_FALSE(theater->ShowsPicture());
  EXPECT_EQ(ShownScreenTint(replay, theater.get()), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
  for (int i = 0; i < 12; ++i) theater->Tick(0.1f);
  ASSERT_TRUE(theater->ShowsPicture());
  EXPECT_EQ(ShownScreenTint(replay, theater.get()), (std::array<float, 4>{0.5f, 0.0f, 0.0f, 0.0f}));
  // Without a replay the main game's fade colour, with no amount.
  EXPECT_EQ(ShownScreenTint(main, nullptr), (std::array<float, 4>{0.0f, 0.0f, 0.5f, 0.0f}));
}

// The street house's porch light at the street's level: full without a night
// or with one stopped, the night's lamps' StreetLightLevel while one runs (an
// outage's dark, lamps out, both: never darker than that level).
TEST_F(ShownGameTest, ThePorchLightFollowsTheStreetsLightDuringANight) {
  main.streetMode = true;
  main.streetHouse = std::make_unique<game::StreetHouse>(main);
  main.streetHouse->built = true;
  const auto porch = [&] {
    ShownSceneState state;
    game::SceneBuildInputs inputs;
    ReadShownScene(main, state, inputs);
    std::vector<SceneLight> lights;
    EXPECT_TRUE(static_cast<bool>(inputs.porchLight));
    if (inputs.porchLight) inputs.porchLight(lights);
    return lights.size() == 1u ? lights[0].colour : glm::vec3(-1.0f);
  };
  const glm::vec3 full = porch();
  ASSERT_GT(full.x, 0.0f);
  struct Case {
    const char* what;
    bool night, active;
    float blackout;
    std::int32_t lampsOut;
    float level;
  };
  const Case cases[] = {
      {"no night", false, false, -1.0f, 0, 1.0f},
      {"a stopped night in the dark", true, false, 6.0f, 5, 1.0f},
      {"a night at full light", true, true, -1.0f, 0, 1.0f},
      {"an outage's dark", true, true, 6.0f, 0, 0.02f},
      {"two lamps out", true, true, -1.0f, 2, 1.0f - 0.34f},
      {"every lamp out in the dark", true, true, 6.0f, 5, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    main.night.reset();
    if (c.night) {
      game::SurvivalNight& night = *main.EnsureSurvivalNight();
      night.active = c.active;
      night.blackoutClock = c.blackout;
      night.blackoutLength = 10.0f;
      night.lampsOut = c.lampsOut;
      if (c.active) {
        EXPECT_FLOAT_EQ(night.streetLamps.StreetLightLevel(), c.level);
      }
    }
    const glm::vec3 got = porch();
    EXPECT_FLOAT_EQ(got.x, full.x * c.level);
    EXPECT_FLOAT_EQ(got.y, full.y * c.level);
    EXPECT_FLOAT_EQ(got.z, full.z * c.level);
  }
}

// The night's own lights join the scene only while a night runs, and then
// they are the night's: its muzzle flash among them.
TEST_F(ShownGameTest, TheNightsLightsJoinWhileANightRuns) {
  const auto lit = [&] {
    ShownSceneState state;
    game::SceneBuildInputs inputs;
    ReadShownScene(main, state, inputs);
    SceneLighting lighting;
    if (inputs.nightLights) inputs.nightLights(lighting);
    return std::make_pair(static_cast<bool>(inputs.nightLights), lighting.lights);
  };
  EXPECT_FALSE(lit().first) << "no night";
  game::SurvivalNight& night = *main.EnsureSurvivalNight();
  night.muzzleFlashTime = 0.05f;
  night.active = false;
  EXPECT_FALSE(lit().first) << "a stopped night";
  night.active = true;
  const auto [given, lights] = lit();
  ASSERT_TRUE(given);
  bool muzzle = false;
  for (const SceneLight& l : lights) muzzle = muzzle || l.tag == game::SurvivalNightLights::kTags + 0x1;
  EXPECT_TRUE(muzzle);
}

// The night's look reaches the build as the frame loop fills it: nothing
// without a running night; a running one in first person sets the survival
// flag and darkens green and blue with its pulse and hit flash; third person
// with its camera engaged keeps the flag clear.
TEST_F(ShownGameTest, TheNightsLookReachesTheBuild) {
  game::StageManager stages{vfs, nullptr};
  game::RenderSceneBuilder builder;
  const Camera camera;
  const auto built = [&] {
    ShownSceneState state;
    game::SceneBuildInputs inputs;
    ReadShownScene(main, state, inputs);
    inputs.camera = &camera;
    inputs.lutName = {};
    SceneLighting lighting;
    builder.Build(stages, inputs, lighting);
    return std::make_pair(inputs.night != nullptr && static_cast<bool>(inputs.nightGrade), lighting);
  };
  const auto [plainGiven, plain] = built();
  EXPECT_FALSE(plainGiven);
  EXPECT_EQ(plain.survivalFlags, 0);
  EXPECT_EQ(plain.moreShadows, 0);

  struct Case {
    const char* what;
    bool night, active, third;
    float pulseStrength, pulseStart, hitFlash, intensity;
    std::uint8_t flags;
    float j;  // the share green and blue lose
  };
  const float k = std::exp(-7.0f * 0.25f);
  const Case cases[] = {
      {"no night", false, false, false, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f},
      {"a stopped night", true, false, false, 1.0f, 4.0f, 1.0f, 1.0f, 0, 0.0f},
      {"first person, calm", true, true, false, 0.0f, 0.0f, 0.0f, 0.0f, 1, 0.0f},
      {"first person, intensity 0.4", true, true, false, 0.0f, 0.0f, 0.0f, 0.4f, 1, 0.3f},
      {"first person, a pulse and a hit", true, true, false, 1.0f, 4.0f, 0.2f, 0.4f, 1,
       0.1f + (0.25f * k + 0.75f) * 0.4f},
      {"third person, engaged", true, true, true, 0.0f, 0.0f, 0.0f, 0.4f, 0, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    main.night.reset();
    main.third.on = main.third.shown = c.third;
    if (c.night) {
      game::SurvivalNight& night = *main.EnsureSurvivalNight();
      night.active = c.active;
      night.clock = 4.25f;
      night.pulseStrength = c.pulseStrength;
      night.pulseStart = c.pulseStart;
      night.hitFlash = c.hitFlash;
      night.intensity = c.intensity;
    }
    const auto [given, lighting] = built();
    EXPECT_EQ(given, c.night && c.active);
    EXPECT_EQ(lighting.survivalFlags, c.flags);
    EXPECT_EQ(lighting.moreShadows, c.night && c.active ? 1 : 0) << "the night's grade ran";
    EXPECT_FLOAT_EQ(lighting.grading.gains[0], plain.grading.gains[0]);
    EXPECT_NEAR(lighting.grading.gains[1], plain.grading.gains[1] * (1.0f - 0.38f * c.j), 1e-5f);
    EXPECT_NEAR(lighting.grading.gains[2], plain.grading.gains[2] * (1.0f - 0.42f * c.j), 1e-5f);
  }
}

}  // namespace
}  // namespace hv
