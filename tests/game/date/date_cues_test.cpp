// The script's stage directions on a date with no ghost model: backdrops,
// the wanted music, the expression, light and camera tables, the effects,
// the scare with its stream sound, and the hold the blocking effects put on
// the script, against a recording game audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "date_sound_audio.h"
#include "game/date/nerith_date.h"
#include "png_fixture.h"
#include "support/anim/file_writers.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/archive_writers.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// Builds a NerithDate over an in-memory file system, a small image pack and a recording audio
// object, hands it cues through ApplyCue, and reads back the date's fields, the audio calls and
// the log. Cue tests run no tick, so a value that is eased over time shows up in its target while
// the current value stays put. The two tests at the end instead parse a script, attach a runner
// and drive Advance and Update, because the hold on the script exists only between steps. Log
// lines pile up over a whole test, so a test that checks several cases marks the count before each
// cue and compares what came after.
constexpr char kKillDemo[] = "/Assets/qorv/demo/demo_stream/gc_p07_030.fsm";

// A sound stream file of `media` whose first chunk claims `total` bytes.
std::vector<std::uint8_t> StreamFile(const std::vector<std::uint8_t>& media, std::uint32_t total) {
  test::anim::DemoStreamWriter w;
  // No further sound chunk follows before the end mark, so `total` decides whether the sound is
  // whole: 300 bytes of media under a total of 300 are complete, under a total of 400 they stay
  // 100 short.
  w.SoundFirst(0.0, total, media);
  w.End(1.0);
  return w.Take();
}

// GoogleTest builds a new fixture for each test, so the log, the recorded calls and the asked
// images start empty. A test that needs several untouched dates calls Make again, while the log
// and the audio recorder carry on.
class DateCuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vfs.SetOverrides(overrides);
    DataPackWriter writer;
    std::string error;
    // Four pixels by two at four bytes each, 32 bytes of the same value. The size matters more
    // than the content: 4 / 2 is the aspect of 2 that the flicker test expects.
    const std::vector<std::uint8_t> png = test::WriteRgbaPng(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 90));
    ASSERT_TRUE(writer.Add("bg_cafe_glitch.png", png, &error)) << error;
    pack = DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "date.hvdp"), nullptr);
    date = Make(&audio);
  }
  // The date receives the addresses of the fixture's vfs and pack, so both must outlive it and the
  // pack must be opened before a cue reads from it. Passing null for `with` gives a date without
  // game audio, which several tests use to see that the rest of an effect still happens.
  std::unique_ptr<NerithDate> Make(GameAudio* with) {
    auto d = std::make_unique<NerithDate>(&vfs, nullptr, nullptr, with);
    d->SetDataPack(&pack);
    // Stands in for the texture upload: it notes the name asked for and answers with the fixed
    // handle 70. An image of 70 in the date therefore proves that the picture came through this
    // callback.
    d->SetPackImages([this](std::string_view path) -> std::uint32_t {
      askedImages.emplace_back(path);
      return 70;
    });
    return d;
  }
  // Goes straight to ApplyCue without a runner, so the result can be read on the next line.
  void Cue(DateCommandKind kind, std::string name) { date->ApplyCue({kind, std::move(name)}); }
  void Effect(std::string name) { Cue(DateCommandKind::Effect, std::move(name)); }
  // The lines of `level` logged after the first `mark` of them.
  std::vector<std::string> After(const std::string& level, std::size_t mark) const {
    // The mark is held to the number of lines, since an iterator past the end would be undefined;
    // a mark of 5 with 3 lines logged gives an empty result.
    const std::vector<std::string> lines = log.Lines(level);
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())), lines.end()};
  }

  test::LogCapture log;
  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  DataPack pack;
  test::DateSoundAudio audio;
  std::vector<std::string> askedImages;
  // Declared last and so destroyed first, while the vfs, the pack and the audio it points to are
  // still alive.
  std::unique_ptr<NerithDate> date;
};

