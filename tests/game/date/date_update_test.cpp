// One tick of the date at a time, with a fixed tick of 1/64 s (exact in
// binary, so the boundaries land on known ticks), scripted input records, a
// data pack of our own and a recording game audio: phases, easing, blinks,
// twitches and flicker against the reference generator, lines with auto and
// skip, toggles, menus by pad and pointer, titles, leaving and the block.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/date/nerith_date.h"
#include "game/date/nerith_music.h"
#include "png_fixture.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/game/recording_audio.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_nerith.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr float kDt = 1.0f / 64.0f;

const std::string kLong(84, 'x');

std::string Texts() {
  return "l1 = Hello\n"
         "l2 = Again\n"
         "l84 = " +
         kLong +
         "\n"
         "title_1 = The First Cup\n"
         "ending_good = A Warm Ending\n";
}

InputState Pressed(std::uint32_t raw) {
  InputState in;
  in.raw_pressed = raw;
  return in;
}
InputState Held(std::uint32_t raw) {
  InputState in;
  in.raw = raw;
  return in;
}
InputState Click(float x, float y) {
  InputState in;
  in.left_click = 1;
  in.pointer_set = 1;
  in.pointer = {x, y};
  return in;
}
InputState PointAt(float x, float y) {
  InputState in;
  in.pointer_set = 1;
  in.pointer = {x, y};
  return in;
}
InputState Stick(float x, float y) {
  InputState in;
  in.move = {x, y};
  return in;
}

class DateUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    overrides->Put(kNerithDateModelPath, test::WriteSkinRig(test::SyntheticNerithRig()));
    vfs.SetOverrides(overrides);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }
  void TearDown() override {
    date.reset();
    cache.reset();
  }

  using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

  // Started over a pack with `script` and any `extra` entries (not yet
  // ticked), its pictures from `images` (empty: none has an id).
  NerithDate& Started(const std::string& script, bool fromMenu = false, const Files& extra = {},
                      NerithDate::PackImageLoader images = {}) {
    DataPackWriter writer;
    std::string error;
    EXPECT_TRUE(writer.Add("script.txt", test::ToBytes(script), &error)) << error;
    EXPECT_TRUE(writer.Add("text/eng.txt", test::ToBytes(Texts()), &error)) << error;
    for (const auto& [name, data] : extra) EXPECT_TRUE(writer.Add(name, data, &error)) << error;
    pack = DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "date.hvdp"), nullptr);
    date = std::make_unique<NerithDate>(&vfs, cache.get(), nullptr, &audio);
    date->SetDataPack(&pack);
    if (!images) images = [](std::string_view) -> std::uint32_t { return 0; };
    date->SetPackImages(std::move(images));
    date->trace = true;
    NerithDateStart request;
    request.fromMenu = fromMenu;
    request.source = fromMenu ? "the Museum" : "the game";
    EXPECT_TRUE(date->Start(request)) << log.Text();
    return *date;
  }
  // Started and ticked through its intro with no input: running, the first
  // step entered.
  NerithDate& Running(const std::string& script) {
    NerithDate& d = Started(script);
    while (d.phase == NerithDatePhase::Intro) d.Update(kDt, {});
    return d;
  }
  // Ticks with `input` until `done` holds (at most `limit` ticks); the
  // number of ticks, or -1.
  static int TicksUntil(NerithDate& d, const std::function<bool()>& done, const InputState& input = {},
                        int limit = 4000) {
    for (int i = 1; i <= limit; ++i) {
      d.Update(kDt, input);
      if (done()) return i;
    }
    return -1;
  }
  static void Ticks(NerithDate& d, int n, const InputState& input = {}) {
    for (int i = 0; i < n; ++i) d.Update(kDt, input);
  }
  // The layout drawn at the origin, scale 1.
  static void Layout(NerithDate& d) {
    d.pointerEnabled = true;
    d.uiOrigin = glm::vec2(0.0f);
    d.uiScale = 1.0f;
  }

  test::LogCapture log;
  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  test::FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
  test::RecordingAudio audio;
  DataPack pack;
  std::unique_ptr<NerithDate> date;
};

// --- phases ----------------------------------------------------------------------------

