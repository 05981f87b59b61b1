// The street's light on the test street's night: one lamp's level as the
// lamps fail, the street's level, lit points and tint, the outage's curve
// with the boss's flash and the flares, the lamplight test and the darkness
// distance, the failing lamp's tick, and the dimming of the glowing
// materials of a real texture manager on the fake device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "game/survival/lamps/street_lamps.h"
#include "game/survival/survival_night.h"
#include "game/survival/survival_waves.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 60.0f;

// The shaders' hash, written out: fract(sin(v) * 43758.547) in floats.
float ShaderHash(float v) {
  const float s = std::sin(v) * 43758.547f;
  return s - std::floor(s);
}

std::vector<glm::vec2> Points(std::initializer_list<glm::vec2> list) { return list; }

class StreetLampsTest : public ::testing::Test {
 protected:
  StreetLampsTest() : night(street.Night()) {
    night.Start(0, 1, NightStart::FirstWave);
    night.enemySounds.clear();
    night.lampsOut = 0;
    night.lampFailClock = night.lampFailAt = night.blackoutClock = -1.0f;
    night.north = 189.0f;
    night.hellLevel = 0.0f;
  }
  // A burning flare lying at `at`.
  void FlareAt(const glm::vec3& at) {
    Flare flare;
    flare.position = at;
    flare.landed = true;
    night.litFlares.Place(flare);
  }

  test::NightStreet street;
  SurvivalNight& night;
};

TEST_F(StreetLampsTest, ALampIsOutLitOrFlickeringByItsPlaceInTheFailingOrder) {
  night.lampsOut = 2;  // lamps 4 and 2 are out, lamp 3 is next
  struct Case {
    float fade;
  };
  bool sawLow = false, sawHigh = false;
  for (const Case c : {Case{-1.0f}, Case{0.0f}, Case{0.05f}, Case{0.3f}, Case{0.61f}, Case{0.75f}, Case{1.1f},
                       Case{1.2f}, Case{1.49f}}) {
    SCOPED_TRACE(c.fade);
    night.lampFailClock = c.fade;
    EXPECT_EQ(night.streetLamps.LampLevel(4), 0.0f);
    EXPECT_EQ(night.streetLamps.LampLevel(2), 0.0f);
    EXPECT_EQ(night.streetLamps.LampLevel(1), 1.0f);
    EXPECT_EQ(night.streetLamps.LampLevel(0), 1.0f);
    if (c.fade < 0.0f) {
      EXPECT_EQ(night.streetLamps.LampLevel(3), 1.0f);
      continue;
    }
    const bool high = ShaderHash(41.0f * c.fade) > 0.4f;
    (high ? sawHigh : sawLow) = true;
    EXPECT_FLOAT_EQ(night.streetLamps.LampLevel(3), (1.0f - 0.6f * c.fade / 1.5f) * (high ? 1.0f : 0.1f));
  }
  EXPECT_TRUE(sawLow && sawHigh) << "the cases flicker both ways";
  EXPECT_EQ(StreetLamps::Hash(0.0f), 0.0f);
}