TEST_F(DateCuesTest, ExpressionsSetTheEightPoseTargetsAndTheTint) {
  struct Row {
    const char* name;
    std::array<float, 8> pose;
    glm::vec3 tint;
  };
  // Three names are second names for a face: smile has happy's numbers, blush has shy's and stare
  // has creepy's. A change to one of a pair must be made to both, or the rows here part. Tilt and
  // lean move the pose but keep the white tint.
  const std::vector<Row> rows = {
      {"neutral", {1, 0, 0, 0, 0.1f, 0, 0.1f, 1}, {1, 1, 1}},
      {"happy", {3, -3, 4, 0, 1, 0.35f, 0.3f, 1}, {1.06f, 1, 0.92f}},
      {"shy", {5, 9, -7, 8, 0.55f, 0, 0.5f, 1.05f}, {1.08f, 0.84f, 0.9f}},
      {"sad", {1, 12, 4, -4, -0.8f, 0.1f, 0.45f, 1}, {0.84f, 0.88f, 1.05f}},
      {"angry", {-3, 6, 0, 0, -1, 0.2f, 0.4f, 1.08f}, {1.12f, 0.68f, 0.62f}},
      {"creepy", {8, -2, 7, 0, 0.65f, 0, -0.6f, 1.12f}, {0.85f, 0.85f, 0.95f}},
      {"smile", {3, -3, 4, 0, 1, 0.35f, 0.3f, 1}, {1.06f, 1, 0.92f}},
      {"blush", {5, 9, -7, 8, 0.55f, 0, 0.5f, 1.05f}, {1.08f, 0.84f, 0.9f}},
      {"stare", {8, -2, 7, 0, 0.65f, 0, -0.6f, 1.12f}, {0.85f, 0.85f, 0.95f}},
      {"tilt", {1, 2, 16, 0, 0.2f, 0, 0.15f, 1}, {1, 1, 1}},
      {"lean", {11, -3, 3, 0, 0.4f, 0, 0.2f, 1.04f}, {1, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No row holds -50, so an entry that the cue failed to write would show. Without this, smile's
    // row could pass on numbers left over from an earlier face.
    date->poseTarget.fill(-50.0f);
    Cue(DateCommandKind::Expression, row.name);
    EXPECT_EQ(date->expression, row.name);
    EXPECT_EQ(date->poseTarget, row.pose);
    EXPECT_EQ(date->tintTarget, row.tint);
  }
  EXPECT_TRUE(log.Lines("warn").empty()) << log.Text();

  // "twitch" twitches and leaves the face; an unknown name keeps the face
  // but is the expression from now on.
  const std::array<float, 8> lean = date->poseTarget;
  Cue(DateCommandKind::Expression, "twitch");
  EXPECT_EQ(date->twitchTimer, 0.4f);
  EXPECT_EQ(date->twitchLength, 0.4f);
  EXPECT_EQ(date->twitchStrength, 0.6f);
  EXPECT_EQ(date->poseTarget, lean);
  EXPECT_TRUE(log.Lines("warn").empty());
  Cue(DateCommandKind::Expression, "Smile");  // names match exactly
  EXPECT_EQ(date->expression, "Smile");
  EXPECT_EQ(date->poseTarget, lean);
  // White is what lean left behind, so the unknown name has not touched the tint either.
  EXPECT_EQ(date->tintTarget, glm::vec3(1.0f));
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"nerith date: unknown expression Smile"});
}

