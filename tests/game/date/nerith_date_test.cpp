// The date session over data packs of its own (a script and texts), the
// synthetic ghost rig at her base path and a recording game audio: the
// start, the script's steps, choices and endings, leaving and the sounds'
// stops.
#include "game/date/nerith_date.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/date/date_typing.h"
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

using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// Writes the files into a pack and opens it from memory. A refused file fails the test through
// EXPECT, since ASSERT cannot be used in a function that returns a value.
DataPack MakePack(const Files& files) {
  DataPackWriter writer;
  for (const auto& [name, data] : files) {
    std::string error;
    EXPECT_TRUE(writer.Add(name, data, &error)) << error;
  }
  return DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "date.hvdp"), nullptr);
}

std::vector<std::uint8_t> Png(std::uint32_t w, std::uint32_t h) {
  return test::WriteRgbaPng(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200));
}

// Five keys, the number the start's log line reports. l1 mixes one-, two- and three-byte
// characters: 6 characters in 9 bytes. Keys such as l5 and nokey are left out, so a line using
// them shows the key.
constexpr char kTexts[] =
    "l1 = Caf\xC3\xA9 \xE2\x98\x95\n"
    "l9 = Goodbye\n"
    "title_1 = The First Cup\n"
    "ending_good = A Warm Ending\n"
    "a = Yes\n";

// Holds everything a date points at: file system, model cache, audio and pack. Make builds a date
// over a script, MakeOver over a given pack, and Running also starts it and passes the intro. The
// log, the audio calls and the asked pictures are shared by all dates of one test, so a test that
// builds several has to mark, clear or filter them.
class NerithDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ghost's base model has to be in the overrides, since Start refuses to begin when the
    // cache cannot load it.
    overrides->Put(kNerithDateModelPath, test::WriteSkinRig(test::SyntheticNerithRig()));
    vfs.SetOverrides(overrides);
    // The limits are raised before the texture manager is given the device.
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }
  void TearDown() override {
    // The date goes first: it has a raw pointer to the cache and lets go of its models when it
    // ends. The cache follows while the file system, scene and textures it was built on still
    // exist.
    date.reset();
    cache.reset();
  }

  // A date over a pack with `script`, the texts and the pictures given.
  NerithDate& Make(const std::string& script, Files extra = {}, bool withAudio = true) {
    // The extra files are added after these two, so a test names just the pictures or languages it
    // needs.
    Files files = {{"script.txt", test::ToBytes(script)}, {"text/eng.txt", test::ToBytes(kTexts)}};
    for (auto& f : extra) files.push_back(std::move(f));
    // Kept in a member because the date is given the pack's address, not a pack of its own.
    pack = MakePack(files);
    return MakeOver(&pack, withAudio);
  }
  NerithDate& MakeOver(const DataPack* over, bool withAudio = true) {
    // The new date is constructed before the old one is destroyed, and the old one's destructor
    // may still write StopPlaying calls into the shared audio.
    date = std::make_unique<NerithDate>(&vfs, cache.get(), nullptr, withAudio ? &audio : nullptr);
    date->SetDataPack(over);
    // Every picture asked for succeeds, with ids from 41 up, so a zero image in these tests means
    // the date did not find the picture.
    date->SetPackImages([this](std::string_view path) -> std::uint32_t {
      askedImages.emplace_back(path);
      return static_cast<std::uint32_t>(askedImages.size() + 40);
    });
    return *date;
  }
  // Started and past its intro.
  NerithDate& Running(const std::string& script) {
    NerithDate& d = Make(script);
    EXPECT_TRUE(d.Start(Request())) << log.Text();
    // Start leaves the date in its intro. Setting the phase by hand skips the intro without
    // running frames, and no step of the script has been taken yet.
    d.phase = NerithDatePhase::Running;
    return d;
  }
  // The info lines logged since `mark` info lines had been.
  std::vector<std::string> InfoAfter(std::size_t mark) const {
    const std::vector<std::string> lines = log.Lines("info");
    // The clamp keeps the first iterator within the list when fewer lines exist than the mark
    // says.
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())), lines.end()};
  }
  std::size_t Mark() const { return log.Lines("info").size(); }
  // A model of the game's own, such as the ghost or the player a game hands
  // the date: the synthetic static Nerith, fetched through the cache.
  const ModelEntry* StaticNerithModel() {
    // Placed with an identity matrix under a path of its own, so the cache gives an entry
    // different from the base model's. The cache owns the entry; tests just hold the pointer.
    overrides->Put(test::kSyntheticStaticNerithPath,
                   test::WriteSkinRig(test::StaticNerithRig(test::SyntheticNerithRig(), glm::mat4(1.0f))));
    return cache->Get(test::kSyntheticStaticNerithPath);
  }
  static NerithDateStart Request(bool fromMenu = false) {
    NerithDateStart r;
    r.source = fromMenu ? "the Museum" : "the game";
    r.fromMenu = fromMenu;
    return r;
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
  std::vector<std::string> askedImages;
  // Declared last and so destroyed first, before the pack and the audio it points at.
  std::unique_ptr<NerithDate> date;
};