TEST_F(DateUpdateTest, TheIntroShowsTheSceneThenStartsTheScript) {
  struct Case {
    bool fromMenu;
    float shows, runs;  // seconds of ticks
  };
  for (const Case& c : {Case{false, 1.4f, 3.2f}, Case{true, 0.3f, 2.1f}}) {
    SCOPED_TRACE(c.fromMenu);
    NerithDate& d = Started("say nerith l1\n", c.fromMenu);
    const int shown = TicksUntil(d, [&] { return d.sceneShown; });
    EXPECT_NEAR(static_cast<float>(shown) * kDt, c.shows, kDt);
    EXPECT_EQ(d.phase, NerithDatePhase::Intro);
    EXPECT_TRUE(d.lineKey.empty());
    const int running = TicksUntil(d, [&] { return d.phase == NerithDatePhase::Running; });
    EXPECT_NEAR(static_cast<float>(shown + running) * kDt, c.runs, kDt);
    EXPECT_EQ(d.phaseTime, 0.0f);
    // The script starts in the tick the phase changes.
    EXPECT_EQ(d.wait, NerithDateWait::Line);
    EXPECT_EQ(d.lineKey, "l1");
  }
}

TEST_F(DateUpdateTest, TheEndingFadesStopsTheMusicAndFinishes) {
  struct Case {
    std::string script;
    const char* finished;
  };
  for (const Case& c : {Case{"ending good\n", "nerith date: finished (good)"},
                        Case{"say nerith l1\n", "nerith date: finished (no ending)"}}) {
    SCOPED_TRACE(c.finished);
    NerithDate& d = Running(c.script);
    d.backdropPicture = {7, 2.0f};
    if (d.wait == NerithDateWait::EndingTitle) {
      d.NextStep();  // the step after the ending is the end
    } else {
      d.BeginEnding();
    }
    ASSERT_EQ(d.phase, NerithDatePhase::Ending);
    d.musicId = 12;
    audio.calls.clear();
    Ticks(d, 51);  // 0.797 s
    EXPECT_TRUE(d.sceneShown);
    EXPECT_TRUE(audio.Starting("StopPlaying").empty());
    Ticks(d, 1);  // 0.8125 s
    EXPECT_FALSE(d.sceneShown);
    EXPECT_EQ(audio.Starting("StopPlaying"), std::vector<std::string>{"StopPlaying 12 0.00"});
    EXPECT_EQ(d.musicId, 0u);
    const int finished = TicksUntil(d, [&] { return d.phase == NerithDatePhase::Finished; });
    EXPECT_NEAR(static_cast<float>(52 + finished) * kDt, 1.6f, kDt);
    EXPECT_EQ(d.backdropPicture.image, 0u);
    EXPECT_FLOAT_EQ(d.backdropPicture.aspect, 16.0f / 9.0f);
    EXPECT_EQ(log.LinesStartingWith(c.finished).size(), 1u);
    Ticks(d, 3);  // finished: nothing more is logged
    EXPECT_EQ(log.LinesStartingWith(c.finished).size(), 1u);
  }
}

TEST_F(DateUpdateTest, TheIntroAndTheEndingReadNoInput) {
  InputState everything = Held(raw_button::kCircle);
  everything.raw_pressed = raw_button::kTriangle | raw_button::kSquare | raw_button::kCross;
  everything.auto_pressed = 1;
  NerithDate& d = Started("say nerith l1\n");
  Ticks(d, 150, everything);  // 2.3 s of intro with circle held
  EXPECT_EQ(d.phase, NerithDatePhase::Intro);
  EXPECT_EQ(d.leaveHold, 0.0f);
  EXPECT_FALSE(d.autoOn);
  EXPECT_FALSE(d.skip);
  EXPECT_FALSE(log.Contains("nerith date: auto")) << log.Text();
  while (d.phase == NerithDatePhase::Intro) d.Update(kDt, {});
  d.BeginEnding();
  Ticks(d, 90, everything);
  EXPECT_EQ(d.phase, NerithDatePhase::Ending);
  EXPECT_EQ(d.leaveHold, 0.0f);
  EXPECT_FALSE(log.Contains("nerith date: auto")) << log.Text();
  EXPECT_FALSE(log.Contains("nerith date: left")) << log.Text();
}

// A pack holding only "bg_cafe.png" = `picture`, with one byte of the stored
// copy changed when `damaged`: every read of that copy then fails its check
// and logs it, which is how the test counts reads.
DataPack BackdropPack(const std::vector<std::uint8_t>& picture, bool damaged) {
  DataPackWriter writer;
  std::string error;
  EXPECT_TRUE(writer.Add("bg_cafe.png", picture, &error)) << error;
  std::vector<std::uint8_t> image = writer.Build();
  if (damaged) {
    const auto at = std::search(image.begin(), image.end(), picture.begin(), picture.end());
    EXPECT_NE(at, image.end());
    if (at != image.end()) *at ^= 0xff;
  }
  return DataPack::Open(ArchiveSource::FromMemory(std::move(image), "backdrop.hvdp"), nullptr);
}

int DamagedReads(const test::LogCapture& log) {
  int n = 0;
  for (const std::string& line : log.Lines()) n += line.find("backdrop.hvdp failed its check") != std::string::npos;
  return n;
}