TEST_F(DateCuesTest, LightPresetsSetTheFourColoursAndTheLevel) {
  using Colours = std::array<glm::vec3, 4>;
  struct Row {
    const char* name;
    Colours colours;
    float level;
  };
  const glm::vec3 w(1.0f);
  // The last row is a name the date does not know. It is not ignored: the four colours go to
  // white, the level to 0, the name is still recorded, and one warning is logged.
  const std::vector<Row> rows = {
      {"blush", {{{1, 0.62f, 0.7f}, {1, 0.5f, 0.75f}, {1, 0.55f, 0.5f}, {1, 0.9f, 0.94f}}}, 0},
      {"angry", {{{1, 0.28f, 0.22f}, {0.5f, 0.15f, 0.2f}, {1, 0.15f, 0.1f}, {1, 0.55f, 0.5f}}}, 0.15f},
      {"warm", {{{1, 0.74f, 0.52f}, {1, 0.72f, 0.7f}, {1, 0.6f, 0.3f}, {1, 1, 1}}}, 0},
      {"glitch", {{{0.6f, 0.9f, 1}, {1, 0.3f, 0.9f}, {0.3f, 1, 0.8f}, {0.8f, 0.85f, 1}}}, 0.25f},
      {"dark", {{{0.25f, 0.06f, 0.06f}, {0.05f, 0.02f, 0.04f}, {0.7f, 0.08f, 0.05f}, {0.5f, 0.3f, 0.3f}}}, 0.8f},
      {"dusk", {{{0.85f, 0.55f, 0.48f}, {0.6f, 0.45f, 0.95f}, {0.95f, 0.45f, 0.3f}, {0.8f, 0.72f, 0.88f}}}, 0.1f},
      {"candle", {{w, w, w, w}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A negative colour and level occur in no row, so each row has to write all four colours and
    // the level itself.
    date->lightsTarget.fill(glm::vec3(-1.0f));
    date->lightLevelTarget = -1.0f;
    // Taken anew for each row, because the same date goes through the whole table. With no tick in
    // between, the current colours must not move at all.
    const Colours before = date->lights;
    Cue(DateCommandKind::Light, row.name);
    EXPECT_EQ(date->lightName, row.name);
    EXPECT_EQ(date->lightsTarget, row.colours);
    EXPECT_EQ(date->lightLevelTarget, row.level);
    EXPECT_EQ(date->lights, before);  // the tick eases toward it
  }
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"nerith date: unknown light candle"});
}

TEST_F(DateCuesTest, CameraPresetsSetTheTargetAndTheRate) {
  struct Row {
    const char* name;
    glm::vec3 point;
    float fov, rate;
  };
  // Rush is the one preset with a rate of its own, 14 against 2.5 for the others, and it has the
  // narrowest view, 5 against 11 for face.
  const std::vector<Row> rows = {
      {"close", {0, 0.43f, 0}, 20, 2.5f}, {"rush", {0, 0.59f, 0}, 5, 14},   {"normal", {0, 0.27f, 0}, 30, 2.5f},
      {"far", {0, 0.27f, 0}, 32, 2.5f},   {"face", {0, 0.57f, 0}, 11, 2.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cue(DateCommandKind::Camera, row.name);
    EXPECT_EQ(date->cameraPointTarget, row.point);
    EXPECT_EQ(date->cameraFovTarget, row.fov);
    EXPECT_EQ(date->cameraRate, row.rate);
  }
  // An unknown camera keeps the target; the rate is the ordinary one again.
  Cue(DateCommandKind::Camera, "rush");
  // Going through rush first makes the two halves visible: the rate drops from 14 back to 2.5,
  // while the point at 0.59 and the view of 5 stay.
  Cue(DateCommandKind::Camera, "drone");
  EXPECT_EQ(date->cameraPointTarget, glm::vec3(0, 0.59f, 0));
  EXPECT_EQ(date->cameraFovTarget, 5.0f);
  EXPECT_EQ(date->cameraRate, 2.5f);
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"nerith date: unknown camera drone"});
}