TEST_F(NerithDateTest, ConstructionGivesTheInitialValues) {
  // All four pointers are null: construction must not need any of them.
  NerithDate fresh(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(fresh.phase, NerithDatePhase::Intro);
  EXPECT_EQ(fresh.wait, NerithDateWait::None);
  EXPECT_EQ(fresh.pendingStep, -1);
  EXPECT_EQ(fresh.phaseTime, 0.0f);
  EXPECT_EQ(fresh.totalTime, 0.0f);
  for (const NerithDatePicture* p : {&fresh.backdropPicture, &fresh.tablePicture, &fresh.logoPicture,
                                     &fresh.polaroidFrame, &fresh.glitchBackdrop}) {
    EXPECT_EQ(p->image, 0u);
    EXPECT_FLOAT_EQ(p->aspect, 1.7777778f);
  }
  EXPECT_EQ(fresh.pose[7], 1.0f);
  EXPECT_EQ(fresh.poseTarget[7], 1.0f);
  EXPECT_EQ(fresh.pose[0], 0.0f);
  EXPECT_EQ(fresh.expression, "neutral");
  EXPECT_EQ(fresh.lightName, "warm");
  EXPECT_EQ(fresh.backdrop, "cafe");
  EXPECT_EQ(fresh.cameraRate, 2.5f);
  EXPECT_EQ(fresh.killDemoTimer, -1.0f);
  EXPECT_EQ(fresh.musicId, 0u);
  EXPECT_EQ(fresh.ambientId, 0u);
  EXPECT_EQ(fresh.killDemoId, 0u);
  EXPECT_EQ(fresh.pointer, glm::vec2(-1.0f, -1.0f));
  EXPECT_EQ(fresh.runner, nullptr);
  // Same seed, same sequence: one float draw and then one raw draw are compared. The float takes
  // exactly one 32-bit value, so the second check also shows that both generators moved on
  // equally.
  std::mt19937 reference(72282u);
  const float first = std::generate_canonical<float, 24>(fresh.random);
  EXPECT_EQ(first, (std::generate_canonical<float, 24>(reference)));
  EXPECT_EQ(fresh.random(), reference());
}

TEST_F(NerithDateTest, StartLoadsEverythingAndLogsWhatItHas) {
  // Five English keys and one Italian key, with language 5 requested below, give the "text 5
  // English keys and 1 of language 5" of the log line.
  NerithDate& d = Make("scene one title_1\nsay nerith l1\nchoice c1\noption a 1\noption b 0\nend\nending good\n",
                       {{"text/ita.txt", test::ToBytes("l1 = Ciao\n")},
                        {"table.png", Png(8, 4)},
                        {"logo.png", Png(4, 4)},
                        {"polaroid.png", Png(4, 5)}});
  NerithDateStart r = Request(true);
  r.language = 5;
  ASSERT_TRUE(d.Start(r)) << log.Text();
  // A lower bound only; the log line below is built from the actual count, so it does not depend
  // on how many commands the parser makes of the script.
  EXPECT_GE(d.script.commands.size(), 5u);
  EXPECT_TRUE(log.Contains(fmt::format("nerith date: started (the Museum), {} commands, 1 choices, text 5 English "
                                       "keys and 1 of language 5, pose the built-in sitting pose (no bathtub model loaded)",
                                       d.script.commands.size())))
      << log.Text();
  ASSERT_NE(d.runner, nullptr);
  EXPECT_EQ(d.runner->next, 0);
  EXPECT_EQ(d.phase, NerithDatePhase::Intro);
  EXPECT_FLOAT_EQ(d.phaseTime, 1.1f);  // from the menu: the first part of the intro is passed
  // The ghost: the base model is drawn without one of the game's, its
  // skeleton copied with parents widened.
  const ModelEntry* base = cache->Get(kNerithDateModelPath);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(d.ghostModel, base);
  EXPECT_EQ(d.boneNames, base->skeleton.names);
  ASSERT_EQ(d.boneParents.size(), base->skeleton.parents.size());
  for (std::size_t i = 0; i < d.boneParents.size(); ++i) EXPECT_EQ(d.boneParents[i], base->skeleton.parents[i]);
  EXPECT_EQ(d.bindPositions, base->skeleton.bindPositions);
  EXPECT_EQ(d.sittingPose.size(), d.boneNames.size());
  // The lights stand at their targets and the camera at its start.
  EXPECT_EQ(d.lights, d.lightsTarget);
  EXPECT_EQ(d.lightLevel, d.lightLevelTarget);
  EXPECT_EQ(d.cameraPoint, glm::vec3(0.0f, 0.27f, 0.0f));
  EXPECT_EQ(d.cameraPointTarget, glm::vec3(0.0f, 0.27f, 0.0f));
  EXPECT_EQ(d.cameraFov, 32.0f);
  EXPECT_EQ(d.cameraFovTarget, 32.0f);
  // "fg_table" is not there: the table comes from "table".
  const std::vector<std::string> asked = {"pack:table.png", "pack:logo.png", "pack:polaroid.png"};
  EXPECT_EQ(askedImages, asked);
  EXPECT_NE(d.tablePicture.image, 0u);
  EXPECT_FLOAT_EQ(d.tablePicture.aspect, 2.0f);
  // 4x5 gives 0.8, the one picture here that is taller than wide.
  EXPECT_FLOAT_EQ(d.polaroidFrame.aspect, 0.8f);
  EXPECT_EQ(d.texts.Text("l1"), "Ciao");
}

TEST_F(NerithDateTest, RequestedByTheGameTheIntroStartsAtZeroAndTheGameModelIsDrawn) {
  // Both table pictures are present, with aspects 2 and 4, so the aspect tells which one was used.
  NerithDate& d = Make("say nerith l1\n", {{"fg_table.png", Png(4, 2)}, {"table.png", Png(8, 2)}});
  const ModelEntry* other = StaticNerithModel();
  ASSERT_NE(other, nullptr);
  NerithDateStart r = Request(false);
  // With a model of the game's given, that one is drawn with the game's mask, in place of the base
  // model the previous test sees.
  r.ghostModel = other;
  r.ghostMask = {5, 0, 0, 0};
  ASSERT_TRUE(d.Start(r));
  EXPECT_EQ(d.phaseTime, 0.0f);
  EXPECT_EQ(d.ghostModel, other);
  EXPECT_EQ(d.ghostMask, (SubmeshMask{5, 0, 0, 0}));
  EXPECT_EQ(askedImages.front(), "pack:fg_table.png");
  EXPECT_FLOAT_EQ(d.tablePicture.aspect, 2.0f);
}

// The date draws her model and the game's models it was handed, each
// fetched once: releases on later frames leave them until the date ends.
TEST_F(NerithDateTest, TheDrawnModelsOutliveReleasesUntilTheDateEnds) {
  NerithDate& d = Make("say nerith l1\n");
  const ModelEntry* other = StaticNerithModel();
  ASSERT_NE(other, nullptr);
  NerithDateStart r = Request(false);
  // Ghost and player are the same entry here, so together with the base model the date uses two
  // models, not three.
  r.ghostModel = other;
  r.playerModel = other;
  ASSERT_TRUE(d.Start(r));
  const ModelEntry* base = cache->Get(kNerithDateModelPath);
  ASSERT_NE(base, nullptr);
  // Lets many frames pass without a fetch, so that the cache would count both models as unused if
  // the date did not hold them.
  for (int frame = 0; frame < 100; ++frame) cache->NextFrame();
  EXPECT_EQ(cache->ReleaseUnused().models, 0);
  EXPECT_TRUE(cache->Holds(base));
  EXPECT_TRUE(cache->Holds(other));
  date.reset();
  // Both are released now, which shows that the date's hold was what kept them and that it ended
  // with the date.
  EXPECT_EQ(cache->ReleaseUnused().models, 2);
  EXPECT_FALSE(cache->Holds(base));
  EXPECT_FALSE(cache->Holds(other));
}

TEST_F(NerithDateTest, AScriptErrorStopsTheStart) {
  NerithDate& d = Make("say nerith l1\nsay you l2\nfrobnicate now\n");
  EXPECT_FALSE(d.Start(Request()));
  EXPECT_EQ(log.Lines("error"),
            std::vector<std::string>{"nerith date: script line 3: unknown command frobnicate (data pack open)"});
  EXPECT_FALSE(log.Contains("nerith date: started"));
}

TEST_F(NerithDateTest, NoScriptStartsAnEmptyDateThatEndsAtOnce) {
  // Two ways to have no script: an open pack without the file, and a pack that is not open.
  const DataPack textsOnly = MakePack({{"text/eng.txt", test::ToBytes(kTexts)}});
  const DataPack closed;
  for (const DataPack* over : {&textsOnly, &closed}) {
    NerithDate& d = MakeOver(over);
    ASSERT_TRUE(d.Start(Request())) << log.Text();
    EXPECT_TRUE(d.script.commands.empty());
    d.phase = NerithDatePhase::Running;
    // The empty script is at its end at once, so a single step begins the ending.
    d.Advance();
    EXPECT_EQ(d.phase, NerithDatePhase::Ending);
    EXPECT_TRUE(d.endingName.empty());
  }
  // A missing script is not reported as an error, unlike a script that cannot be parsed.
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
}

TEST_F(NerithDateTest, AMissingGhostModelStopsTheStart) {
  // A file system without overrides: the cache works but cannot find the base model. The date is
  // declared after both, so it is destroyed before them.
  Vfs bare;
  ModelCache empty(bare, scene, textures);
  pack = MakePack({{"script.txt", test::ToBytes("say nerith l1\n")}});
  NerithDate d(&bare, &empty, nullptr, &audio);
  d.SetDataPack(&pack);
  EXPECT_FALSE(d.Start(Request()));
  EXPECT_TRUE(log.Contains(std::string("nerith date: ") + std::string(kNerithDateModelPath) + " not loaded"))
      << log.Text();
  EXPECT_FALSE(log.Contains("nerith date: started"));
  // Without a cache there is nothing to load from, and the start is refused in the same way.
  NerithDate noCache(&bare, nullptr, nullptr, nullptr);
  noCache.SetDataPack(&pack);
  EXPECT_FALSE(noCache.Start(Request()));
}

// One step of a script each: what the date waits on, its texts and its log.
TEST_F(NerithDateTest, EachStepSetsItsWaitTextAndLine) {
  struct Case {
    const char* name;
    std::string script;
    NerithDateWait wait;
    float waitTime;
    const char* line;  // the log line the step writes, or empty
  };
  // The pause's time comes from the script; the 2.4 s of a scene title and the 4.5 s of an ending
  // title are the date's own. Lines, choices and the selfie have no time to run down, so theirs is
  // 0.
  const std::vector<Case> cases = {
      {"line", "say nerith l1\n", NerithDateWait::Line, 0.0f, "nerith date: line l1 (nerith)"},
      {"missing key", "say you nokey\n", NerithDateWait::Line, 0.0f, "nerith date: line nokey (you)"},
      {"choice", "choice c1\noption a 1\noption b 0\noption c -1\nend\n", NerithDateWait::Choice, 0.0f,
       "nerith date: choice c1 up: a b c"},
      {"pause", "wait 1.5\n", NerithDateWait::Pause, 1.5f, ""},
      {"scene", "scene one title_1\n", NerithDateWait::SceneTitle, 2.4f, "nerith date: scene one (title_1)"},
      {"ending", "ending good\n", NerithDateWait::EndingTitle, 4.5f,
       "nerith date: ending good (affection 0, flags 0, 0 choices)"},
      {"selfie", "selfie\n", NerithDateWait::Selfie, 0.0f,
       "nerith date: selfie panel up (no player model, her alone)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Running(c.script);
    d.cursor = 2;
    d.choiceRects = {glm::vec4(1.0f)};
    d.autoOn = true;
    // Taken after Running, so the lines of the start are not counted as the step's.
    const std::size_t mark = Mark();
    d.Advance();
    EXPECT_EQ(d.wait, c.wait);
    EXPECT_FLOAT_EQ(d.waitTime, c.waitTime);
    // A pause writes nothing, so for it the list of new lines must be empty.
    const std::vector<std::string> expected =
        *c.line != '\0' ? std::vector<std::string>{c.line} : std::vector<std::string>{};
    EXPECT_EQ(InfoAfter(mark), expected);
  }
}

TEST_F(NerithDateTest, StepsFillTheirTexts) {
  NerithDate& d = Running("say nerith l1\nsay you nokey\nchoice c1\noption a 1\nend\nscene one title_1\n");
  d.Advance();
  EXPECT_EQ(d.speaker, "nerith");
  EXPECT_EQ(d.lineText, "Caf\xC3\xA9 \xE2\x98\x95");
  EXPECT_EQ(d.lineLength, 6u);  // UTF-8 characters, not bytes
  // Set as if the first line had been typed out, so the reset for the next line can be seen.
  d.typed = 3.0f;
  d.typedOutTime = 1.0f;
  d.Advance();
  EXPECT_EQ(d.lineText, "nokey");  // the key itself
  EXPECT_EQ(d.lineLength, 5u);
  EXPECT_EQ(d.typed, 0.0f);
  EXPECT_EQ(d.typedOutTime, 0.0f);
  // Left over from an earlier menu. A new choice must start at the first option and drop the old
  // rectangles.
  d.cursor = 1;
  d.choiceRects = {glm::vec4(1.0f)};
  d.Advance();
  EXPECT_EQ(d.cursor, 0);
  EXPECT_TRUE(d.choiceRects.empty());
  // Choosing goes straight on to the next step, so the scene title is up without another Advance.
  ASSERT_TRUE(d.Choose(0));
  EXPECT_EQ(d.wait, NerithDateWait::SceneTitle);
  EXPECT_EQ(d.sceneTitle, "The First Cup");
}

TEST_F(NerithDateTest, ASayExpressionIsAppliedAfterTheCuesBeforeTheLine) {
  NerithDate& d = Running("expr smile\nlight dark\nsay nerith l1 grin\nsay nerith l9\n");
  // One Advance passes through both cues and stops at the line, as cues do not wait.
  d.Advance();
  EXPECT_EQ(d.lightName, "dark");
  EXPECT_EQ(d.expression, "grin");  // the line's word came after the cue
  EXPECT_EQ(d.poseTarget[4], 1.0f);  // and, unknown, kept the smile
  EXPECT_TRUE(log.Contains("nerith date: unknown expression grin")) << log.Text();
  EXPECT_EQ(d.wait, NerithDateWait::Line);
  // Changed by hand, so that a second line wrongly repeating the earlier "grin" would show.
  d.expression = "neutral";
  d.Advance();
  EXPECT_EQ(d.expression, "neutral");  // a line without an expression applies none
}

TEST_F(NerithDateTest, TheSkipTargetStopsTheSkipWhenItsLineStarts) {
  // The target's key is used twice in a row, so the test can tell a target that is used up from
  // one that stays set.
  NerithDate& d = Running("say nerith l1\nsay nerith l5\nsay nerith l9\nsay nerith l9\n");
  d.autoOn = true;
  d.SkipToLine("l9");
  EXPECT_TRUE(d.skip);
  EXPECT_FALSE(d.autoOn);  // skip turns auto off
  d.Advance();
  d.Advance();
  EXPECT_TRUE(d.skip);  // lines before the target keep skipping
  // The third step enters l9: the skip stops as that line starts, and the target is cleared with
  // it.
  d.Advance();
  EXPECT_FALSE(d.skip);
  EXPECT_TRUE(d.skipTarget.empty());
  d.SetSkip(true);
  d.Advance();  // the target is spent: the same key again does not stop it
  EXPECT_TRUE(d.skip);
}

TEST_F(NerithDateTest, AnEndingIsShownWithDistinctFlagsAndReleasesTheMusic) {
  // Both chosen options set the same flag and the log counts it once: affection 2 + 1 = 3, flags
  // 1, choices 2.
  NerithDate& d = Running(
      "choice c1\noption a 2 flag:kind\noption b 0\nend\n"
      "choice c2\noption a 1 flag:kind\noption b 0\nend\n"
      "ending good\nsay nerith l1\n");
  d.autoOn = true;
  d.Advance();
  // The first choice runs on into the second menu, which is why the next Choose is accepted at
  // once; that one runs on into the ending.
  ASSERT_TRUE(d.Choose(0));
  ASSERT_TRUE(d.Choose(0));
  EXPECT_EQ(d.wait, NerithDateWait::EndingTitle);
  EXPECT_EQ(d.endingName, "good");
  EXPECT_EQ(d.endingTitle, "A Warm Ending");
  EXPECT_FALSE(d.autoOn);
  EXPECT_FALSE(d.skip);
  EXPECT_TRUE(log.Contains("nerith date: ending good (affection 3, flags 1, 2 choices)")) << log.Text();
  // Set although no music is playing in this test.
  EXPECT_TRUE(d.musicReleased);
  // After the ending every step is the end: the fade begins and the name stays.
  d.Advance();
  EXPECT_EQ(d.phase, NerithDatePhase::Ending);
  EXPECT_EQ(d.endingName, "good");
}

TEST_F(NerithDateTest, ReleasingPlayingMusicTellsTheReaderAndLogsTheRest) {
  NerithDate& d = Running("ending good\n");
  // The test stands in for the music's reader and keeps its own share of the state, so it can see
  // what the date writes and set what a reader would.
  auto state = std::make_shared<NerithMusicState>();
  state->position.store(48000);
  d.musicState = state;
  d.musicId = 9;
  // At 48000 frames per second the position is 1 s, the file 10 s long and the loop's first number
  // 2 s, which leaves 10 - 1 = 9 s to play.
  d.musicRate = 48000;
  d.musicFrames = 480000;
  d.loopInUse = {96000, 240000, 24000};
  d.Advance();
  EXPECT_TRUE(state->released.load());
  // At 1 s of a 10 s file, before the loop: the rest of the file once.
  EXPECT_TRUE(log.Contains("nerith date: music released at 1.000 s of the file, to its end in 9.0 s")) << log.Text();
  audio.stopped.clear();
  // Running out means released but not yet ended; once the reader sets ended it is over.
  EXPECT_TRUE(d.IsMusicRunningOut());
  state->ended.store(true);
  EXPECT_FALSE(d.IsMusicRunningOut());
}

TEST_F(NerithDateTest, TheEndOfTheScriptBeginsTheEndingWithoutAName) {
  NerithDate& d = Running("say nerith l1\n");
  // The first step shows the line, the second finds no more commands.
  d.Advance();
  d.Advance();
  EXPECT_EQ(d.phase, NerithDatePhase::Ending);
  EXPECT_EQ(d.wait, NerithDateWait::None);
  EXPECT_TRUE(d.endingName.empty());
}

TEST_F(NerithDateTest, ABlockingEffectHoldsTheStepAsPending) {
  NerithDate& d = Running("say nerith l1\nsay nerith l9\n");
  // With block time left, Advance still takes the next step from the runner but stores it instead
  // of entering it.
  d.blockTime = 2.6f;
  d.Advance();
  EXPECT_EQ(d.wait, NerithDateWait::Blocked);
  EXPECT_EQ(d.pendingStep, static_cast<std::int32_t>(DateStep::Say));
  EXPECT_TRUE(d.lineKey.empty());  // not entered yet
  d.blockTime = 0.0f;
  // Clearing the time does not enter the step by itself. The stored number is turned back into a
  // step and entered here, and only then is the line's key set.
  d.EnterStep(static_cast<DateStep>(d.pendingStep));
  EXPECT_EQ(d.lineKey, "l1");
}

TEST_F(NerithDateTest, ChooseTakesAnOptionLogsItAndRunsOn) {
  struct Case {
    int option;
    const char* line;
    std::int32_t affection;
  };
  const std::string script =
      "choice c1\noption a 0\noption b -2\noption c 3 flag:x\nend\nsay nerith l9\n";
  // A gain or zero is logged with a plus sign, and the flag is named when the option has one. Each
  // case has a new date, so the total equals the option's own value.
  for (const Case& c : {Case{0, "nerith date: choice c1 -> a (affection +0, now 0)", 0},
                        Case{1, "nerith date: choice c1 -> b (affection -2, now -2)", -2},
                        Case{2, "nerith date: choice c1 -> c (affection +3, now 3, flag x)", 3}}) {
    SCOPED_TRACE(c.option);
    NerithDate& d = Running(script);
    d.Advance();
    d.choiceRects = {glm::vec4(1.0f), glm::vec4(2.0f)};
    // Turned on to show that choosing turns skip off again.
    d.SetSkip(true);
    // Marked once the menu is up, so just the choice and the line after it are compared.
    const std::size_t mark = Mark();
    ASSERT_TRUE(d.Choose(c.option));
    EXPECT_EQ(InfoAfter(mark), (std::vector<std::string>{c.line, "nerith date: line l9 (nerith)"}));
    EXPECT_EQ(d.runner->affection, c.affection);
    EXPECT_EQ(d.runner->choicesMade, 1);
    EXPECT_TRUE(d.choiceRects.empty());
    EXPECT_FALSE(d.skip);
    EXPECT_EQ(d.wait, NerithDateWait::Line);  // the next step, in the same call
    EXPECT_EQ(d.lineKey, "l9");
  }
}

TEST_F(NerithDateTest, ChooseIsRefusedWithoutAnOpenMenuOrAnOption) {
  const std::string script = "choice c1\noption a 0\noption b -2\noption c 3\nend\nsay nerith l9\n";
  struct Case {
    const char* name;
    int option;
    std::function<void(NerithDate&)> setUp;
  };
  // Each case breaks one condition of an otherwise open menu: the option's range, the running
  // phase, the wait on a choice, or a runner that stands at the choice.
  const std::vector<Case> cases = {
      {"below the options", -1, [](NerithDate&) {}},
      {"past the options", 3, [](NerithDate&) {}},
      {"in the intro", 0, [](NerithDate& d) { d.phase = NerithDatePhase::Intro; }},
      {"while ending", 0, [](NerithDate& d) { d.phase = NerithDatePhase::Ending; }},
      {"waiting on a pause", 0, [](NerithDate& d) { d.wait = NerithDateWait::Pause; }},
      {"the runner elsewhere", 0, [](NerithDate& d) { d.runner->next = 5; }},
      {"no runner", 0, [](NerithDate& d) { d.runner.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NerithDate& d = Running(script);
    d.Advance();
    d.cursor = 1;
    d.SetSkip(true);
    c.setUp(d);
    // Read after setUp, since one case changes the wait itself.
    const NerithDateWait wait = d.wait;
    const std::size_t mark = Mark();
    EXPECT_FALSE(d.Choose(c.option));
    EXPECT_TRUE(InfoAfter(mark).empty()) << log.Text();
    EXPECT_EQ(d.wait, wait);
    EXPECT_EQ(d.cursor, 1);
    EXPECT_TRUE(d.skip);
    // The last case has removed the runner, so there is no count to read.
    if (d.runner) {
      EXPECT_EQ(d.runner->choicesMade, 0);
    }
  }
}

TEST_F(NerithDateTest, LeavingBeginsTheEndingOnce) {
  NerithDate& d = Running("choice c1\noption a 1\nend\n");
  d.Advance();
  // Not zero, so that the ending's restart of the phase clock shows.
  d.phaseTime = 2.0f;
  d.Leave();
  EXPECT_EQ(log.LinesStartingWith("nerith date: left from the menu (no ending)").size(), 1u);
  EXPECT_EQ(d.phase, NerithDatePhase::Ending);
  EXPECT_EQ(d.wait, NerithDateWait::None);
  EXPECT_EQ(d.phaseTime, 0.0f);
  // Partway into the fade: a second Leave must not start it over, and leaving a finished date must
  // not bring the ending back.
  d.phaseTime = 0.5f;
  d.Leave();  // already ending: nothing, no line
  d.phase = NerithDatePhase::Finished;
  d.Leave();
  EXPECT_EQ(log.LinesStartingWith("nerith date: left").size(), 1u);
  EXPECT_EQ(d.phase, NerithDatePhase::Finished);
  EXPECT_EQ(d.phaseTime, 0.5f);
}

TEST_F(NerithDateTest, TheEndingFadesTheMusicAndTheLoopingSounds) {
  NerithDate& d = Running("say nerith l1\n");
  // Ids are set by hand, one for each sound, so every recorded call names the sound it stopped.
  d.musicId = 5;
  d.musicName = "date";
  d.musicState = std::make_shared<NerithMusicState>();
  d.ambientId = 6;
  d.unrestId = 7;
  d.thirdLoopId = 8;
  d.killDemoId = 9;
  d.BeginEnding();
  // The music and the three loops fade over 0.8 s. Sound 9 is not in the list: the ending leaves
  // it playing, and the destructor is what stops it.
  EXPECT_EQ(audio.Starting("StopPlaying"), (std::vector<std::string>{"StopPlaying 5 0.80", "StopPlaying 6 0.80",
                                                                      "StopPlaying 7 0.80", "StopPlaying 8 0.80"}));
  EXPECT_EQ(d.musicId, 0u);
  EXPECT_TRUE(d.musicName.empty());
  // The date gives up its share of the music's state along with the id.
  EXPECT_EQ(d.musicState, nullptr);
  EXPECT_EQ(d.ambientId, 0u);
  EXPECT_EQ(d.unrestId, 0u);
  EXPECT_EQ(d.thirdLoopId, 0u);
  audio.calls.clear();
  d.BeginEnding();  // once only
  EXPECT_TRUE(audio.calls.empty());
}

TEST_F(NerithDateTest, RestartingTheSoundsStopsThemAtOnce) {
  NerithDate& d = Running("say nerith l1\n");
  d.musicId = 5;
  d.musicName = "date";
  d.ambientId = 6;
  d.unrestId = 7;
  // A nonzero id here is what makes the restart post the loop again.
  d.thirdLoopId = 8;
  d.RestartSounds();
  // No fade here, in contrast to the 0.80 of the ending.
  EXPECT_EQ(audio.Starting("StopPlaying"), (std::vector<std::string>{"StopPlaying 5 0.00", "StopPlaying 6 0.00",
                                                                      "StopPlaying 7 0.00", "StopPlaying 8 0.00"}));
  EXPECT_EQ(d.musicId, 0u);
  EXPECT_TRUE(d.musicName.empty());
  EXPECT_EQ(d.ambientId, 0u);
  EXPECT_EQ(d.unrestId, 0u);
  // The violent twitch's loop is posted again.
  EXPECT_EQ(audio.Starting("PostEventId"), std::vector<std::string>{"PostEventId 0xd567dd28"});
  // The recording audio's latest id is one below its next, so this is the loop just posted and not
  // the old 8.
  EXPECT_EQ(d.thirdLoopId, audio.nextId - 1);
  // Once ending, nothing.
  d.musicId = 5;
  d.phase = NerithDatePhase::Ending;
  audio.calls.clear();
  d.RestartSounds();
  EXPECT_TRUE(audio.calls.empty());
  EXPECT_EQ(d.musicId, 5u);
}

// The menu's pause holds every sound; the violent twitch's loop, posted once
// per date, plays again only because the restart posts it again.
TEST_F(NerithDateTest, RestartingTheSoundsPostsTheViolentTwitchsLoopAgain) {
  NerithDate& d = Running("say nerith l1\n");
  d.RestartSounds();
  EXPECT_TRUE(audio.Starting("PostEventId").empty()) << "no twitch yet: nothing to post";

  // The effect posts the loop and stores its id, as it would during a date; the test above sets
  // the id by hand instead.
  d.ApplyCue({DateCommandKind::Effect, "twitch_violent"});
  const PlayingId first = d.thirdLoopId;
  ASSERT_NE(first, 0u);
  audio.calls.clear();
  d.RestartSounds();
  const std::vector<std::string> loop = {fmt::format("StopPlaying {} 0.00", first), "PostEventId 0xd567dd28"};
  std::vector<std::string> calls;
  // Other calls may stand between, so just the two of interest are kept. Their order matters: the
  // old loop is stopped before the new one is posted.
  for (const std::string& call : audio.calls) {
    if (call == loop[0] || call == loop[1]) calls.push_back(call);
  }
  EXPECT_EQ(calls, loop);
  EXPECT_NE(d.thirdLoopId, 0u);
  // A new id shows that the loop was posted again, not merely left running.
  EXPECT_NE(d.thirdLoopId, first);
}

TEST_F(NerithDateTest, WithoutAudioRestartingTheSoundsDoesNothing) {
  // The last argument gives the date a null audio pointer.
  NerithDate& d = Make("say nerith l1\n", {}, false);
  ASSERT_TRUE(d.Start(Request()));
  d.phase = NerithDatePhase::Running;
  d.musicId = 5;
  d.musicName = "date";
  d.RestartSounds();
  // The restart returns before it clears anything, so the id and the name stay.
  EXPECT_EQ(d.musicId, 5u);
  EXPECT_EQ(d.musicName, "date");
}

TEST_F(NerithDateTest, DestructionStopsEverySound) {
  NerithDate& d = Running("say nerith l1\n");
  d.musicId = 5;
  d.ambientId = 6;
  d.unrestId = 7;
  d.thirdLoopId = 8;
  d.killDemoId = 9;
  // The audio belongs to the fixture and outlives the date, so the destructor's calls can be read
  // afterwards.
  date.reset();
  // Music and sound 9 stop at once, the three loops over half a second. Unlike the ending, this
  // covers all five sounds.
  EXPECT_EQ(audio.Starting("StopPlaying"),
            (std::vector<std::string>{"StopPlaying 5 0.00", "StopPlaying 6 0.50", "StopPlaying 7 0.50",
                                      "StopPlaying 8 0.50", "StopPlaying 9 0.00"}));
}

// --- UTF-8 and glitch text -----------------------------------------------------------

TEST(DateTyping, Utf8LengthsByLeadByte) {
  struct Case {
    unsigned char lead;
    int length;
  };
  // Both ends of each range. A continuation byte, 0x80 to 0xBF, in the lead position counts as 4
  // bytes, just like 0xF0 and above.
  for (const Case& c : {Case{0x00, 1}, Case{0x7F, 1}, Case{0x80, 4}, Case{0xBF, 4}, Case{0xC0, 2}, Case{0xDF, 2},
                        Case{0xE0, 3}, Case{0xEF, 3}, Case{0xF0, 4}, Case{0xFF, 4}}) {
    // One byte only: the length follows from the lead byte even when the text is shorter than the
    // sequence.
    const std::string text(1, static_cast<char>(c.lead));
    EXPECT_EQ(Utf8SequenceLength(text, 0), c.length) << static_cast<int>(c.lead);
  }
}

TEST(DateTyping, CountsCharactersByTheirLeadBytes) {
  struct Case {
    std::string text;
    std::uint64_t count;
  };
  // A stray 0x80 takes up to four bytes: in "a\x80zzzz" it swallows three z's, which leaves a, the
  // group and the last z, so 3. A sequence cut off by the end of the text still counts as one
  // character.
  for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"a\x80", 2}, Case{"a\x80zzzz", 3},
                        Case{"Caf\xC3\xA9", 4}, Case{"\xE2\x98", 1}, Case{"\xF0\x9F\x98\x80!", 2}}) {
    EXPECT_EQ(CountUtf8Chars(c.text), c.count) << c.text;
  }
}

TEST(DateTyping, GlitchReplacesWholeCharactersByOneSymbol) {
  // "é" at an amount that replaces every character becomes one ASCII symbol.
  const std::string e = GlitchTextAt("\xC3\xA9", 6.25f, 0.0f);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_NE(kGlitchSymbols.find(e[0]), std::string_view::npos);
  EXPECT_EQ(kGlitchSymbols.size(), 27u);
  // Blanks never change; every other character does from 6.25 on.
  const std::string text = "ab cd  \xE2\x98\x95 e";
  const std::string all = GlitchTextAt(text, 6.25f, 3.7f);
  // 12 bytes go in and 10 come out: the cup's three bytes become one symbol, and the blanks stay
  // at 2, 5, 6 and 8.
  ASSERT_EQ(all.size(), 10u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i == 2 || i == 5 || i == 6 || i == 8) {
      EXPECT_EQ(all[i], ' ') << i;
    } else {
      EXPECT_NE(kGlitchSymbols.find(all[i]), std::string_view::npos) << i;
    }
  }
  // Zero and negative amounts return the text unchanged.
  EXPECT_EQ(GlitchTextAt(text, 0.0f, 3.7f), text);
  EXPECT_EQ(GlitchTextAt(text, -1.0f, 3.7f), text);
  // A text cut inside a sequence keeps the bytes there are.
  EXPECT_EQ(GlitchTextAt("a\xE2\x98", 0.0001f, 0.0f).size(), 3u);
}