// The backdrop is read from the pack once per name: while the UI has no id
// for it (its decode is in flight, or it cannot decode it) only the UI is
// asked again each tick, and an entry that cannot be read is not read again.
TEST_F(DateUpdateTest, TheBackdropIsReadFromThePackOncePerName) {
  std::vector<std::uint8_t> picture(64 * 1024);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  const DataPack good = BackdropPack(picture, false);
  const DataPack damaged = BackdropPack(picture, true);
  {
    NerithDate& d = Started("say nerith l1\n");
    d.SetDataPack(&good);
    std::vector<std::string> asked;
    std::uint32_t ready = 0;  // the id the UI gives once its decode is done
    d.SetPackImages([&](std::string_view label) -> std::uint32_t {
      asked.emplace_back(label);
      return ready;
    });
    Ticks(d, 1);
    ASSERT_EQ(asked, std::vector<std::string>{"pack:bg_cafe.png"});
    // From here a read of the entry would log; the UI is still asked.
    d.SetDataPack(&damaged);
    Ticks(d, 20);
    EXPECT_EQ(DamagedReads(log), 0) << log.Text();
    EXPECT_EQ(asked, std::vector<std::string>(21, "pack:bg_cafe.png"));
    EXPECT_EQ(d.backdropPicture.image, 0u);
    ready = 77;
    Ticks(d, 3);
    EXPECT_EQ(d.backdropPicture.image, 77u);
    EXPECT_TRUE(log.Contains("nerith date: picture bg_cafe.png")) << "logged once it has an id";
    EXPECT_EQ(asked.size(), 22u) << "a backdrop with an id is not asked for again";
  }
  {
    NerithDate& d = Started("say nerith l1\n");
    d.SetDataPack(&damaged);
    const int before = DamagedReads(log);
    Ticks(d, 20);
    EXPECT_EQ(DamagedReads(log) - before, 1) << log.Text();
    EXPECT_EQ(d.backdropPicture.image, 0u);
  }
  date.reset();  // before the packs it reads go
}

// A picture the UI is still decoding (or has put off after running out of
// memory) has no id when first asked for: the tick asks again until it has
// one. Until then "fg_table" is still the table; "table" stands in only when
// there is no "fg_table".
TEST_F(DateUpdateTest, PicturesWithoutAnIdYetAreAskedForAgain) {
  const std::vector<std::uint8_t> png = test::WriteRgbaPng(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200));
  std::vector<std::string> asked;
  // Each picture: no id the first time, 50 + its number from then on.
  const auto images = [&asked](std::string_view label) -> std::uint32_t {
    const bool first = std::find(asked.begin(), asked.end(), label) == asked.end();
    asked.emplace_back(label);
    if (first) return 0;
    const std::vector<std::string> labels = {"pack:fg_table.png", "pack:logo.png", "pack:polaroid.png",
                                             "pack:bg_cafe_glitch.png"};
    return 50 + static_cast<std::uint32_t>(std::find(labels.begin(), labels.end(), label) - labels.begin());
  };
  NerithDate& d = Started("say nerith l1\n", false,
                          {{"fg_table.png", png}, {"table.png", png}, {"logo.png", png}, {"polaroid.png", png},
                           {"bg_cafe_glitch.png", png}},
                          images);
  EXPECT_EQ(d.tablePicture.entry, "fg_table.png");
  EXPECT_EQ(d.tablePicture.image, 0u);
  Ticks(d, 1);
  EXPECT_EQ(d.tablePicture.image, 50u);
  EXPECT_EQ(d.logoPicture.image, 51u);
  EXPECT_EQ(d.polaroidFrame.image, 52u);
  d.ApplyCue({DateCommandKind::Effect, "flicker_on"});
  EXPECT_EQ(d.glitchBackdrop.image, 0u);
  Ticks(d, 1);
  EXPECT_EQ(d.glitchBackdrop.image, 53u);
  const std::size_t count = asked.size();
  Ticks(d, 3);
  EXPECT_EQ(asked.size(), count) << "a picture with an id is not asked for again";
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "pack:table.png"), 0);
}

// --- easing and timed effects --------------------------------------------------------------