TEST_F(DateCuesTest, ANewBackdropResetsThePictureOnceAndMusicStopEmptiesTheWantedName) {
  // Plays the part of a loaded picture. Cueing the backdrop that already stands must leave the
  // handle 9 alone, otherwise the picture would be dropped and loaded again for nothing.
  date->backdropPicture = {9, 2.0f};
  Cue(DateCommandKind::Backdrop, "cafe");  // the backdrop it starts with
  EXPECT_EQ(date->backdropPicture.image, 9u);
  Cue(DateCommandKind::Backdrop, "rain");
  EXPECT_EQ(date->backdrop, "rain");
  // A new name clears the handle and puts the aspect back to 16:9, so the old picture is not shown
  // under the new name; the tick then loads the new one.
  EXPECT_EQ(date->backdropPicture.image, 0u);
  EXPECT_FLOAT_EQ(date->backdropPicture.aspect, 16.0f / 9.0f);
  date->backdropPicture = {11, 1.0f};  // as the tick loads it
  Cue(DateCommandKind::Backdrop, "rain");
  EXPECT_EQ(date->backdropPicture.image, 11u);
  // Three backdrop cues, one line: repeating a name is silent as well as without effect.
  EXPECT_EQ(log.LinesStartingWith("nerith date: backdrop"), std::vector<std::string>{"nerith date: backdrop rain"});

  Cue(DateCommandKind::Music, "slow");
  EXPECT_EQ(date->wantedMusic, "slow");
  // "stop" is a command and not a track name, so it must not end up in wantedMusic.
  Cue(DateCommandKind::Music, "stop");
  EXPECT_TRUE(date->wantedMusic.empty());
  // Cues of other kinds change nothing.
  Cue(DateCommandKind::Say, "rain");
  Cue(DateCommandKind::None, "rain");
  EXPECT_EQ(date->backdrop, "rain");
  // The music cues only changed the wanted name. Starting or stopping sound is left to a later
  // step, so the recorder has seen nothing.
  EXPECT_TRUE(audio.calls.empty());
}

TEST_F(DateCuesTest, EffectsSetTheirTimersFlagsAndTargets) {
  const glm::vec3 white(1.0f);
  struct Case {
    const char* name;
    // Runs on the new date before the effect, to put it into the state the case starts from: a
    // tear already running, a block already set, the flicker on.
    std::function<void(NerithDate&)> before;
    std::function<void(const NerithDate&)> check;
    const char* line;  // info line, or ""
  };
  const auto none = [](NerithDate&) {};
  const std::vector<Case> cases = {
      {"flash", none,
       [&](const NerithDate& d) {
         EXPECT_EQ(d.flashTimer, 0.35f);
         EXPECT_EQ(d.flashColor, white);
       },
       ""},
      {"heart", none,
       [](const NerithDate& d) {
         EXPECT_EQ(d.flashTimer, 0.6f);
         EXPECT_EQ(d.flashColor, glm::vec3(1, 0.7f, 0.82f));
       },
       ""},
      {"shake", none, [](const NerithDate& d) { EXPECT_EQ(d.shakeTimer, 0.6f); }, ""},
      {"glitch", none,
       [](const NerithDate& d) {
         EXPECT_EQ(d.glitch, 1.0f);
         EXPECT_EQ(d.tear, 0.0f);
       },
       ""},
      {"tear", none,
       [](const NerithDate& d) {
         EXPECT_EQ(d.glitch, 1.0f);
         // Tear sets both values while glitch sets only its own. That is why noglitch leaves the
         // tear at 1 and notear has to clear the two of them.
         EXPECT_EQ(d.tear, 1.0f);
       },
       ""},
      {"noglitch", [](NerithDate& d) { d.ApplyCue({DateCommandKind::Effect, "tear"}); },
       [](const NerithDate& d) {
         EXPECT_EQ(d.glitch, 0.0f);
         EXPECT_EQ(d.tear, 1.0f);  // the tear stays
       },
       ""},
      {"notear", [](NerithDate& d) { d.ApplyCue({DateCommandKind::Effect, "tear"}); },
       [](const NerithDate& d) {
         EXPECT_EQ(d.glitch, 0.0f);
         EXPECT_EQ(d.tear, 0.0f);
       },
       ""},
      {"twitch", none,
       [](const NerithDate& d) {
         EXPECT_EQ(d.twitchTimer, 0.4f);
         EXPECT_EQ(d.twitchStrength, 0.6f);
         EXPECT_EQ(d.blockTime, 0.0f);
       },
       ""},
      {"twitch_violent", [](NerithDate& d) { d.blockTime = 0.3f; },
       [](const NerithDate& d) {
         EXPECT_EQ(d.twitchLength, 1.1f);
         EXPECT_EQ(d.twitchStrength, 2.0f);
         // The block is raised to 1.1 and never shortened: the 0.3 set before becomes 1.1, and in
         // the next case 2.0 stays 2.0. Adding the times or overwriting them would fail one of the
         // two.
         EXPECT_EQ(d.blockTime, 1.1f);
         EXPECT_TRUE(d.scare);
         EXPECT_NE(d.thirdLoopId, 0u);
       },
       "nerith date: violent twitch"},
      {"twitch_violent", [](NerithDate& d) { d.blockTime = 2.0f; },
       [](const NerithDate& d) { EXPECT_EQ(d.blockTime, 2.0f); },  // at least 1.1 s
       "nerith date: violent twitch"},
      {"photo", none,
       [&](const NerithDate& d) {
         EXPECT_EQ(d.flashTimer, 0.5f);
         EXPECT_EQ(d.flashColor, white);
         EXPECT_TRUE(d.photo);
         EXPECT_EQ(d.blockTime, 0.7f);
       },
       "nerith date: photo"},
      {"darken", none,
       [&](const NerithDate& d) {
         EXPECT_TRUE(d.scare);
         // The first colour keeps its white target while the last turns reddish, so darken does
         // not write the same colour to all four.
         EXPECT_EQ(d.lightsTarget[0], white);
         EXPECT_EQ(d.lightsTarget[3], glm::vec3(0.6f, 0.35f, 0.35f));
         EXPECT_EQ(d.lightLevelTarget, 0.92f);
         EXPECT_EQ(d.lights[3], white);  // eased in by the tick
         EXPECT_EQ(d.blockTime, 1.2f);
       },
       ""},
      {"flicker_off", [](NerithDate& d) { d.flicker = true; },
       [](const NerithDate& d) {
         EXPECT_FALSE(d.flicker);
         EXPECT_EQ(d.glitchBackdrop.image, 0u);
         // Turning the flicker off still sets the next time, 10 + 1.5 = 11.5, but loads no glitch
         // picture.
         EXPECT_EQ(d.nextFlicker, 10.0f + 1.5f);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A date of its own for each case, so that timers and flags of the case before cannot satisfy
    // the checks.
    date = Make(&audio);
    date->totalTime = 10.0f;
    c.before(*date);
    // Counted after `before` has run, since that may apply a cue of its own whose lines do not
    // belong to the case.
    const std::size_t lines = log.Lines("info").size();
    Effect(c.name);
    c.check(*date);
    const std::vector<std::string> expected = *c.line != '\0' ? std::vector<std::string>{c.line}
                                                              : std::vector<std::string>{};
    EXPECT_EQ(After("info", lines), expected);
  }
  Effect("confetti");
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"nerith date: unknown effect confetti"});
}