TEST_F(StreetLampsTest, TheStreetsLevelLitPointsAndTint) {
  EXPECT_EQ(night.streetLamps.StreetLightLevel(), 1.0f);
  EXPECT_EQ(night.streetLamps.LampsOnFraction(), 1.0f);
  EXPECT_EQ(night.streetLamps.LitLampPoints(), Points({{4.28f, 99.75f},
                                           {-8.88f, 109.71f},
                                           {4.28f, 143.9f},
                                           {-8.88f, 62.69f},
                                           {4.28f, 53.7f},
                                           {4.28f, 26.57f},
                                           {-8.88f, 164.76f}}));
  // A closer street end leaves out the points past it.
  night.north = 120.0f;
  EXPECT_EQ(night.streetLamps.LitLampPoints(),
            Points({{4.28f, 99.75f}, {-8.88f, 109.71f}, {-8.88f, 62.69f}, {4.28f, 53.7f}, {4.28f, 26.57f}}));
  night.north = 189.0f;

  // Lamps out, and one half through its fade.
  night.lampsOut = 2;
  EXPECT_FLOAT_EQ(night.streetLamps.StreetLightLevel(), 1.0f - 0.34f);
  EXPECT_FLOAT_EQ(night.streetLamps.LampsOnFraction(), 0.6f);
  EXPECT_EQ(night.streetLamps.LitLampPoints(),
            Points({{4.28f, 99.75f}, {-8.88f, 109.71f}, {-8.88f, 62.69f}, {4.28f, 26.57f}, {-8.88f, 164.76f}}));
  night.lampFailClock = 0.75f;  // smoothstep(0.5) = 0.5
  EXPECT_FLOAT_EQ(night.streetLamps.LampOutDimming(), 1.0f - 0.17f * 2.5f);
  EXPECT_FLOAT_EQ(night.streetLamps.LampsOnFraction(), 0.5f);
  night.lampFailClock = -1.0f;
  night.lampsOut = 5;
  EXPECT_FLOAT_EQ(night.streetLamps.StreetLightLevel(), 0.15f);
  EXPECT_EQ(night.streetLamps.LampsOnFraction(), 0.0f);
  EXPECT_TRUE(night.streetLamps.LitLampPoints().empty()) << "the street is dark below 0.5";

  night.lampsOut = 0;
  struct Tint {
    float hell;
    glm::vec3 tint;
  };
  for (const Tint t : {Tint{0.0f, {1.0f, 1.0f, 1.0f}}, Tint{0.5f, {1.45f, 0.55f, 0.53f}},
                       Tint{1.0f, {1.9f, 0.1f, 0.06f}}, Tint{2.0f, {1.9f, 0.1f, 0.06f}}}) {
    SCOPED_TRACE(t.hell);
    night.hellLevel = t.hell;
    EXPECT_LE(glm::distance(night.streetLamps.StreetLampTint(), t.tint), 1e-6f);
  }
}

TEST_F(StreetLampsTest, AnOutageStuttersDownStaysDarkAndStuttersBack) {
  night.blackoutLength = 10.0f;
  const glm::vec3 byLamp(4.28f, 0.0f, 99.75f);
  struct Case {
    float clock;
    float level;  // negative: the stutter's formula
  };
  const auto stutter = [](float t, float k, float threshold, float level) {
    return level * (ShaderHash(k * t) > threshold ? 1.0f : 0.15f);
  };
  for (const float t : {0.0f, 0.2f, 0.5f, 0.8f, 1.1f}) {
    SCOPED_TRACE(t);
    night.blackoutClock = t;
    EXPECT_FLOAT_EQ(night.streetLamps.OutageLevel(), stutter(t, 37.0f, 0.45f, 1.0f - 0.5f * t / 1.2f));
  }
  for (const float c : {0.0f, 0.4f, 0.9f, 1.3f, 1.45f}) {
    SCOPED_TRACE(c);
    night.blackoutClock = 11.2f + c;
    const float back = night.blackoutClock - 1.2f - 10.0f;
    EXPECT_FLOAT_EQ(night.streetLamps.OutageLevel(), stutter(back, 29.0f, 0.45f, std::min(back / 1.5f + 0.3f, 1.0f)));
  }
  for (const Case c : {Case{-1.0f, 1.0f}, Case{1.2f, 0.02f}, Case{6.0f, 0.02f}, Case{11.19f, 0.02f},
                       Case{12.71f, 1.0f}}) {
    SCOPED_TRACE(c.clock);
    night.blackoutClock = c.clock;
    EXPECT_EQ(night.streetLamps.OutageLevel(), c.level);
    EXPECT_EQ(night.streetLamps.StreetLightLevel(), c.level);
  }

  // In the dark nothing is lit, and only a burning flare near is light.
  night.blackoutClock = 6.0f;
  EXPECT_FALSE(night.streetLamps.IsLitByStreetLamp(byLamp, 4.5f));
  EXPECT_TRUE(night.streetLamps.LitLampPoints().empty());
  EXPECT_EQ(night.streetLamps.DarknessDistance(byLamp), 1e9f);
  FlareAt(byLamp + glm::vec3(0.0f, 0.5f, 11.9f));
  EXPECT_EQ(night.streetLamps.DarknessDistance(byLamp), 0.0f);
  night.litFlares.Clear();
  FlareAt(byLamp + glm::vec3(0.0f, 5.0f, 11.0f));  // 12.1 m away in full
  EXPECT_EQ(night.streetLamps.DarknessDistance(byLamp), 1e9f);

  // The boss's flash lifts the dark and falls away over its last 0.1 s.
  struct Flash {
    float clock, flash, level;
  };
  for (const Flash f : {Flash{6.0f, 0.35f, 0.75f}, Flash{6.0f, 0.1f, 0.75f}, Flash{6.0f, 0.05f, 0.375f},
                        Flash{6.0f, 0.0f, 0.02f}, Flash{-1.0f, 0.35f, 1.0f}}) {
    SCOPED_TRACE(f.flash);
    night.blackoutClock = f.clock;
    night.boss.bossFlash = f.flash;
    EXPECT_FLOAT_EQ(night.streetLamps.OutageLevel(), f.level);
  }
}