TEST_F(DateUpdateTest, OneTickEasesEachValueAtItsRate) {
  const float dt = 0.1f;
  NerithDate d(nullptr, nullptr, nullptr, nullptr);
  d.nextBlink = 1e9f;
  for (float& t : d.poseTarget) t = 1.0f;
  d.pose = {0, 0, 0, 0, 0, 0, 0, 0};
  d.poseTarget[7] = 2.0f;
  d.tint = glm::vec3(0.0f);
  d.tintTarget = glm::vec3(1.0f);
  d.lights[2] = glm::vec3(0.0f);
  d.lightsTarget[2] = glm::vec3(1.0f);
  d.lightLevelTarget = 1.0f;
  d.cameraPointTarget = glm::vec3(1.0f, 0.0f, 0.0f);
  d.cameraFovTarget = 1.0f;
  d.Update(dt, {});
  const auto eased = [dt](float rate) { return 1.0f - std::exp(-rate * dt); };
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(d.pose[i], eased(4.0f)) << i;
  for (int i = 4; i < 7; ++i) EXPECT_FLOAT_EQ(d.pose[i], eased(6.0f)) << i;
  EXPECT_FLOAT_EQ(d.pose[7], 2.0f * eased(1.5f));
  EXPECT_FLOAT_EQ(d.tint.g, eased(2.0f));
  EXPECT_FLOAT_EQ(d.lights[2].b, eased(2.2f));
  EXPECT_FLOAT_EQ(d.lightLevel, eased(2.2f));
  EXPECT_FLOAT_EQ(d.cameraPoint.x, eased(2.5f));
  EXPECT_FLOAT_EQ(d.cameraFov, eased(2.5f));
  // The camera's own rate, as a preset sets it.
  d.cameraRate = 14.0f;
  d.cameraPoint = glm::vec3(0.0f);
  d.Update(dt, {});
  EXPECT_FLOAT_EQ(d.cameraPoint.x, eased(14.0f));
}

TEST_F(DateUpdateTest, BlinksComeFromTheDatesGeneratorAndAreRarerWhileStaring) {
  for (const char* expression : {"neutral", "stare", "creepy"}) {
    SCOPED_TRACE(expression);
    const bool staring = std::string(expression) != "neutral";
    const float low = staring ? 8.0f : 2.5f, high = staring ? 12.0f : 5.5f;
    NerithDate d(nullptr, nullptr, nullptr, nullptr);
    d.backdropPicture.image = 1;  // no backdrop to ask for
    d.expression = expression;
    std::mt19937 reference(72282u);
    float expectedNext = 0.0f;
    int blinks = 0;
    for (int i = 0; i < 64 * 60; ++i) {
      d.Update(kDt, {});
      if (d.blinkTimer == 0.15f) {
        ++blinks;
        EXPECT_GE(d.totalTime, expectedNext);
        EXPECT_LE(d.totalTime - kDt, expectedNext);  // in the first tick it was due
        expectedNext = d.totalTime + std::generate_canonical<float, 24>(reference) * (high - low) + low;
        EXPECT_FLOAT_EQ(d.nextBlink, expectedNext);
        EXPECT_GE(d.nextBlink - d.totalTime, low);
        EXPECT_LT(d.nextBlink - d.totalTime, high);
      }
    }
    EXPECT_GT(blinks, staring ? 4 : 10);
    // Each blink lasts 0.15 s.
    d.nextBlink = d.totalTime;
    d.Update(kDt, {});
    const int ticks = TicksUntil(d, [&] { return d.blinkTimer == 0.0f; });
    EXPECT_NEAR(static_cast<float>(ticks) * kDt, 0.15f, kDt);
  }
}

// A date left open for days on one line keeps its clock's steps, and the
// blinks, twitches and flickers it waits for keep coming due.
TEST_F(DateUpdateTest, TheClockAndItsDeadlinesKeepGoingAfterDaysOpen) {
  for (const double start : {524288.0, 8388608.0}) {
    SCOPED_TRACE(start);
    NerithDate d(nullptr, nullptr, nullptr, nullptr);
    d.backdropPicture.image = 1;
    d.phase = NerithDatePhase::Running;
    d.totalTime = start;
    d.nextBlink = start + 3.0;
    d.twitchMode = 2;
    d.nextTwitch = start + 1.0;
    d.flicker = true;
    d.nextFlicker = start + 0.5;
    bool blinked = false, twitched = false, flickered = false;
    for (int i = 0; i < 64 * 6; ++i) {
      d.Update(kDt, {});
      blinked = blinked || d.blinkTimer > 0.0f;
      twitched = twitched || d.twitchLength > 0.0f;
      flickered = flickered || d.flickerEnd > d.totalTime;
    }
    EXPECT_EQ(d.totalTime, start + 6.0);
    EXPECT_TRUE(blinked);
    EXPECT_TRUE(twitched);
    EXPECT_TRUE(flickered);
    EXPECT_GT(d.nextBlink, start + 3.0);
  }
}