TEST_F(DateCuesTest, AViolentTwitchPostsItsSoundOnceAndNoneWithoutAudio) {
  Effect("twitch_violent");
  Effect("twitch_violent");
  EXPECT_EQ(audio.calls, std::vector<std::string>{"PostEventId 0xd567dd28"});
  // The id of the first post is kept, and the second twitch neither posts again nor replaces it.
  EXPECT_EQ(date->thirdLoopId, 1u);

  date = Make(nullptr);
  Effect("twitch_violent");
  EXPECT_TRUE(date->scare);
  EXPECT_EQ(date->thirdLoopId, 0u);
  // The recorder is the same one as above, so the count of one is still the earlier post; the date
  // without audio added none.
  EXPECT_EQ(audio.Starting("PostEventId").size(), 1u);
}

TEST_F(DateCuesTest, AutomaticTwitchModesDrawTheirNextTimeFromTheDatesGenerator) {
  struct Case {
    const char* name;
    std::int32_t mode;
    float scale, base;
  };
  for (const Case& c : {Case{"twitch_rare", 1, 25.0f, 20.0f}, Case{"twitch_often", 2, 3.0f, 2.0f},
                        Case{"twitch_off", 0, 3.0f, 2.0f}}) {
    SCOPED_TRACE(c.name);
    date->totalTime = 7.0;
    // A copy of the generator, taken before the cue, foretells the draw without using it up. The
    // date goes on through the three cases, so each copy has to be fresh.
    std::mt19937 reference = date->random;
    const float u = std::generate_canonical<float, 24>(reference);
    Effect(c.name);
    EXPECT_EQ(date->twitchMode, c.mode);
    // With the clock at 7 the rare mode lands between 27 and 52, the often mode between 9 and 12.
    // Switching off sets a time too, in the same range as often, although the mode is 0.
    EXPECT_EQ(date->nextTwitch, 7.0 + u * c.scale + c.base);
    EXPECT_GE(date->nextTwitch, 7.0f + c.base);
    EXPECT_LT(date->nextTwitch, 7.0f + c.base + c.scale);
    // One 32-bit output is enough for 24 bits of a float, so both generators stand at the same
    // state. A second draw in the effect would shift the random values that follow.
    EXPECT_EQ(date->random, reference);  // one draw
  }
}