TEST(DateTyping, GlitchAtAmountOneReplacesAboutOneInSix) {
  const std::string text(6000, 'x');
  const std::string out = GlitchTextAt(text, 1.0f, 12.3f);
  ASSERT_EQ(out.size(), text.size());
  const auto replaced = static_cast<double>(std::count_if(out.begin(), out.end(), [](char c) { return c != 'x'; }));
  // 0.16 of 6000 is 960, and the bounds are 840 and 1140. The time is fixed, and with it the
  // generator's seed, so the count does not vary between runs.
  EXPECT_GT(replaced, 0.14 * 6000);
  EXPECT_LT(replaced, 0.19 * 6000);
}

TEST(DateTyping, TheSameTenthGivesTheSameGlitch) {
  const std::string text(200, 'x');
  // 4.21 and 4.29 both fall in tenth 42, 4.31 in tenth 43. The pattern holds still within a tenth
  // and changes with the next.
  const std::string at = GlitchTextAt(text, 1.0f, 4.21f);
  EXPECT_EQ(GlitchTextAt(text, 1.0f, 4.29f), at);
  EXPECT_NE(GlitchTextAt(text, 1.0f, 4.31f), at);
  // The pattern is the one of the tenth's own generator.
  std::mt19937 reference(42u * 7919u + 17u);
  std::string expected;
  for (char c : text) {
    // One draw decides each character and a second picks the symbol, made only on a replacement.
    // An added, dropped or reordered draw would shift the pattern for all characters after it.
    if (0.16f > std::generate_canonical<float, 24>(reference)) {
      expected.push_back(kGlitchSymbols[reference() % 27]);
    } else {
      expected.push_back(c);
    }
  }
  EXPECT_EQ(at, expected);
}

TEST_F(NerithDateTest, TheDateGlitchesAtItsTotalTime) {
  NerithDate d(nullptr, nullptr, nullptr, nullptr);
  // Well inside tenth 42, so rounding cannot move it into a neighbouring one.
  d.totalTime = 4.25f;
  const std::string text(100, 'x');
  EXPECT_EQ(d.GlitchText(text, 2.0f), GlitchTextAt(text, 2.0f, 4.25f));
  EXPECT_EQ(d.GlitchText(text, 0.0f), text);
}

}  // namespace
}  // namespace hv::game