TEST_F(DateUpdateTest, TwitchesRunOnTheirOwnOnlyWhileRunning) {
  struct Case {
    std::int32_t mode;
    float length, strength, low, span;
  };
  for (const Case& c : {Case{2, 0.5f, 0.9f, 4.0f, 5.0f}, Case{1, 0.35f, 0.55f, 30.0f, 30.0f}}) {
    SCOPED_TRACE(c.mode);
    NerithDate d(nullptr, nullptr, nullptr, nullptr);
    d.backdropPicture.image = 1;
    d.nextBlink = 1e9f;  // no blink draws
    d.twitchMode = c.mode;
    Ticks(d, 64);  // intro: no twitch
    EXPECT_EQ(d.twitchTimer, 0.0f);
    EXPECT_EQ(d.nextTwitch, 0.0f);
    d.phase = NerithDatePhase::Running;
    std::mt19937 reference(72282u);
    for (int twitch = 0; twitch < 3; ++twitch) {
      const int ticks = TicksUntil(d, [&] { return d.twitchLength > 0.0f; }, {}, 64 * 70);
      ASSERT_GT(ticks, 0);
      const float due = d.totalTime;
      const float u = std::generate_canonical<float, 24>(reference);
      EXPECT_FLOAT_EQ(d.nextTwitch, due + u * c.span + c.low);
      EXPECT_FLOAT_EQ(d.twitchLength, c.length);
      EXPECT_FLOAT_EQ(d.twitchStrength, c.strength);
      EXPECT_FLOAT_EQ(d.twitchTimer, c.length - kDt);  // counted down in the same tick
      d.twitchLength = 0.0f;
    }
  }
}

TEST_F(DateUpdateTest, FlickerEndsByTheParityOfARawDraw) {
  NerithDate d(nullptr, nullptr, nullptr, nullptr);
  d.backdropPicture.image = 1;
  d.nextBlink = 1e9f;
  d.flicker = true;
  std::mt19937 reference(72282u);
  int odd = 0, even = 0;
  double lastNext = -1.0;
  for (int i = 0; i < 64 * 120; ++i) {
    d.Update(kDt, {});
    if (d.nextFlicker == lastNext) continue;
    lastNext = d.nextFlicker;
    const float u = std::generate_canonical<float, 24>(reference);
    const std::uint32_t raw = reference();
    EXPECT_FLOAT_EQ(d.nextFlicker, d.totalTime + u * 3.0f + 2.0f);
    EXPECT_FLOAT_EQ(d.flickerEnd, d.totalTime + ((raw & 1u) != 0 ? 0.034f : 0.017f));
    ((raw & 1u) != 0 ? odd : even) += 1;
  }
  EXPECT_GT(odd, 3);
  EXPECT_GT(even, 3);
}

// --- lines, auto and skip -------------------------------------------------------------------

TEST_F(DateUpdateTest, ALineTypesAtItsRateAndMovesOnByAutoOrSkip) {
  struct Case {
    const char* name;
    bool autoOn, skip;
    float typedAt;  // seconds from the line's start
    float movesOnAt;
    const char* trace;
  };
  for (const Case& c : {Case{"auto", true, false, 2.0f, 2.0f + 84 * 0.035f + 1.1f, "nerith date trace: l84 by auto"},
                        Case{"skip", false, true, 84.0f / 600.0f, 84.0f / 600.0f + 0.05f,
                             "nerith date trace: l84 by skip"},
                        Case{"neither", false, false, 2.0f, -1.0f, ""}}) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Started("say nerith l84\nsay nerith l2\n");
    d.autoOn = c.autoOn;
    d.skip = c.skip;
    while (d.phase == NerithDatePhase::Intro) d.Update(kDt, {});
    ASSERT_EQ(d.lineKey, "l84");
    // The line began in the tick that ended the intro: that tick counts.
    const int typed = TicksUntil(d, [&] { return d.typed >= 84.0f; }) + 1;
    EXPECT_NEAR(static_cast<float>(typed) * kDt, c.typedAt, kDt);
    EXPECT_EQ(d.lineKey, "l84");
    const int moved = TicksUntil(d, [&] { return d.lineKey != "l84"; }, {}, 64 * 10);
    if (c.movesOnAt < 0.0f) {
      EXPECT_EQ(moved, -1);  // without auto or skip it waits for the player
      EXPECT_FLOAT_EQ(d.typed, 84.0f);
      continue;
    }
    EXPECT_NEAR(static_cast<float>(typed + moved) * kDt, c.movesOnAt, kDt);
    EXPECT_EQ(d.lineKey, "l2");
    EXPECT_EQ(log.LinesStartingWith(c.trace).size(), 1u) << log.Text();
  }
}