TEST_F(DateCuesTest, FlickerLoadsTheGlitchBackdropOnce) {
  date->totalTime = 3.0f;
  Effect("flicker_on");
  EXPECT_TRUE(date->flicker);
  EXPECT_EQ(date->glitchBackdrop.image, 70u);
  EXPECT_FLOAT_EQ(date->glitchBackdrop.aspect, 2.0f);
  EXPECT_EQ(date->nextFlicker, 4.5f);
  Effect("flicker_off");
  Effect("flicker_on");
  // On, off and on again asked for one picture: switching the flicker off keeps the loaded one.
  EXPECT_EQ(askedImages, std::vector<std::string>{"pack:bg_cafe_glitch.png"});
}

TEST_F(DateCuesTest, TheScareRushesSnapsTheLightPlaysTheKillDemoAndBlocks) {
  const std::vector<std::uint8_t> media(300, 0x5A);
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> file;
    std::vector<std::string> calls;
    const char* info;  // the sound's line, or ""
    const char* warn;
  };
  // The table below keeps a pointer into this string, so it has to live as long as the cases do.
  const std::string missing = std::string("nerith date: ") + kKillDemo + " not readable, the scare is silent";
  const std::vector<Case> cases = {
      {"a complete stream", StreamFile(media, 300), {"PlayWav 300 bytes"},
       "nerith date: the kill demo's sound (playing id 1)", ""},
      {"a stream cut short", StreamFile(media, 400), {}, "", ""},
      {"no file", std::nullopt, {}, "", missing.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file set for each case; with the old one kept, the stream of an earlier case would
    // still be found in the case without a file.
    overrides = std::make_shared<test::MemoryOverrides>();
    if (c.file) overrides->Put(kKillDemo, *c.file);
    vfs.SetOverrides(overrides);
    date = Make(&audio);
    audio.calls.clear();
    // Makes the playing id predictable, as the recorder has handed out ids in the case before.
    audio.nextId = 1;
    const std::size_t infos = log.Lines("info").size(), warns = log.Lines("warn").size();
    // Starts from white, so that red in `lights` can only come from this cue.
    date->lights.fill(glm::vec3(1.0f));
    Effect("scare");
    EXPECT_EQ(date->cameraPointTarget, glm::vec3(0, 0.59f, 0));
    EXPECT_EQ(date->cameraFovTarget, 5.0f);
    EXPECT_EQ(date->cameraRate, 14.0f);
    EXPECT_EQ(date->poseTarget, (std::array<float, 8>{14, -6, 0, 0, -0.3f, 1, -1, 1}));
    EXPECT_EQ(date->tintTarget, glm::vec3(1.2f, 0.4f, 0.4f));
    EXPECT_EQ(date->twitchLength, 1.2f);
    EXPECT_EQ(date->twitchStrength, 1.6f);
    EXPECT_EQ(date->shakeTimer, 1.6f);
    EXPECT_EQ(date->flashTimer, 0.45f);
    EXPECT_EQ(date->flashColor, glm::vec3(0.9f, 0.05f, 0.05f));
    const std::array<glm::vec3, 4> red{{{1, 0.1f, 0.08f}, {0.3f, 0, 0}, {1, 0, 0}, {0.6f, 0.1f, 0.1f}}};
    EXPECT_EQ(date->lightsTarget, red);
    EXPECT_EQ(date->lights, red);  // at once
    EXPECT_EQ(date->lightLevel, 0.5f);
    EXPECT_EQ(date->lightLevelTarget, 0.5f);
    EXPECT_EQ(date->killDemoTimer, 0.0f);
    EXPECT_EQ(date->blockTime, 2.6f);
    EXPECT_FALSE(date->scare);  // the scare effect alone does not set the mood's flag
    EXPECT_EQ(audio.calls, c.calls);
    if (!c.calls.empty()) {
      // The recorded sound must be the media bytes alone, without the stream file's own framing.
      // The check is guarded because an empty list has no last element.
      EXPECT_EQ(audio.wavs.back(), media);
    }
    EXPECT_EQ(date->killDemoId, c.calls.empty() ? 0u : 1u);
    std::vector<std::string> info;
    if (*c.info != '\0') info.push_back(c.info);
    // The sound comes first and the scare's own line last, and that line appears whether or not a
    // sound was played.
    info.push_back("nerith date: scare");
    EXPECT_EQ(After("info", infos), info);
    EXPECT_EQ(After("warn", warns), *c.warn != '\0' ? std::vector<std::string>{c.warn} : std::vector<std::string>{});
  }

  // Without game audio the file is not even read.
  date = Make(nullptr);
  const std::size_t infos = log.Lines("info").size(), warns = log.Lines("warn").size();
  Effect("scare");
  EXPECT_EQ(After("info", infos), std::vector<std::string>{"nerith date: scare"});
  // The file set is still the one without the stream, so an attempt to read it would have logged
  // the warning.
  EXPECT_TRUE(After("warn", warns).empty());
}