TEST_F(StreetLampsTest, ALampLightsAPlaceStrictlyWithinItsRadiusAndAboveHalfItsLevel) {
  struct Case {
    const char* what;
    glm::vec3 at;
    std::int32_t lampsOut;
    float fade;
    bool lit;
  };
  const Case cases[] = {
      {"4 m from lamp 0", {4.28f, 0.0f, 103.75f}, 0, -1.0f, true},
      {"at the radius", {4.28f, 0.0f, 104.25f}, 0, -1.0f, false},
      {"4.6 m away", {4.28f, 3.0f, 104.35f}, 0, -1.0f, false},
      {"height does not count", {4.28f, 30.0f, 103.75f}, 0, -1.0f, true},
      {"by lamp 4, which is out", {4.28f, 0.0f, 53.7f}, 1, -1.0f, false},
      {"by lamp 4, failing at 1.5 s in", {4.28f, 0.0f, 53.7f}, 0, 1.49f, false},
      {"by a steady end lamp", {4.28f, 0.0f, 26.57f}, 0, -1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.lampsOut = c.lampsOut;
    night.lampFailClock = c.fade;
    EXPECT_EQ(night.streetLamps.IsLitByStreetLamp(c.at, 4.5f), c.lit);
  }
  night.lampsOut = 0;
  night.lampFailClock = -1.0f;

  // The darkness distance: to the nearest 12 m circle, 0 inside one.
  EXPECT_EQ(night.streetLamps.DarknessDistance({4.28f, 0.0f, 99.75f}), 0.0f);
  EXPECT_EQ(night.streetLamps.DarknessDistance({4.28f, 0.0f, 111.0f}), 0.0f);
  EXPECT_FLOAT_EQ(night.streetLamps.DarknessDistance({4.28f, 0.0f, 80.0f}), 19.75f - 12.0f);
  EXPECT_FLOAT_EQ(night.streetLamps.DarknessDistance({4.28f, 0.0f, 0.0f}), 26.57f - 12.0f);  // the steady end lamp
  night.lampsOut = 1;  // lamp 4 (z 53.7) out: the end lamp is nearer from z 38
  EXPECT_FLOAT_EQ(night.streetLamps.DarknessDistance({4.28f, 0.0f, 45.0f}), 45.0f - 26.57f - 12.0f);
}

TEST_F(StreetLampsTest, AFailureWaitsForTheFightStartsFadesAndPutsTheLampOut) {
  struct Case {
    const char* what;
    WaveState state;
    float at, clock;
    std::int32_t lampsOut;
    bool starts;
  };
  const Case cases[] = {
      {"due while fighting", WaveState::Fighting, 8.0f, 8.0f, 0, true},
      {"not yet due", WaveState::Fighting, 8.0f, 7.99f, 0, false},
      {"due between waves", WaveState::Break, 8.0f, 9.0f, 0, false},
      {"due in the countdown", WaveState::Countdown, 8.0f, 9.0f, 0, false},
      {"none scheduled", WaveState::Fighting, -1.0f, 9.0f, 0, false},
      {"every lamp out", WaveState::Fighting, 8.0f, 9.0f, 5, false},
      {"the last lamp", WaveState::Fighting, 8.0f, 9.0f, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.waveState = c.state;
    night.lampFailAt = c.at;
    night.waveTime = c.clock;
    night.lampsOut = c.lampsOut;
    night.lampFailClock = -1.0f;
    night.enemySounds.clear();
    test::LogCapture log;
    night.streetLamps.UpdateOutage(kTick);
    EXPECT_EQ(night.lampFailClock >= 0.0f, c.starts);
    EXPECT_EQ(night.lampFailAt, c.starts ? -1.0f : c.at);
    EXPECT_EQ(night.lampsOut, c.lampsOut);
    EXPECT_EQ(test::SoundsOfSet(night, StreetLamps::kFailingSet).size(), c.starts ? 1u : 0u);
    EXPECT_EQ(log.LinesStartingWith("survival: the street lamp").size(), c.starts ? 1u : 0u);
  }

  // The first of a night, from a break into the fight: it waits, starts in
  // the first fighting tick past its time, fades 1.5 s and is out.
  night.lampsOut = 0;
  night.lampFailClock = -1.0f;
  night.lampFailAt = 8.0f;
  night.waveTime = 10.0f;
  night.waveState = WaveState::Break;
  night.enemySounds.clear();
  test::LogCapture log;
  night.streetLamps.UpdateOutage(kTick);
  EXPECT_EQ(night.lampFailClock, -1.0f);
  night.waveState = WaveState::Fighting;
  night.streetLamps.UpdateOutage(kTick);
  EXPECT_EQ(night.lampFailClock, 0.0f);
  EXPECT_EQ(log.LinesStartingWith("survival: the street lamp"),
            std::vector<std::string>{"survival: the street lamp at (4.3 53.7) goes out (1 of 5)"});
  const auto failing = test::SoundsOfSet(night, StreetLamps::kFailingSet);
  ASSERT_EQ(failing.size(), 1u);
  EXPECT_EQ(failing[0].at, glm::vec3(4.28f, 7.1f, 53.7f));
  EXPECT_EQ(failing[0].gain, 0.0f);
  EXPECT_EQ(failing[0].scale, 1.0f);
  int ticks = 0;
  while (night.lampFailClock >= 0.0f && ticks < 200) {
    EXPECT_EQ(night.lampsOut, 0);
    night.streetLamps.UpdateOutage(kTick);
    ++ticks;
  }
  EXPECT_TRUE(ticks == 90 || ticks == 91) << ticks;  // 1.5 s at 60 Hz, give or take the sum's rounding
  EXPECT_EQ(night.lampsOut, 1);
  EXPECT_EQ(night.streetLamps.LampLevel(4), 0.0f);
  const auto dies = test::SoundsOfSet(night, StreetLamps::kDiesSet);
  ASSERT_EQ(dies.size(), 1u);
  EXPECT_EQ(dies[0].at, glm::vec3(4.28f, 7.1f, 53.7f));
  // One failure per schedule: nothing more without a new time.
  for (int i = 0; i < 600; ++i) night.streetLamps.UpdateOutage(kTick);
  EXPECT_EQ(night.lampsOut, 1);
  EXPECT_EQ(log.LinesStartingWith("survival: the street lamp").size(), 1u);

  // The next failure names the next lamp of the order as 2 of 5.
  night.lampFailAt = 0.0f;
  night.streetLamps.UpdateOutage(kTick);
  EXPECT_EQ(log.LinesStartingWith("survival: the street lamp").back(),
            "survival: the street lamp at (4.3 143.9) goes out (2 of 5)");
}

// A night on the same seed, played twice through its tick into the first
// wave that schedules a failing lamp: the same lamp fails at the same tick,
// and the street dims to the same levels.
TEST(StreetLampsNight, ANightOnTheSameSeedFailsAndDimsAlike) {
  std::int32_t wave = 1;
  while (!(DifficultyTier(wave) == 2 && CycleWave(wave) % 5 == 0)) ++wave;
  struct Played {
    std::vector<std::string> lines;
    std::vector<float> levels;
    std::int32_t lampsOut = 0;
  };
  const auto play = [wave] {
    test::NightStreet street;
    street.game.survivalSeed = 7;
    street.game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    SurvivalNight& night = street.Night();
    night.Start(0, 1, NightStart::FirstWave);
    night.Act("unhurt");
    night.Act("wave=" + std::to_string(wave));
    test::LogCapture log;
    Played out;
    InputState input;
    Camera camera;
    for (int i = 0; i < 22 * 60; ++i) {
      night.Update(kTick, input, camera);
      out.levels.push_back(night.streetLamps.LastGlowLevel());
    }
    out.lines = log.LinesStartingWith("survival: the street lamp");
    out.lampsOut = night.lampsOut;
    return out;
  };
  const Played first = play(), second = play();
  EXPECT_EQ(first.lines, std::vector<std::string>{"survival: the street lamp at (4.3 53.7) goes out (1 of 5)"});
  EXPECT_EQ(first.lampsOut, 1);
  EXPECT_FLOAT_EQ(first.levels.back(), 0.8f);
  EXPECT_EQ(second.lines, first.lines);
  EXPECT_EQ(second.levels, first.levels);
  EXPECT_EQ(second.lampsOut, first.lampsOut);
}

// ---- the glowing materials

MaterialRecord Glow(float strength, glm::vec4 colour) {
  MaterialRecord r;
  r.shadingKind = 1;
  r.selfIntensity = strength;
  r.color = colour;
  r.baseTexture = 3;
  r.extra = {0.25f, 0.5f, 0.75f, 1.0f};
  return r;
}

MaterialRecord Plain(glm::vec4 colour) {
  MaterialRecord r;
  r.color = colour;
  r.selfIntensity = 2.0f;  // kind 0: not glowing, whatever its intensity
  return r;
}

bool SameRecord(const MaterialRecord& a, const MaterialRecord& b) {
  return std::memcmp(&a, &b, sizeof(MaterialRecord)) == 0;
}

class GlowTest : public StreetLampsTest {
 protected:
  GlowTest() {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    EXPECT_TRUE(textures.Init(&device));
    lamp = textures.AddMaterial(Glow(5.0f, {1.0f, 0.8f, 0.6f, 0.7f}));
    plain = textures.AddMaterial(Plain({0.5f, 0.5f, 0.5f, 1.0f}));
    unlit = textures.AddMaterial(Glow(0.0f, {1.0f, 1.0f, 1.0f, 1.0f}));
    lens = textures.AddMaterial(Glow(3.0f, {1.0f, 1.0f, 0.9f, 1.0f}));
    ownBegin = textures.AddMaterial(Glow(8.0f, {1.0f, 0.25f, 0.2f, 0.92f}));
    textures.AddMaterial(Glow(60.0f, {1.0f, 0.96f, 0.88f, 1.0f}));
    window = textures.AddMaterial(Glow(2.0f, {0.9f, 0.7f, 0.3f, 0.5f}));
    night.streetLamps.SetOwnMaterials(ownBegin, ownBegin + 2);
    textures.FlushMaterialTable();
    before = textures.Materials();
  }
  // The dimming, then whether the table reached the device.
  bool Dim(float level, const glm::vec3& tint) {
    night.streetLamps.DimMaterials(&textures, static_cast<std::int32_t>(lens), level, tint);
    const std::size_t flushed = device.flushes.size();
    textures.FlushMaterialTable();
    return device.flushes.size() != flushed;
  }
  const MaterialRecord& At(std::uint32_t i) const { return textures.Materials()[i]; }

  test::FakeDevice device;
  TextureManager textures;
  std::uint32_t lamp = 0, plain = 0, unlit = 0, lens = 0, ownBegin = 0, window = 0;
  std::vector<MaterialRecord> before;
};

TEST_F(GlowTest, AnOutageDimsTheStreetsGlowAndGivesItBackExactly) {
  const glm::vec3 white(1.0f), red(1.9f, 0.1f, 0.06f);
  test::LogCapture log;
  struct Step {
    const char* what;
    float clock;  // the outage's clock, -1 none
    float level;
    glm::vec3 tint;
    bool writes;
  };
  const Step steps[] = {
      {"a normal street", -1.0f, 1.0f, white, false},
      {"the outage begins", 0.0f, 0.5f, white, true},
      {"by less than the step", 0.05f, 0.5009f, white, false},
      {"steady", 0.1f, 0.5009f, white, false},
      {"the tint turns", 0.2f, 0.02f, red, true},
      {"brighter than full", 11.0f, 1.5f, red, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    night.blackoutClock = s.clock;
    EXPECT_EQ(Dim(s.level, s.tint), s.writes);
  }
  ASSERT_EQ(night.streetLamps.GlowSaves().size(), 2u);
  EXPECT_EQ(night.streetLamps.GlowSaves()[0].material, lamp);
  EXPECT_EQ(night.streetLamps.GlowSaves()[1].material, window);
  // Strength times the level (at most 1), colour times the tint, the rest kept.
  for (const std::uint32_t i : {lamp, window}) {
    MaterialRecord want = before[i];
    want.color = glm::vec4(glm::vec3(before[i].color) * red, before[i].color.w);
    EXPECT_TRUE(SameRecord(At(i), want)) << i;
  }
  for (const std::uint32_t i : {plain, unlit, lens, ownBegin, ownBegin + 1})
    EXPECT_TRUE(SameRecord(At(i), before[i])) << "untouched: " << i;

  night.blackoutClock = 0.2f;
  Dim(0.3f, red);
  MaterialRecord dimmed = before[lamp];
  dimmed.selfIntensity = 5.0f * 0.3f;
  dimmed.color = glm::vec4(glm::vec3(before[lamp].color) * red, 0.7f);
  EXPECT_TRUE(SameRecord(At(lamp), dimmed));

  // Back to full and white while the outage still runs: the glow is back,
  // the list kept; once the outage is over, the list goes.
  night.blackoutClock = 12.5f;
  EXPECT_TRUE(Dim(1.0f, white));
  EXPECT_EQ(night.streetLamps.GlowSaves().size(), 2u);
  EXPECT_TRUE(log.LinesStartingWith("survival: the street's 2 glowing materials lit").empty());
  night.blackoutClock = -1.0f;
  EXPECT_TRUE(Dim(1.0f, white));
  ASSERT_EQ(textures.Materials().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(SameRecord(textures.Materials()[i], before[i])) << "restored exactly: " << i;
  EXPECT_TRUE(night.streetLamps.GlowSaves().empty());
  EXPECT_EQ(night.streetLamps.GlowScanned(), 0u);
  EXPECT_FALSE(Dim(1.0f, white)) << "a normal street writes nothing";
  EXPECT_EQ(log.LinesStartingWith("survival: the street's"),
            (std::vector<std::string>{"survival: the street's 2 glowing materials dimmed",
                                      "survival: the street's 2 glowing materials lit again"}));
}

TEST_F(GlowTest, AnOwnRangeAddedLaterIsLeftAloneAsTheFirst) {
  // The night adds more of its own after a street material (here the
  // window): that range is skipped too, the street's between them dimmed.
  // An empty range changes nothing.
  night.streetLamps.AddOwnMaterials(window, window + 1);
  night.streetLamps.AddOwnMaterials(lamp, lamp);
  night.blackoutClock = 3.0f;
  Dim(0.02f, glm::vec3(1.0f));
  ASSERT_EQ(night.streetLamps.GlowSaves().size(), 1u);
  EXPECT_EQ(night.streetLamps.GlowSaves()[0].material, lamp);
  EXPECT_FLOAT_EQ(At(lamp).selfIntensity, 5.0f * 0.02f);
  for (const std::uint32_t i : {ownBegin, ownBegin + 1, window})
    EXPECT_TRUE(SameRecord(At(i), before[i])) << "untouched: " << i;
}

TEST_F(GlowTest, ADimmedStreetScansOnlyWhatTheTableGained) {
  night.blackoutClock = 3.0f;
  Dim(0.02f, glm::vec3(1.0f));
  ASSERT_EQ(night.streetLamps.GlowSaves().size(), 2u);
  EXPECT_EQ(night.streetLamps.GlowScanned(), textures.MaterialsInUse());
  // An earlier material turned glowing after the scan is not scanned again;
  // a new one is found and dimmed although the level stayed.
  textures.SetMaterial(plain, Glow(4.0f, {1.0f, 1.0f, 1.0f, 1.0f}));
  const std::uint32_t added = textures.AddMaterial(Glow(6.0f, {0.2f, 0.4f, 0.6f, 0.8f}));
  textures.FlushMaterialTable();
  EXPECT_TRUE(Dim(0.02f, glm::vec3(1.0f)));
  ASSERT_EQ(night.streetLamps.GlowSaves().size(), 3u);
  EXPECT_EQ(night.streetLamps.GlowSaves()[2].material, added);
  EXPECT_EQ(night.streetLamps.GlowSaves()[2].strength, 6.0f);
  EXPECT_FLOAT_EQ(At(added).selfIntensity, 6.0f * 0.02f);
  EXPECT_EQ(At(plain).selfIntensity, 4.0f);
  EXPECT_FALSE(Dim(0.02f, glm::vec3(1.0f))) << "nothing gained, nothing moved";

  // After the lights are back the next dimming scans the whole table.
  night.blackoutClock = -1.0f;
  Dim(1.0f, glm::vec3(1.0f));
  EXPECT_EQ(At(added).selfIntensity, 6.0f);
  night.blackoutClock = 0.0f;
  Dim(0.5f, glm::vec3(1.0f));
  ASSERT_EQ(night.streetLamps.GlowSaves().size(), 4u);
  EXPECT_EQ(night.streetLamps.GlowSaves()[0].material, lamp);
  EXPECT_EQ(night.streetLamps.GlowSaves()[1].material, plain);
}

TEST_F(GlowTest, ASavedMaterialPastTheTablesEndIsSkipped) {
  // A table that lost its entries between the dimming and the return (a
  // manager made anew): the saves past its end are passed over.
  night.blackoutClock = 3.0f;
  Dim(0.02f, glm::vec3(1.0f));
  ASSERT_EQ(night.streetLamps.GlowSaves().size(), 2u);
  test::FakeDevice other;
  other.info.maxStageSamplers = 1u << 20;
  other.info.maxStageSampledImages = 1u << 20;
  TextureManager smaller;
  ASSERT_TRUE(smaller.Init(&other));
  for (std::uint32_t i = smaller.MaterialsInUse(); i <= lamp; ++i) smaller.AddMaterial(Glow(5.0f, {1, 1, 1, 1}));
  ASSERT_GE(window, smaller.MaterialsInUse());
  test::LogCapture log;
  night.blackoutClock = -1.0f;
  night.streetLamps.DimMaterials(&smaller, -1, 1.0f, glm::vec3(1.0f));
  EXPECT_EQ(smaller.MaterialsInUse(), lamp + 1);
  EXPECT_FLOAT_EQ(smaller.Materials()[lamp].selfIntensity, 5.0f);
  EXPECT_EQ(log.LinesStartingWith("survival: the street's"),
            std::vector<std::string>{"survival: the street's 2 glowing materials lit again"});
}

TEST_F(GlowTest, TheLampsOutDimTheGlowWithoutAnOutage) {
  // With lamps out the street is dimmed all wave long; the "dimmed" line
  // comes once and no "lit again" until the street is whole.
  test::LogCapture log;
  night.lampsOut = 2;
  EXPECT_TRUE(Dim(night.streetLamps.LampsOnFraction(), night.streetLamps.StreetLampTint()));
  EXPECT_FLOAT_EQ(At(lamp).selfIntensity, 5.0f * 0.6f);
  EXPECT_FALSE(Dim(night.streetLamps.LampsOnFraction(), night.streetLamps.StreetLampTint()));
  night.lampsOut = 0;
  EXPECT_TRUE(Dim(night.streetLamps.LampsOnFraction(), night.streetLamps.StreetLampTint()));
  EXPECT_TRUE(SameRecord(At(lamp), before[lamp]));
  EXPECT_EQ(log.LinesStartingWith("survival: the street's"),
            (std::vector<std::string>{"survival: the street's 2 glowing materials dimmed",
                                      "survival: the street's 2 glowing materials lit again"}));
}

}  // namespace
}  // namespace hv::game