TEST_F(DateUpdateTest, CrossShowsTheLineWholeThenMovesOn) {
  struct Case {
    const char* name;
    InputState input;
    const char* by;
  };
  for (const Case& c : {Case{"cross", Pressed(raw_button::kCross), "cross"}, Case{"click", Click(5, 5), "click"}}) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Running("say nerith l84\nsay nerith l2\n");
    Ticks(d, 10);
    EXPECT_LT(d.typed, 84.0f);
    d.Update(kDt, c.input);
    EXPECT_FLOAT_EQ(d.typed, 84.0f);
    EXPECT_EQ(d.lineKey, "l84");
    d.Update(kDt, c.input);
    EXPECT_EQ(d.lineKey, "l2");
    EXPECT_EQ(log.LinesStartingWith(fmt::format("nerith date trace: l84 by {}", c.by)).size(), 2u);
  }
  // Without the trace switch, no trace lines.
  NerithDate& d = Running("say nerith l84\nsay nerith l2\n");
  d.trace = false;
  const std::size_t before = log.LinesStartingWith("nerith date trace:").size();
  d.Update(kDt, Pressed(raw_button::kCross));
  d.SetSkip(true);
  EXPECT_EQ(log.LinesStartingWith("nerith date trace:").size(), before);
}

TEST_F(DateUpdateTest, AutoAndSkipToggleEachOtherOffAndAClickIsUsedUp) {
  struct Case {
    const char* name;
    InputState input;
    bool autoToggle;  // else skip
  };
  // The auto button at 100..200 x 600..640, skip at 210..310 x 600..640.
  const std::vector<Case> cases = {
      {"triangle", Pressed(raw_button::kTriangle), true},
      {"auto key", [] { InputState in; in.auto_pressed = 1; return in; }(), true},
      {"auto click, top left edge", Click(100, 600), true},
      {"auto click, bottom right edge", Click(200, 640), true},
      {"square", Pressed(raw_button::kSquare), false},
      {"skip key", [] { InputState in; in.skip_pressed = 1; return in; }(), false},
      {"skip click", Click(310, 620), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Running("say nerith l1\nsay nerith l2\n");
    Layout(d);
    d.autoRect = {100, 600, 200, 640};
    d.skipRect = {210, 600, 310, 640};
    // The other one is on: the toggle turns it off.
    d.autoOn = !c.autoToggle;
    d.skip = c.autoToggle;
    d.Update(kDt, c.input);
    EXPECT_EQ(d.autoOn, c.autoToggle);
    EXPECT_EQ(d.skip, !c.autoToggle);
    EXPECT_TRUE(log.Contains(c.autoToggle ? "nerith date: auto on" : "nerith date: skip on")) << log.Text();
    // A used-up click neither shows the line whole nor moves it on (with
    // skip the line types out in this tick, and waits 0.05 s).
    EXPECT_EQ(d.lineKey, "l1");
    if (c.autoToggle) {
      EXPECT_LT(d.typed, 5.0f);
    }
    d.Update(kDt, c.input);
    EXPECT_FALSE(c.autoToggle ? d.autoOn : d.skip);
    EXPECT_TRUE(log.Contains(c.autoToggle ? "nerith date: auto off" : "nerith date: skip off")) << log.Text();
  }
  // A click outside both buttons goes on; without a known layout a click is
  // no button click either.
  NerithDate& d = Running("say nerith l1\nsay nerith l2\n");
  d.autoRect = {100, 600, 200, 640};
  Ticks(d, 64);
  d.Update(kDt, Click(150, 620));
  EXPECT_FALSE(d.autoOn);
  EXPECT_EQ(d.lineKey, "l2");
  Layout(d);
  Ticks(d, 64);
  d.Update(kDt, Click(201, 620));
  EXPECT_FALSE(d.autoOn);
  EXPECT_EQ(d.wait, NerithDateWait::None);  // the script's end
}

// --- menus ---------------------------------------------------------------------------------------

constexpr char kMenu[] = "choice c1\noption a 1\noption b 2\noption c 3\nend\nsay nerith l1\n";

TEST_F(DateUpdateTest, TheMenuCursorWrapsAndTheStickMovesOncePerPush) {
  NerithDate& d = Running(kMenu);
  ASSERT_EQ(d.wait, NerithDateWait::Choice);
  d.skip = true;
  d.Update(kDt, Pressed(raw_button::kUp));
  EXPECT_EQ(d.cursor, 2);  // up on the first is the third
  EXPECT_FALSE(d.skip);    // a menu turns skip off
  d.Update(kDt, Pressed(raw_button::kDown));
  EXPECT_EQ(d.cursor, 0);
  d.Update(kDt, Pressed(raw_button::kUp | raw_button::kDown));
  EXPECT_EQ(d.cursor, 0);  // both in one tick
  // The stick held up: one move until it comes back within 0.6.
  Ticks(d, 30, Stick(0.0f, 0.9f));
  EXPECT_EQ(d.cursor, 2);
  Ticks(d, 5, Stick(0.0f, 0.6f));
  EXPECT_EQ(d.cursor, 2);
  Ticks(d, 5, Stick(0.3f, 0.61f));
  EXPECT_EQ(d.cursor, 1);
  Ticks(d, 1, Stick(0.0f, 0.0f));
  Ticks(d, 3, Stick(0.0f, -0.8f));
  EXPECT_EQ(d.cursor, 2);
  d.Update(kDt, Pressed(raw_button::kCross));
  EXPECT_EQ(d.runner->affection, 3);
  EXPECT_EQ(d.lineKey, "l1");
}

TEST_F(DateUpdateTest, ThePointerHoversMovesTheCursorAndClicksTheHoveredOption) {
  NerithDate& d = Running(kMenu);
  Layout(d);
  d.uiOrigin = {10.0f, 20.0f};
  d.uiScale = 2.0f;
  // Options 1 and 2 overlap at y 140..150: the later one is hovered.
  d.choiceRects = {{100, 100, 300, 150}, {100, 140, 300, 190}, {100, 200, 300, 250}};
  const auto at = [](float x, float y) { return PointAt(10.0f + 2.0f * x, 20.0f + 2.0f * y); };
  d.Update(kDt, at(200, 145));
  EXPECT_EQ(d.cursor, 1);
  EXPECT_EQ(d.pointer, glm::vec2(200, 145));
  // The pointer still: the pad moves the cursor and the pointer does not pull it back.
  d.Update(kDt, [&] { InputState in = at(200, 145); in.raw_pressed = raw_button::kDown; return in; }());
  EXPECT_EQ(d.cursor, 2);
  d.Update(kDt, at(200.3f, 145));  // moved less than half a unit
  EXPECT_EQ(d.cursor, 2);
  d.Update(kDt, at(200, 100));  // the top edge of option 0
  EXPECT_EQ(d.cursor, 0);
  // A click takes the hovered option, not the cursor's; a click on no
  // option takes nothing.
  d.Update(kDt, [] { InputState in = Click(0, 0); return in; }());
  EXPECT_EQ(d.wait, NerithDateWait::Choice);
  d.Update(kDt, at(200, 220));
  d.Update(kDt, Pressed(raw_button::kUp));
  EXPECT_EQ(d.cursor, 1);
  InputState click = at(200, 220);
  click.left_click = 1;
  click.raw_pressed = raw_button::kCross;
  d.Update(kDt, click);
  EXPECT_EQ(d.runner->affection, 3);
  EXPECT_EQ(d.wait, NerithDateWait::Line);
  // Cross takes the cursor's option even with the pointer over another.
  NerithDate& e = Running(kMenu);
  Layout(e);
  e.choiceRects = {{100, 100, 300, 150}, {100, 140, 300, 190}, {100, 200, 300, 250}};
  e.Update(kDt, PointAt(200, 220));
  EXPECT_EQ(e.cursor, 2);
  e.Update(kDt, Pressed(raw_button::kDown));
  InputState cross = Pressed(raw_button::kCross);
  cross.pointer_set = 1;
  cross.pointer = {200, 220};
  e.Update(kDt, cross);
  EXPECT_EQ(e.runner->affection, 1);
}

// --- titles --------------------------------------------------------------------------------------

TEST_F(DateUpdateTest, ASceneTitleTakesInputOrSkipOnlyAfterItsFirstPart) {
  struct Case {
    const char* name;
    std::function<void(NerithDate&)> setUp;
    InputState input;
    float movesOnAt;
  };
  const std::vector<Case> cases = {
      {"no input", [](NerithDate&) {}, {}, 2.4f},
      {"cross", [](NerithDate&) {}, Pressed(raw_button::kCross), 0.6f},
      {"click", [](NerithDate&) {}, Click(1, 1), 0.6f},
      {"skip", [](NerithDate& d) { d.skip = true; }, {}, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Running("scene one title_1\nsay nerith l1\n");
    ASSERT_EQ(d.wait, NerithDateWait::SceneTitle);
    c.setUp(d);
    const int ticks = TicksUntil(d, [&] { return d.wait != NerithDateWait::SceneTitle; }, c.input) + 1;
    EXPECT_NEAR(static_cast<float>(ticks) * kDt, c.movesOnAt, kDt);
    EXPECT_GE(static_cast<float>(ticks) * kDt, c.movesOnAt - 1e-4f);  // never before
    EXPECT_EQ(d.lineKey, "l1");
  }
}

TEST_F(DateUpdateTest, TheEndingTitleWaitsForReleasedMusicUnlessSkippedOrPressed) {
  struct Case {
    const char* name;
    bool musicRunsOut;
    std::function<void(NerithDate&)> setUp;
    InputState input;
    float endsAt;  // -1: still up after 10 s
  };
  const std::vector<Case> cases = {
      {"no music", false, [](NerithDate&) {}, {}, 4.5f},
      {"music running out", true, [](NerithDate&) {}, {}, -1.0f},
      {"skip", true, [](NerithDate& d) { d.skip = true; }, {}, 4.5f},
      {"cross", true, [](NerithDate&) {}, Pressed(raw_button::kCross), 1.5f},
      {"click", true, [](NerithDate&) {}, Click(2, 2), 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Running("ending good\n");
    ASSERT_EQ(d.wait, NerithDateWait::EndingTitle);
    if (c.musicRunsOut) {
      d.musicId = 33;
      d.musicState = std::make_shared<NerithMusicState>();
      d.musicName = d.wantedMusic = "date";  // the mood driver leaves it playing
    }
    c.setUp(d);
    // The title came up in the tick that ended the intro: that tick counts.
    const int ticks = TicksUntil(d, [&] { return d.phase != NerithDatePhase::Running; }, c.input, 64 * 10) + 1;
    if (c.endsAt < 0.0f) {
      EXPECT_EQ(ticks, 0);
      EXPECT_EQ(d.wait, NerithDateWait::EndingTitle);
      // The music ends: so does the title.
      audio.stopped.insert(33);
      d.Update(kDt, {});
      EXPECT_EQ(d.phase, NerithDatePhase::Ending);
      continue;
    }
    EXPECT_NEAR(static_cast<float>(ticks) * kDt, c.endsAt, kDt);
    EXPECT_EQ(d.phase, NerithDatePhase::Ending);
    EXPECT_EQ(d.endingName, "good");
  }
}

// --- leaving and the block -----------------------------------------------------------------------

TEST_F(DateUpdateTest, HoldingCircleForTwoSecondsLeaves) {
  for (const char* script : {"say nerith l1\n", kMenu}) {
    SCOPED_TRACE(script);
    NerithDate& d = Running(script);
    Ticks(d, 100, Held(raw_button::kCircle));
    d.Update(kDt, {});  // let go: the hold starts again
    const int ticks = TicksUntil(d, [&] { return d.phase == NerithDatePhase::Ending; }, Held(raw_button::kCircle));
    EXPECT_NEAR(static_cast<float>(ticks) * kDt, 2.0f, kDt);
    EXPECT_EQ(d.leaveHold, 0.0f);
    EXPECT_TRUE(d.endingName.empty());
  }
  EXPECT_EQ(log.LinesStartingWith("nerith date: left from the menu (no ending)").size(), 2u);
}

TEST_F(DateUpdateTest, ABlockHoldsLinesAndMenusButNotTheTogglesThenEntersThePendingStep) {
  NerithDate& d = Running("say nerith l1\nchoice c1\noption a 1\noption b 2\nend\nsay nerith l2\n");
  Ticks(d, 64);
  d.blockTime = 3.0f;
  d.killDemoTimer = 0.0f;
  d.killDemoId = 44;
  d.Update(kDt, Pressed(raw_button::kCross));  // the line waits with the block
  EXPECT_EQ(d.wait, NerithDateWait::Line);
  EXPECT_EQ(d.lineKey, "l1");
  d.NextStep();  // as an effect's step would: the choice is held
  ASSERT_EQ(d.wait, NerithDateWait::Blocked);
  EXPECT_EQ(d.pendingStep, static_cast<std::int32_t>(DateStep::Choice));
  d.Update(kDt, Pressed(raw_button::kTriangle));
  EXPECT_TRUE(d.autoOn);
  d.Update(kDt, Pressed(raw_button::kSquare));
  EXPECT_TRUE(d.skip);
  EXPECT_FALSE(d.autoOn);
  Ticks(d, 10, Pressed(raw_button::kCross | raw_button::kDown));
  EXPECT_EQ(d.wait, NerithDateWait::Blocked);
  EXPECT_EQ(d.cursor, 0);
  // The scare sound fades once 2.4 s have passed.
  const int faded = TicksUntil(d, [&] { return !audio.Starting("StopPlaying").empty(); });
  EXPECT_NEAR(d.killDemoTimer, 2.4f, kDt);
  EXPECT_GT(faded, 0);
  EXPECT_EQ(audio.Starting("StopPlaying"), std::vector<std::string>{"StopPlaying 44 0.60"});
  EXPECT_EQ(d.killDemoId, 0u);
  // The block runs out after 3 s: the menu opens.
  TicksUntil(d, [&] { return d.wait != NerithDateWait::Blocked; });
  EXPECT_EQ(d.wait, NerithDateWait::Choice);
  EXPECT_EQ(d.pendingStep, -1);
  EXPECT_EQ(d.killDemoTimer, -1.0f);
  EXPECT_EQ(d.blockTime, 0.0f);
  EXPECT_TRUE(log.Contains("nerith date: choice c1 up: a b")) << log.Text();
}

}  // namespace
}  // namespace hv::game