TEST_F(DateCuesTest, AfterTheScareTheNextLineStartsOnlyTwoPointSixSecondsLater) {
  std::string error;
  ASSERT_TRUE(date->script.Parse("fx scare\nsay nerith l1\n", &error)) << error;
  // The runner keeps a pointer to the date's own script, so the script is parsed first and must
  // stay in place.
  date->runner = std::make_unique<DateRunner>(&date->script);
  date->runner->Reset();
  date->phase = NerithDatePhase::Running;
  // A power of two, so adding it up makes no rounding error. 2.6 s is 166.4 of these ticks, which
  // is why the end can only be checked to within one tick.
  constexpr float kDt = 1.0f / 64.0f;
  int ticks = 0;
  // The limit of 1000 ticks, about 15.6 s, turns a block that never ends into a failed check
  // rather than a hang.
  while (date->lineKey.empty() && ticks < 1000) {
    date->Update(kDt, {});
    ++ticks;
    if (ticks == 1) {
      EXPECT_EQ(date->wait, NerithDateWait::Blocked);
    }
  }
  EXPECT_EQ(date->lineKey, "l1");
  // The first tick applied the scare; the block ran for the ticks after it.
  EXPECT_NEAR(static_cast<float>(ticks - 1) * kDt, 2.6f, kDt);
}

TEST_F(DateCuesTest, AdvancingWhileBlockedKeepsTheHeldStep) {
  std::string error;
  ASSERT_TRUE(date->script.Parse("fx twitch_violent\nsay nerith l1\nsay nerith l2\n", &error)) << error;
  date->runner = std::make_unique<DateRunner>(&date->script);
  date->runner->Reset();
  date->phase = NerithDatePhase::Running;
  date->Advance();
  ASSERT_EQ(date->wait, NerithDateWait::Blocked);
  date->Advance();  // as a scripted advance does every frame
  date->Advance();
  // The runner has already moved past the effect to the first say, which is kept here until the
  // block ends. Had the further calls to Advance stepped the runner on, l1 would be lost and l2
  // shown first.
  EXPECT_EQ(date->pendingStep, static_cast<std::int32_t>(DateStep::Say));
  // 200 ticks are 3.125 s, well beyond the 1.1 s of the violent twitch.
  for (int i = 0; i < 200 && date->lineKey.empty(); ++i) date->Update(1.0f / 64.0f, {});
  EXPECT_EQ(date->lineKey, "l1");
}

}  // namespace
}  // namespace hv::game
