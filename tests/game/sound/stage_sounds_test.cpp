// The stage sounds of the game sound front end: records read from stages
// built by the zelk2 writer, effect files from the vfx writer, sources by
// distance, ambience between areas and effect locators by their switches,
// observed through the real sound system offline and its game objects.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include <glm/gtc/matrix_transform.hpp>

#include "audio/media/audio_names.h"
#include "core/name_hash.h"
#include "formats/entity/zelk2.h"
#include "stage_sounds_fixture.h"
#include "support/common/log_capture.h"
#include "support/effect/vfx_writer.h"
#include "support/vfs/fake_overrides.h"

namespace hv::game {
namespace {

using test_support::Bytes;
using test_support::StageScene;
using test_support::StageSoundTest;
namespace zk = hv::zelk2;

constexpr const char* kSoundFx = "/Assets/qorv/vfx_data/sound/rain_loop.vfx";

// An effect file with one sound call node.
Bytes SoundCallEffect(const std::string& play, const std::string& stop, bool stopByFade, bool emission,
                      float fade, std::uint64_t curve) {
  // The two event names are stored under property names, the two flags, the fade and the curve
  // under hash numbers. The curve is passed as 64 bits so that a test can store values outside the
  // usual range, such as 0xFFFFFFFF.
  hv::test::VfxWriter w;
  w.AddNode("FxModuleGraph");
  const auto call = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(call, "soundEvent", play).String(call, "soundStop", stop);
  w.Int(call, 0x37CD447Cu, stopByFade ? 1 : 0).Int(call, 0x6F15D5A0u, emission ? 1 : 0);
  w.Float(call, 0xD2ECAC68u, fade).Int(call, 0xE3A9CADAu, curve);
  return w.Build();
}

// Bytes the effect reader rejects, holding length-prefixed names.
Bytes RawNames(std::initializer_list<std::pair<std::uint16_t, std::string>> names) {
  // Each name is written as a 16-bit length, low byte first, then the text and a zero byte. The
  // length is given apart from the text so that a case can lie about it: {128, "Play_rain"} writes
  // 80 00 before nine letters.
  Bytes out = {'n', 'o', 't', ' ', 'v', 'f', 'x'};
  for (const auto& [length, text] : names) {
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  return out;
}

// One float element keyed by bus name per send.
hv::test::Zelk2Property Sends(hv::test::Zelk2Writer& w, const std::vector<std::pair<std::string, float>>& sends) {
  // Names and values go into two lists in the same order, since the property pairs them by
  // position. Each level adds its four bytes as they lie in memory.
  std::vector<std::string> keys;
  Bytes values;
  for (const auto& [bus, level] : sends) {
    keys.push_back(bus);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&level);
    values.insert(values.end(), p, p + 4);
  }
  return w.Keyed("auxSends", zk::kF32, keys, values, 4);
}

// Converts the sound system's array-like vector, so that positions can be compared with the game's
// vectors in one EXPECT_EQ.
Vec3 V(const audio::Vec3& v) { return {v[0], v[1], v[2]}; }

// ---- loading ---------------------------------------------------------------

// Stage A: two sources (one without a range, one with boxes, one turned),
// an area group with two members (one with a box) and a parameter entity,
// an edge, a global entity and an effect locator.
StageScene FirstStage() {
  // The address of each entity that is linked to is saved from s.last before the next one is
  // added, and references to entities are used up before then too. The address 0x9999 belongs to
  // no entity and stands for a broken link.
  StageScene s;
  auto& w = s.w;
  s.Placed("BoxShape", "box_a", {5, 0, 0}, {2, 2, 2});
  const std::uint64_t boxA = s.last;
  s.Placed("BoxShape", "box_b", {0, 0, 40}, {4, 4, 4});
  const std::uint64_t boxB = s.last;
  auto& plain = s.Placed("SoundSource", "plain_hum", {1, 2, 3});
  plain.staticProperties.push_back(w.Strings("eventName", {"Play_hum"}));
  // Turned a quarter about y: its third column is +x.
  auto& boxed = s.Placed("SoundSource", "boxed_hum", {0, 0, 0}, {1, 1, 1}, {0, 0.7071068f, 0, 0.7071068f});
  // The rotation has y and w at 0.7071, the sine and cosine of 45 degrees, which makes a turn of
  // 90 degrees.
  boxed.staticProperties.push_back(w.Strings("eventName", {"Play_blip"}));
  boxed.staticProperties.push_back(w.Values<float>("playRange", zk::kF32, {10.0f}));
  boxed.staticProperties.push_back(w.Refs("shapes", {boxA, 0x9999}));  // the second resolves to nothing
  // With a scale of 0 the transform keeps no direction at all, which tests what the loader takes
  // as the front in that case.
  auto& flat = s.Placed("SoundSource", "flat_hum", {0, 0, 9}, {0, 0, 0});  // no third column
  flat.staticProperties.push_back(w.Strings("eventName", {"Play_hum"}));
  s.Placed("Locator", "member_a", {0, 0, 0});
  // The entity just placed, since Placed adds the transform first and the entity after it.
  auto& memberA = s.w.Entities().back();
  memberA.staticProperties.push_back(w.Refs("shapes", {boxA}));
  const std::uint64_t memberAAddress = s.last;
  s.Placed("Locator", "member_b", {0, 0, 0});
  s.w.Entities().back().staticProperties.push_back(w.Refs("shapes", {boxB}));
  const std::uint64_t memberBAddress = s.last;
  auto& parameter = s.Plain("SoundAreaParameter", "hall_param");
  parameter.staticProperties.push_back(w.Strings("ambientEvent", {"Play_amb_x"}));
  parameter.staticProperties.push_back(w.Strings("ambientRtpcName", {"room_tone"}));
  parameter.staticProperties.push_back(w.Values<float>("ambientRtpcValue", zk::kF32, {0.25f}));
  parameter.staticProperties.push_back(Sends(w, {{"Reverb_Hall", 0.75f}, {"Echo", 0.5f}}));
  const std::uint64_t parameterAddress = s.last;
  auto& area = s.Plain("SoundAreaGroup", "hall");
  area.staticProperties.push_back(w.Values<std::int32_t>("priority", zk::kI32, {3}));
  // The broken link stands between two good ones: the loader has to pass over it and still read
  // the member behind it.
  area.staticProperties.push_back(w.Refs("members", {memberAAddress, 0x9999, memberBAddress}));
  area.staticProperties.push_back(w.Refs("parameter", {parameterAddress}));
  const std::uint64_t hallAddress = s.last;
  auto& edgeParameter = s.Plain("SoundAreaEdgeParameter", "edge_param");
  edgeParameter.staticProperties.push_back(w.Values<std::int32_t>("fadeTime", zk::kI32, {1500}));
  const std::uint64_t edgeParameterAddress = s.last;
  auto& edge = s.Plain("SoundAreaEdge", "edge");
  edge.staticProperties.push_back(w.Refs("prevArea", {hallAddress}));
  edge.staticProperties.push_back(w.Refs("parameter", {edgeParameterAddress}));
  auto& global = s.Plain("SoundAreaGlobal", "global");
  global.staticProperties.push_back(w.Strings("volumeRtpc", {"amb_volume"}));
  auto& fx = s.Placed("FxLocatorData", "spark_fx", {2, 1, 0});
  fx.staticProperties.push_back(w.Strings("vfxFile", {"/Assets/qorv/vfx_data/fx/spark.vfx"}, zk::kPath));
  auto& silentFx = s.Placed("FxLocatorData", "no_fx", {2, 1, 0});
  // No file is written at this path, so the locator exists but its effect cannot be read.
  silentFx.staticProperties.push_back(w.Strings("vfxFile", {"/Assets/qorv/vfx_data/fx/missing.vfx"}, zk::kPath));
  return s;
}

TEST_F(StageSoundTest, LoadingReadsTheStageSoundEntities) {
  effectFiles.push_back({"/Assets/qorv/vfx_data/fx/spark.vfx", SoundCallEffect("Play_fx_spark", "Stop_fx_spark",
                                                                               false, false, 0.0f, 4)});
  Start();
  // A placement other than identity shows that places are brought into the world: x gains 100, so
  // the source at (1, 2, 3) is expected at (101, 2, 3).
  const glm::mat4 placement = glm::translate(glm::mat4(1.0f), glm::vec3(100, 0, 0));
  Stage& a = AddStage("a", 7, FirstStage(), placement);
  sound->LoadStageSounds(a);

  const auto& sources = sound->Sources();
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].eventName, "Play_hum");
  // 20 is the range a source gets when its data names none.
  EXPECT_EQ(sources[0].playRange, 20.0f);  // no "playRange"
  EXPECT_EQ(sources[0].position, Vec3(101, 2, 3));
  EXPECT_EQ(sources[0].front, Vec3(0, 0, 1));
  EXPECT_TRUE(sources[0].shapes.empty());
  EXPECT_EQ(sources[1].playRange, 10.0f);
  EXPECT_NEAR(sources[1].front.x, 1.0f, 1e-6f);
  EXPECT_NEAR(sources[1].front.z, 0.0f, 1e-6f);
  // Two links were given and one leads nowhere, so one box is left.
  ASSERT_EQ(sources[1].shapes.size(), 1u);
  EXPECT_EQ(Vec3(sources[1].shapes[0][3]), Vec3(105, 0, 0));
  EXPECT_EQ(sources[2].front, Vec3(0, 0, 1));  // a third column of zero length
  // Object ids count up from 0x20000 in loading order. Loading registers the objects but plays
  // nothing: sources stay off until an update.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(sources[i].object, 0x20000u + i);
    EXPECT_EQ(sources[i].stageId, 7);
    EXPECT_EQ(sources[i].playing, 0u);
    EXPECT_FALSE(sources[i].on);
  }
  const auto* plain = Object(0x20000);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->name, "plain_hum");
  EXPECT_EQ(V(plain->position), Vec3(101, 2, 3));
  ASSERT_NE(Object(0x20002), nullptr);
  EXPECT_EQ(Object(0x20002)->name, "flat_hum");

  ASSERT_EQ(sound->Areas().size(), 1u);
  const StageSoundArea& hall = sound->Areas()[0];
  EXPECT_EQ(hall.name, "hall");
  EXPECT_EQ(hall.priority, 3);
  ASSERT_EQ(hall.shapes.size(), 2u);  // member order; the missing member is skipped
  EXPECT_EQ(Vec3(hall.shapes[0][3]), Vec3(105, 0, 0));
  EXPECT_EQ(Vec3(hall.shapes[1][3]), Vec3(100, 0, 40));
  EXPECT_EQ(hall.ambientEvent, "Play_amb_x");
  EXPECT_EQ(hall.ambientRtpcName, "room_tone");
  EXPECT_EQ(hall.ambientRtpcValue, 0.25f);
  ASSERT_EQ(hall.auxSends.size(), 2u);
  EXPECT_EQ(hall.auxSends[0].bus, "Reverb_Hall");
  EXPECT_EQ(hall.auxSends[0].level, 0.75f);
  EXPECT_EQ(hall.auxSends[1].bus, "Echo");
  ASSERT_EQ(sound->Edges().size(), 1u);
  EXPECT_EQ(sound->Edges()[0].previousArea, "hall");
  EXPECT_EQ(sound->Edges()[0].nextArea, "");  // no link
  EXPECT_EQ(sound->Edges()[0].fadeMilliseconds, 1500.0f);
  EXPECT_EQ(sound->AreaVolumeParameter(), "amb_volume");

  // The locator whose file is missing gets no record and no object id.
  ASSERT_EQ(sound->VfxSounds().size(), 1u);
  const StageVfxSound& spark = sound->VfxSounds()[0];
  EXPECT_EQ(spark.playEvent, "Play_fx_spark");
  EXPECT_EQ(spark.stopEvent, "Stop_fx_spark");
  // Locators draw from the same run of ids as the sources: three sources took 0x20000 to 0x20002.
  EXPECT_EQ(spark.object, 0x20003u);
  EXPECT_EQ(spark.position, Vec3(102, 1, 0));
  EXPECT_EQ(Object(0x20003)->name, "spark_fx");
  // The cache remembers the missing file too, as an entry without a value, so it is not looked for
  // again.
  EXPECT_EQ(sound->VfxSoundCache().size(), 2u);
  EXPECT_FALSE(sound->VfxSoundCache().at("/Assets/qorv/vfx_data/fx/missing.vfx").has_value());
}

TEST_F(StageSoundTest, LoadingTwiceAppendsAndUnloadingKeepsTheOtherStagesInOrder) {
  Start();
  StageScene one;
  one.Placed("SoundSource", "one", {0, 0, 0}).staticProperties.push_back(one.w.Strings("eventName", {"Play_hum"}));
  auto& area = one.Plain("SoundAreaGroup", "room_one");
  (void)area;
  // Sets the parameter name that the end of the test looks for after its stage has gone.
  auto& global = one.Plain("SoundAreaGlobal", "global");
  global.staticProperties.push_back(one.w.Strings("volumeRtpc", {"amb_volume"}));
  StageScene two;
  two.Placed("SoundSource", "two", {0, 0, 0}).staticProperties.push_back(two.w.Strings("eventName", {"Play_hum"}));
  two.Plain("SoundAreaGroup", "room_two");
  Stage& a = AddStage("a", 1, one);
  Stage& b = AddStage("b", 2, two);
  sound->LoadStageSounds(a);
  sound->LoadStageSounds(b);
  // Loading does not check for an earlier load. The objects now are 0x20000 (a), 0x20001 (b) and
  // 0x20002 (a again), so unloading a has to remove records on both sides of b's.
  sound->LoadStageSounds(a);  // again: a second set
  ASSERT_EQ(sound->Sources().size(), 3u);
  EXPECT_EQ(sound->Sources()[2].object, 0x20002u);
  EXPECT_EQ(sound->Areas().size(), 3u);

  // A playing source of the stage stops at once when it goes.
  Listen({0, 0, 0});
  sound->Update(1.0 / 60.0);
  // Ids are kept here, because the records that hold them are removed or moved by the unloading.
  const PlayingId first = sound->Sources()[0].playing;
  const PlayingId second = sound->Sources()[1].playing;
  ASSERT_NE(first, 0u);
  sound->UnloadStageSounds(a);
  ASSERT_EQ(sound->Sources().size(), 1u);
  EXPECT_EQ(sound->Sources()[0].eventName, "Play_hum");
  EXPECT_EQ(sound->Sources()[0].object, 0x20001u);
  ASSERT_EQ(sound->Areas().size(), 1u);
  EXPECT_EQ(sound->Areas()[0].name, "room_two");
  EXPECT_EQ(Object(0x20000), nullptr);
  EXPECT_EQ(Object(0x20002), nullptr);
  EXPECT_NE(Object(0x20001), nullptr);
  // A stop takes effect while the mixer renders, so a short block is needed before asking whether
  // the sound still plays.
  Render(512);
  EXPECT_FALSE(sound->IsPlaying(first));
  EXPECT_TRUE(sound->IsPlaying(second));
  // The area volume parameter stays as the stage set it.
  EXPECT_EQ(sound->AreaVolumeParameter(), "amb_volume");
}

TEST_F(StageSoundTest, ASilentFrontEndStillReadsTheRecords) {
  // The front end exists but Init has not run, so nothing can be posted. The records are still
  // read and removed, and an update leaves the playing id at 0.
  Mount();  // never started
  StageScene s;
  s.Placed("SoundSource", "hum", {0, 0, 0}).staticProperties.push_back(s.w.Strings("eventName", {"Play_hum"}));
  Stage& a = AddStage("a", 1, s);
  sound->LoadStageSounds(a);
  ASSERT_EQ(sound->Sources().size(), 1u);
  sound->Update(1.0 / 60.0);
  EXPECT_EQ(sound->Sources()[0].playing, 0u);
  sound->UnloadStageSounds(a);
  EXPECT_TRUE(sound->Sources().empty());
}

// ---- effect sound information ------------------------------------------------

TEST_F(StageSoundTest, EffectFilesGiveTheirSoundOnce) {
  // `info` is what the file itself says, `recordCurve` what the stage's record makes of it. They
  // differ for curves outside the range: 12 and -1 stay in the cache as read, but both become 9 in
  // the record.
  struct Case {
    const char* path;
    Bytes bytes;
    std::optional<VfxSoundInfo> info;  // none: no record
    std::int32_t recordCurve = 4;
  };
  // Files that are no readable effect are searched for names when they lie in the sound folder. A
  // bare "Play_" is passed over, and a name with the wrong length, 128 for nine letters, is not
  // found. With no stop name the sound ends by a fade of 0.3 s, with one by that event. The same
  // bytes in the fx folder give nothing.
  const std::vector<Case> cases = {
      {"/Assets/qorv/vfx_data/fx/rain.vfx", SoundCallEffect("Play_fx_drip", "Stop_drip", true, true, 0.75f, 12),
       VfxSoundInfo{"Play_fx_drip", "Stop_drip", true, true, 0.75f, 12}, 9},
      {"/Assets/qorv/vfx_data/fx/neg.vfx", SoundCallEffect("Play_fx_drip", "", true, false, 0.5f, 0xFFFFFFFFu),
       VfxSoundInfo{"Play_fx_drip", "", true, false, 0.5f, -1}, 9},
      {"/Assets/qorv/vfx_data/sound/a.vfx", RawNames({{9, "Play_rain"}}),
       VfxSoundInfo{"Play_rain", "", true, false, 0.3f, 4}, 4},
      {"/Assets/qorv/vfx_data/sound/b.vfx", RawNames({{5, "Play_"}, {9, "Play_rain"}, {9, "Stop_rain"}}),
       VfxSoundInfo{"Play_rain", "Stop_rain", false, false, 0.3f, 4}, 4},
      {"/Assets/qorv/vfx_data/sound/c.vfx", RawNames({{5, "Play_"}, {128, "Play_rain"}}), std::nullopt},
      {"/Assets/qorv/vfx_data/fx/d.vfx", RawNames({{9, "Play_rain"}}), std::nullopt},  // not a sound effect
      {"/Assets/qorv/vfx_data/sound/missing.vfx", {}, std::nullopt},
  };
  // A case without bytes is left out of the game, which makes its file the missing one.
  for (const Case& c : cases)
    if (!c.bytes.empty()) effectFiles.push_back({c.path, c.bytes});
  Start();
  StageScene s;
  for (const Case& c : cases)
    s.Placed("FxLocatorData", c.path, {0, 0, 0}).staticProperties.push_back(s.w.Strings("vfxFile", {c.path}, zk::kPath));
  Stage& a = AddStage("a", 1, s);
  sound->LoadStageSounds(a);
  // Counts the records apart from the cases, since a case without sound information leaves no
  // record and the indices drift apart.
  std::size_t record = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // at() throws for an absent key, so this also checks that files without a sound have a cache
    // entry.
    const auto& cached = sound->VfxSoundCache().at(c.path);
    ASSERT_EQ(cached.has_value(), c.info.has_value());
    if (!c.info) continue;
    EXPECT_EQ(cached->playEvent, c.info->playEvent);
    EXPECT_EQ(cached->stopEvent, c.info->stopEvent);
    EXPECT_EQ(cached->stopByFade, c.info->stopByFade);
    EXPECT_EQ(cached->emissionDriven, c.info->emissionDriven);
    EXPECT_FLOAT_EQ(cached->fadeSeconds, c.info->fadeSeconds);
    EXPECT_EQ(cached->fadeCurve, c.info->fadeCurve);
    ASSERT_LT(record, sound->VfxSounds().size());
    EXPECT_EQ(sound->VfxSounds()[record].fadeCurve, c.recordCurve);
    EXPECT_EQ(sound->VfxSounds()[record].playEvent, c.info->playEvent);
    ++record;
  }
  EXPECT_EQ(sound->VfxSounds().size(), record);

  // Each file is read once: a mod's changed file, and the missing one now
  // present, are not read again.
  auto overrides = std::make_shared<hv::test::FakeOverrides>();
  overrides->Set(cases[2].path, RawNames({{9, "Play_snow"}}));
  overrides->Set(cases[6].path, RawNames({{9, "Play_snow"}}));
  vfs.SetOverrides(overrides);
  // Shows that the new file can really be read now; without this the check of the cached miss
  // would prove nothing.
  ASSERT_TRUE(vfs.Read(cases[6].path).has_value());
  sound->LoadStageSounds(a);
  EXPECT_EQ(sound->VfxSoundCache().size(), cases.size());
  EXPECT_EQ(sound->VfxSoundCache().at(cases[2].path)->playEvent, "Play_rain");
  EXPECT_FALSE(sound->VfxSoundCache().at(cases[6].path).has_value());
  // The second load adds its records again, taken from the cache.
  EXPECT_EQ(sound->VfxSounds().size(), 2 * record);
}

// ---- sources -----------------------------------------------------------------

class SourceTest : public StageSoundTest {
 protected:
  // One source at the world's origin with a range of 10 m, loaded but not yet updated, so each
  // test decides where the listener first stands.
  void SetUp() override {
    StageSoundTest::SetUp();
    Start();
    StageScene s;
    auto& source = s.Placed("SoundSource", "hum", {0, 0, 0});
    source.staticProperties.push_back(s.w.Strings("eventName", {"Play_hum"}));
    source.staticProperties.push_back(s.w.Values<float>("playRange", zk::kF32, {10.0f}));
    stage = &AddStage("a", 4, s);
    sound->LoadStageSounds(*stage);
  }
  // With the source at the origin, x is the distance in metres.
  void At(float x) {
    Listen({x, 0, 0});
    sound->Update(1.0 / 60.0);
  }
  const StageSoundSource& Source() { return sound->Sources()[0]; }
  Stage* stage = nullptr;
};

TEST_F(SourceTest, OnWithinTheRangeOffBeyondAFifthMore) {
  hv::test::LogCapture log;
  // The range is inclusive: at exactly 10 m the source goes on.
  At(10.0f);
  ASSERT_TRUE(Source().on);
  const PlayingId first = Source().playing;
  ASSERT_NE(first, 0u);
  // Outside the range but still on, under the same playing id. At 10.4 m the source holds and at
  // 10.6 m it goes off, so a listener moving to and fro at the border does not restart the sound.
  At(10.4f);
  EXPECT_EQ(Source().playing, first);
  At(10.6f);
  EXPECT_FALSE(Source().on);
  EXPECT_EQ(Source().playing, 0u);
  // The record forgets the id at once while the sound fades on. It still plays after 0.25 s and
  // has ended after 12000 + 14400 frames, 0.55 s.
  Render(12000);  // a quarter second: still fading
  EXPECT_TRUE(sound->IsPlaying(first));
  Render(14400);
  EXPECT_FALSE(sound->IsPlaying(first));
  At(9.9f);
  EXPECT_NE(Source().playing, 0u);
  EXPECT_NE(Source().playing, first);
  EXPECT_EQ(log.LinesStartingWith("sound: source"),
            (std::vector<std::string>{"sound: source Play_hum on at 10.0 m (stage 4)",
                                      "sound: source Play_hum off at 10.6 m (stage 4)",
                                      "sound: source Play_hum on at 9.9 m (stage 4)"}));
}

TEST_F(SourceTest, AnEndedOrStoppedSoundInRangeIsPostedAgain) {
  At(1.0f);
  const PlayingId first = Source().playing;
  // Ends the sound behind the source's back: the record still says on and holds the old id, so the
  // update has to notice that nothing plays.
  sound->StopPlaying(first, 0.0f);
  Render(512);
  ASSERT_FALSE(sound->IsPlaying(first));
  // Begins after the first switch-on, so its line is not captured and the list has to stay empty.
  hv::test::LogCapture log;
  At(1.0f);
  const PlayingId second = Source().playing;
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  // StopAll clears the id; the next update posts again without a second "on".
  sound->StopAll();
  EXPECT_EQ(Source().playing, 0u);
  EXPECT_TRUE(Source().on);
  At(1.0f);
  EXPECT_NE(Source().playing, 0u);
  EXPECT_TRUE(log.LinesStartingWith("sound: source").empty());
}

TEST_F(SourceTest, AnInactiveStageSwitchesItsSourcesOff) {
  At(1.0f);
  const PlayingId playing = Source().playing;
  // The listener does not move; the stage's flag alone switches the source off.
  stage->active = false;
  hv::test::LogCapture log;
  At(1.0f);
  EXPECT_FALSE(Source().on);
  EXPECT_EQ(Source().playing, 0u);
  EXPECT_EQ(log.LinesStartingWith("sound: source"),
            std::vector<std::string>{"sound: source Play_hum off (stage 4 inactive)"});
  // Unlike walking out of range, this has no long fade: 512 frames later, about 11 ms, the sound
  // is gone.
  Render(512);
  EXPECT_FALSE(sound->IsPlaying(playing));
  At(1.0f);  // logged once
  EXPECT_EQ(log.LinesStartingWith("sound: source").size(), 1u);
}

// A source is placed once, at the stage's load; captions turned on later, or
// off and on again, still get its place with each of its posts.
TEST_F(StageSoundTest, CaptionsTurnedOnAfterTheLoadGetTheSourcesPlace) {
  Start();
  StageScene s;
  auto& source = s.Placed("SoundSource", "hum", {5, 0, 0});
  source.staticProperties.push_back(s.w.Strings("eventName", {"Play_hum"}));
  source.staticProperties.push_back(s.w.Values<float>("playRange", zk::kF32, {10.0f}));
  sound->LoadStageSounds(AddStage("a", 4, s));
  std::vector<std::optional<Vec3>> places;
  // Keeps the places of the source's event and lets other events pass.
  const auto record = [&](std::uint32_t eventId, std::optional<Vec3> place) {
    if (eventId == audio::HashName32("Play_hum")) places.push_back(place);
  };
  sound->SetCaptionCallback(record);
  // The listener stands at 6 and the source at 5, so a callback that got the listener's place
  // would be noticed.
  Listen({6, 0, 0});
  sound->Update(1.0 / 60.0);
  ASSERT_EQ(places, (std::vector<std::optional<Vec3>>{Vec3(5, 0, 0)}));

  sound->SetCaptionCallback({});
  // Clears the playing id while no callback is set. The update further down posts the sound again,
  // and that post has to bring the place along although the source has not moved.
  sound->StopAll();
  sound->SetCaptionCallback(record);
  sound->Update(1.0 / 60.0);
  EXPECT_EQ(places, (std::vector<std::optional<Vec3>>{Vec3(5, 0, 0), Vec3(5, 0, 0)}));
}

TEST_F(StageSoundTest, ASourceWithBoxesSoundsFromTheirNearestPoint) {
  Start();
  StageScene s;
  // The scale is the full size: this box covers x -2 to 2, y -1 to 1 and z 8 to 12.
  s.Placed("BoxShape", "near", {0, 0, 10}, {4, 2, 4});
  const std::uint64_t nearBox = s.last;
  s.Placed("BoxShape", "far", {30, 0, 0}, {2, 2, 2});
  const std::uint64_t farBox = s.last;
  // More than 80 m from the listener and far out of range, so the source can go on only if its
  // boxes are what is measured.
  auto& source = s.Placed("SoundSource", "hum", {50, 50, 50});
  source.staticProperties.push_back(s.w.Strings("eventName", {"Play_hum"}));
  source.staticProperties.push_back(s.w.Values<float>("playRange", zk::kF32, {5.0f}));
  // The far box comes first, so taking the first box would fail: the nearest one has to be
  // searched for.
  source.staticProperties.push_back(s.w.Refs("shapes", {farBox, nearBox}));
  Stage& a = AddStage("a", 1, s);
  sound->LoadStageSounds(a);
  hv::test::LogCapture log;
  Listen({1, 0, 4});  // 4 m from the near box's face at z = 8
  sound->Update(1.0 / 60.0);
  EXPECT_TRUE(sound->Sources()[0].on);
  EXPECT_EQ(log.LinesStartingWith("sound: source"),
            std::vector<std::string>{"sound: source Play_hum on at 4.0 m (stage 1)"});
  // The nearest point to (1, 0, 4) keeps x and y, which lie within the box, and moves z to the
  // face at 8. The sound object has been moved there from the source's own place.
  EXPECT_EQ(V(Object(0x20000)->position), Vec3(1, 0, 8));
}

// A box flattened to zero on one axis (a zero-thickness box in a stage's
// data) is measured as its rectangle; a box that spans no plane, or a matrix
// of non-finite numbers, gives no point, and neither do no boxes.
TEST(NearestPointOnShapes, FlatBoxesCountAsTheirRectangleDegenerateOnesGiveNoPoint) {
  // Scales first and then moves, so `scale` is the box's full size along each axis and a 0 removes
  // that axis from the matrix.
  const auto box = [](Vec3 at, Vec3 scale) { return glm::scale(glm::translate(glm::mat4(1.0f), at), scale); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<glm::mat4> shapes;
    Vec3 point;
    std::optional<Vec3> nearest;
  };
  // In the first row the 4 m square around x = 100 reaches down to 98, the point nearest to the
  // origin. In the second the point lies above the square and only z changes, from 7 to 0. A shape
  // without a point is passed over beside a usable one: the box at z = 20 with size 2 still gives
  // 19.
  const Case cases[] = {
      {"flat in z", {box({100, 0, 0}, {4, 4, 0})}, {0, 0, 0}, Vec3(98, 0, 0)},
      {"flat in z, above it", {box({100, 0, 0}, {4, 4, 0})}, {101, 1, 7}, Vec3(101, 1, 0)},
      {"flat in x", {box({0, 0, 10}, {0, 4, 4})}, {3, 1, 0}, Vec3(0, 1, 8)},
      {"a line", {box({5, 0, 0}, {0, 0, 4})}, {0, 0, 0}, std::nullopt},
      {"a point", {box({5, 0, 0}, {0, 0, 0})}, {0, 0, 0}, std::nullopt},
      {"not a number", {glm::mat4(nan)}, {0, 0, 0}, std::nullopt},
      {"a line beside a box", {box({5, 0, 0}, {0, 0, 4}), box({0, 0, 20}, {2, 2, 2})}, {0, 0, 0}, Vec3(0, 0, 19)},
      {"a flat box nearer than a box", {box({0, 0, 20}, {2, 2, 2}), box({0, 0, 10}, {2, 2, 0})}, {0, 0, 0},
       Vec3(0, 0, 10)},
      {"no boxes", {}, {1, 2, 3}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Vec3> nearest = NearestPointOnShapes(c.shapes, c.point);
    // Stops the test on a mismatch, so the values below are compared only when both sides have
    // one.
    ASSERT_EQ(nearest.has_value(), c.nearest.has_value()) << c.what;
    if (!nearest) continue;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*nearest)[i], (*c.nearest)[i], 1e-4f) << c.what << " axis " << i;
  }
}

// A source whose only box spans no plane sounds from its own place, not from
// the listener's.
TEST_F(StageSoundTest, ASourceWhoseBoxesGiveNoPointSoundsFromItsPlace) {
  Start();
  StageScene s;
  s.Placed("BoxShape", "line", {0, 0, 0}, {0, 0, 4});
  const std::uint64_t line = s.last;
  auto& source = s.Placed("SoundSource", "hum", {50, 0, 0});
  source.staticProperties.push_back(s.w.Strings("eventName", {"Play_hum"}));
  source.staticProperties.push_back(s.w.Values<float>("playRange", zk::kF32, {5.0f}));
  source.staticProperties.push_back(s.w.Refs("shapes", {line}));
  Stage& a = AddStage("a", 1, s);
  sound->LoadStageSounds(a);
  // The listener is less than 4 m from the line at the origin and within the range of 5. The
  // source would go on if the line counted, or if the listener's own place were used at a distance
  // of 0.
  Listen({1, 2, 3});
  sound->Update(1.0 / 60.0);
  EXPECT_FALSE(sound->Sources()[0].on);
  EXPECT_EQ(sound->Sources()[0].playing, 0u);
  EXPECT_EQ(V(Object(0x20000)->position), Vec3(50, 0, 0));
  // 2 m from the source's own place, which shows that its range still works without the box.
  Listen({48, 0, 0});
  sound->Update(1.0 / 60.0);
  EXPECT_TRUE(sound->Sources()[0].on);
}

// ---- ambience ------------------------------------------------------------------

// Areas A (ambient X, x < 0) and B (ambient Y, x > 0), C (also Y, x > 20),
// with an edge of 2000 ms between A and B and one of 500 ms from C to none.
StageScene AmbienceStage(bool edgeToNone, std::int32_t edgeMilliseconds = 2000) {
  // The boxes are 10 m wide: A covers x from -10.5 to -0.5, B from 0.5 to 10.5 and C from 10.5 to
  // 20.5. The places the tests use, -5, 5 and 15, each lie in one area, and 50 lies in none.
  StageScene s;
  auto& w = s.w;
  const auto area = [&](const char* name, const char* ambient, std::array<float, 3> at) {
    s.Placed("BoxShape", std::string(name) + "_box", at, {10, 10, 10});
    const std::uint64_t box = s.last;
    s.Placed("Locator", std::string(name) + "_member", {0, 0, 0});
    w.Entities().back().staticProperties.push_back(w.Refs("shapes", {box}));
    const std::uint64_t member = s.last;
    auto& parameter = s.Plain("SoundAreaParameter", std::string(name) + "_param");
    parameter.staticProperties.push_back(w.Strings("ambientEvent", {ambient}));
    parameter.staticProperties.push_back(w.Strings("ambientRtpcName", {"room_tone"}));
    parameter.staticProperties.push_back(w.Values<float>("ambientRtpcValue", zk::kF32, {0.5f}));
    const std::uint64_t parameterAddress = s.last;
    auto& group = s.Plain("SoundAreaGroup", name);
    group.staticProperties.push_back(w.Refs("members", {member}));
    group.staticProperties.push_back(w.Refs("parameter", {parameterAddress}));
    // The group was added last, so this is its address, the one the edges link to.
    return s.last;
  };
  const std::uint64_t a = area("A", "Play_amb_x", {-5.5f, 0, 0});
  const std::uint64_t b = area("B", "Play_amb_y", {5.5f, 0, 0});
  const std::uint64_t c = area("C", "Play_amb_y", {15.5f, 0, 0});
  const auto edge = [&](std::uint64_t from, std::uint64_t to, std::int32_t ms) {
    auto& parameter = s.Plain("SoundAreaEdgeParameter", "edge_param");
    parameter.staticProperties.push_back(w.Values<std::int32_t>("fadeTime", zk::kI32, {ms}));
    const std::uint64_t parameterAddress = s.last;
    auto& e = s.Plain("SoundAreaEdge", "edge");
    e.staticProperties.push_back(w.Refs("prevArea", {from}));
    // Without the link the edge leads from its area to no area at all.
    if (to != 0) e.staticProperties.push_back(w.Refs("nextArea", {to}));
    e.staticProperties.push_back(w.Refs("parameter", {parameterAddress}));
  };
  edge(a, b, edgeMilliseconds);
  if (edgeToNone) edge(c, 0, 500);
  auto& global = s.Plain("SoundAreaGlobal", "global");
  global.staticProperties.push_back(w.Strings("volumeRtpc", {"amb_volume"}));
  return s;
}

class AmbienceTest : public StageSoundTest {
 protected:
  void Load(bool edgeToNone, std::int32_t edgeMilliseconds = 2000) {
    Start();
    Stage& a = AddStage("a", 3, AmbienceStage(edgeToNone, edgeMilliseconds));
    sound->LoadStageSounds(a);
  }
  // Moves the listener and advances the fades by `dt`. At the default, ten ticks make one second.
  void Tick(Vec3 at, float dt = 0.1f) {
    Listen(at);
    sound->Update(dt);
  }
  // The pointer leads into the front end's own list, so it has to be looked up again after an
  // update that may add or remove layers.
  const AmbienceLayer* Layer(const std::string& event) {
    for (const AmbienceLayer& layer : sound->AmbienceLayers())
      if (layer.eventName == event) return &layer;
    return nullptr;
  }
};

TEST_F(AmbienceTest, AnEdgeFadesOneAmbienceIntoTheNext) {
  Load(false);
  hv::test::LogCapture log;
  Tick({-5, 0, 0});
  ASSERT_EQ(sound->AmbienceLayers().size(), 1u);
  // A copy, since the layer is gone by the end of the test while its object id is still needed to
  // show that the object went with it.
  const AmbienceLayer x = *Layer("Play_amb_x");
  EXPECT_EQ(x.gain, 1.0f);  // no edge from none: at once
  EXPECT_EQ(x.object, 0x7C000000u);
  EXPECT_EQ(Object(x.object)->name, "Ambient");
  EXPECT_TRUE(sound->IsPlaying(x.playing));

  Tick({5, 0, 0});
  // Gain per second. One millisecond is added to the edge's 2000, so a tick of 0.1 s moves a gain
  // by 0.1 * 1000 / 2001 = 0.04998.
  const float rate = 1000.0f / 2001.0f;
  ASSERT_EQ(sound->AmbienceLayers().size(), 2u);
  EXPECT_FLOAT_EQ(Layer("Play_amb_x")->rate, rate);
  EXPECT_FLOAT_EQ(Layer("Play_amb_y")->rate, rate);
  EXPECT_FLOAT_EQ(Layer("Play_amb_x")->gain, 1.0f - 0.1f * rate);
  EXPECT_FLOAT_EQ(Layer("Play_amb_y")->gain, 0.1f * rate);
  EXPECT_EQ(Layer("Play_amb_y")->object, 0x7C000001u);
  EXPECT_EQ(sound->CurrentAreaName(), "B");
  // Nothing has been rendered yet, so both lines carry sample 0.
  EXPECT_EQ(log.LinesStartingWith("sound: area"),
            (std::vector<std::string>{"sound: area A (ambient Play_amb_x) at sample 0",
                                      "sound: area B (ambient Play_amb_y) at sample 0"}));
  // Twenty ticks in all bring the fade to 20 * 0.04998 = 0.9995, just short of its end, so X is
  // still there. The next ticks take it past 1.
  for (int i = 0; i < 19; ++i) Tick({5, 0, 0});
  ASSERT_NE(Layer("Play_amb_x"), nullptr);
  for (int i = 0; i < 2; ++i) Tick({5, 0, 0});
  EXPECT_EQ(Layer("Play_amb_x"), nullptr);  // faded out: gone with its object
  EXPECT_EQ(Object(x.object), nullptr);
  EXPECT_EQ(Layer("Play_amb_y")->gain, 1.0f);
  EXPECT_EQ(sound->AmbienceLayers().size(), 1u);
}

// A fade time below 0 in a file is no fade: the next area's ambience takes
// over at once (-2 would run the fade backwards, -1 divide by 0 and give a
// silent NaN gain on a tick of no time).
class NegativeFadeTest : public AmbienceTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(NegativeFadeTest, IsNoFade) {
  Load(false, GetParam());
  // The negative time is raised to 0 when the stage is loaded, before a rate can be worked out
  // from it.
  EXPECT_EQ(sound->Edges()[0].fadeMilliseconds, 0.0f);
  Tick({-5, 0, 0});
  // Enters B with no time passing, the tick on which a bad rate would spoil the gain. The tick
  // after it has to find the change complete.
  Tick({5, 0, 0}, 0.0f);
  Tick({5, 0, 0});
  ASSERT_NE(Layer("Play_amb_y"), nullptr);
  EXPECT_EQ(Layer("Play_amb_y")->gain, 1.0f);
  EXPECT_EQ(Layer("Play_amb_x"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(FadeTimes, NegativeFadeTest, ::testing::Values(-2, -1));

TEST_F(AmbienceTest, TheAreaVolumeParameterFollowsTheLayerGain) {
  Load(false);
  Tick({-5, 0, 0});
  // Skips the voice's start, so that the peak taken next is that of the steady tone.
  Render(512);
  const float whole = Peak(Render(2400));
  // Across the edge for a second: X at about 0.5 gain, -20 dB.
  for (int i = 0; i < 10; ++i) Tick({5, 0, 0});
  const AmbienceLayer* x = Layer("Play_amb_x");
  ASSERT_NE(x, nullptr);
  ASSERT_NEAR(x->gain, 0.5f, 0.01f);
  // Y's layer alone: stop X to hear it.
  sound->StopPlaying(x->playing, 0.0f);
  // Lets the stop take hold, so that X is not in the block measured next.
  Render(512);
  const float y = Peak(Render(2400));
  // The layer's gain is the value of "amb_volume", turned into decibels by the bank's curve and
  // then into amplitude: 0.5 gives -20 dB and a factor of 0.1. Both events play the same wave, so
  // X at full gain serves as the measure for Y.
  const float expected = whole * std::pow(10.0f, (-40.0f + 40.0f * Layer("Play_amb_y")->gain) / 20.0f);
  EXPECT_NEAR(y, expected, 0.1f * expected);
}

TEST_F(AmbienceTest, EnteringAnAreaSetsItsAmbientParameter) {
  Load(false);
  // This event has no volume parameter, so its peak is the full level of the wave that the probe
  // plays too.
  sound->PostEvent("Play_hum", nullptr);
  const float whole = Peak(Render(2400));
  sound->StopAll();
  Render(512);
  // Before any area the probe's parameter is at its default (0): -40 dB.
  sound->PostEvent("Play_probe", nullptr);
  // -40 dB is a factor of 0.01.
  EXPECT_NEAR(Peak(Render(2400)), whole * 0.01f, whole * 0.002f);
  sound->StopAll();
  Render(512);
  Tick({-5, 0, 0});  // area A: "room_tone" 0.5, -20 dB
  // The ambience plays the same wave and would add to the peak, so it is stopped before the probe
  // is measured.
  sound->StopPlaying(Layer("Play_amb_x")->playing, 0.0f);
  sound->PostEvent("Play_probe", nullptr);
  Render(512);
  // -20 dB is a factor of 0.1, which the probe reaches only if the area's value of 0.5 was set on
  // entering.
  EXPECT_NEAR(Peak(Render(2400)), whole * 0.1f, whole * 0.01f);
}

// B and C name the same event and no edge joins them. The change of area alone must not restart
// it, so the playing id has to stay the same with the gain at 1.
TEST_F(AmbienceTest, TheSameAmbienceCarriesOnAcrossAreas) {
  Load(false);
  Tick({5, 0, 0});
  const AmbienceLayer y = *Layer("Play_amb_y");
  Tick({15, 0, 0});
  ASSERT_EQ(sound->AmbienceLayers().size(), 1u);
  EXPECT_EQ(Layer("Play_amb_y")->gain, 1.0f);
  EXPECT_EQ(Layer("Play_amb_y")->playing, y.playing);
  EXPECT_EQ(sound->CurrentAreaName(), "C");
}

TEST_F(AmbienceTest, LeavingEveryAreaFadesAtAnEdgeToNone) {
  Load(true);
  Tick({15, 0, 0});  // the edge joins none and C either way: in over half a second
  // The 500 ms edge follows the same rule as the longer one: 0.1 * 1000 / 501 = 0.1996 per tick.
  EXPECT_FLOAT_EQ(sound->AmbienceLayers().at(0).gain, 0.1f * 1000.0f / 501.0f);
  // Six ticks add up to 1.1976, and the gain has to stop at 1.
  for (int i = 0; i < 5; ++i) Tick({15, 0, 0});
  ASSERT_EQ(sound->AmbienceLayers().at(0).gain, 1.0f);
  hv::test::LogCapture log;
  // Past the end of C at 20.5, so no area holds the listener any more.
  Tick({50, 0, 0});
  EXPECT_EQ(log.LinesStartingWith("sound: area"), std::vector<std::string>{"sound: area none (ambient ) at sample 0"});
  EXPECT_EQ(sound->CurrentAreaName(), "");
  ASSERT_EQ(sound->AmbienceLayers().size(), 1u);
  EXPECT_FLOAT_EQ(sound->AmbienceLayers()[0].rate, 1000.0f / 501.0f);
  EXPECT_FLOAT_EQ(sound->AmbienceLayers()[0].gain, 1.0f - 0.1f * 1000.0f / 501.0f);
}

TEST_F(AmbienceTest, LeavingEveryAreaWithoutAnEdgeEndsTheAmbienceAtOnce) {
  Load(false);
  Tick({15, 0, 0});
  // Read before leaving, as the layer that holds the id is removed by the next tick.
  const std::uint64_t object = sound->AmbienceLayers().at(0).object;
  hv::test::LogCapture log;
  Tick({50, 0, 0});
  EXPECT_EQ(log.LinesStartingWith("sound: area"), std::vector<std::string>{"sound: area none (ambient ) at sample 0"});
  EXPECT_TRUE(sound->AmbienceLayers().empty());
  EXPECT_EQ(Object(object), nullptr);
}

// ---- effect locators ---------------------------------------------------------

class LocatorTest : public StageSoundTest {
 protected:
  void Load() {
    // Three files for three ways to end or drive a sound: spark posts a stop event, drip fades
    // over half a second, emit follows its emitter. They are listed before Start(), which writes
    // the game.
    effectFiles.push_back({"/Assets/qorv/vfx_data/fx/spark.vfx",
                           SoundCallEffect("Play_fx_spark", "Stop_fx_spark", false, false, 0.0f, 4)});
    effectFiles.push_back({"/Assets/qorv/vfx_data/fx/drip.vfx",
                           SoundCallEffect("Play_fx_drip", "", true, false, 0.5f, 4)});
    effectFiles.push_back({"/Assets/qorv/vfx_data/fx/emit.vfx",
                           SoundCallEffect("Play_fx_emit", "", true, true, 0.0f, 4)});
    Start();
    StageScene s;
    // The order fixes the indices the tests use with Record(): 0 spark, 1 drip, 2 emit, and 3 for
    // the hidden locator added after them.
    for (const char* name : {"spark", "drip", "emit"}) {
      auto& e = s.Placed("FxLocatorData", name, {1, 2, 3});
      e.staticProperties.push_back(
          s.w.Strings("vfxFile", {fmt::format("/Assets/qorv/vfx_data/fx/{}.vfx", name)}, zk::kPath));
    }
    // A locator whose "flags" bit 0 is clear stays off.
    auto& hidden = s.Placed("FxLocatorData", "hidden", {1, 2, 3});
    hidden.staticProperties.push_back(s.w.Strings("vfxFile", {"/Assets/qorv/vfx_data/fx/spark.vfx"}, zk::kPath));
    // 6 is binary 110: other bits are set, so the test shows that bit 0 alone decides.
    hidden.staticProperties.push_back(s.w.Values<std::uint32_t>("flags", zk::kU32, {6}));
    stage = &AddStage("a", 5, s);
    sound->LoadStageSounds(*stage);
    ASSERT_EQ(sound->VfxSounds().size(), 4u);
  }
  const StageVfxSound& Record(std::size_t i) { return sound->VfxSounds()[i]; }
  // The switches a script would set for the locator's entity. The record follows them at the next
  // update, not at once.
  EntitySwitchRecord& Switches(std::size_t i) { return stage->EntitySwitches(Record(i).entity); }
  Stage* stage = nullptr;
};

// The effects scene stand-in: emitters by (stage, entity).
struct FakeEmitters : VfxEmission {
  std::map<std::pair<std::uint64_t, const zelk2::Entity*>, bool> emitting;
  bool IsEmitting(std::uint64_t stageId, const zelk2::Entity* entity) const override {
    // An emitter that was not entered counts as not emitting, so a test names just those it turns
    // on.
    const auto found = emitting.find({stageId, entity});
    return found != emitting.end() && found->second;
  }
};

TEST_F(LocatorTest, ASwitchedOnLocatorSoundsOncePerSwitchOn) {
  Load();
  hv::test::LogCapture log;
  sound->Update(1.0 / 60.0);
  ASSERT_TRUE(Record(0).on);
  const PlayingId spark = Record(0).playing;
  ASSERT_NE(spark, 0u);
  EXPECT_TRUE(Record(1).on);
  EXPECT_FALSE(Record(3).on);  // flags bit 0 clear
  EXPECT_EQ(Record(3).playing, 0u);
  // Spark and drip. The emission-driven locator is left to UpdateVfxSounds and the hidden one
  // stays off, so neither logs a post.
  EXPECT_EQ(log.LinesStartingWith("sound: vfx").size(), 2u);
  EXPECT_EQ(log.LinesStartingWith("sound: vfx")[0],
            "sound: vfx Play_fx_spark at (1.00 2.00 3.00), frame 0, sample 0, emission false");
  // Ended, it is not restarted while the locator stays on.
  sound->StopPlaying(spark, 0.0f);
  Render(512);
  sound->Update(1.0 / 60.0);
  // The record keeps the id of the ended sound. A source in range would be posted again here; a
  // locator posts once for each switch-on.
  EXPECT_EQ(Record(0).playing, spark);
  EXPECT_EQ(log.LinesStartingWith("sound: vfx").size(), 2u);

  // A script switches it off and on again: one post more.
  Switches(0).enable = false;
  // The update between the two changes is needed: switches are compared once per update, and off
  // and on again between two updates would go unnoticed.
  sound->Update(1.0 / 60.0);
  EXPECT_FALSE(Record(0).on);
  Switches(0).enable = true;
  sound->Update(1.0 / 60.0);
  EXPECT_NE(Record(0).playing, spark);
  EXPECT_EQ(log.LinesStartingWith("sound: vfx Play_fx_spark").size(), 2u);
}

TEST_F(LocatorTest, SwitchedOffItPostsItsStopEventOrFades) {
  Load();
  sound->Update(1.0 / 60.0);
  const PlayingId spark = Record(0).playing;
  const PlayingId drip = Record(1).playing;
  // Either switch is enough to turn a locator off, so one test uses `visible` for the first and
  // `enable` for the second.
  Switches(0).visible = false;
  Switches(1).enable = false;
  sound->Update(1.0 / 60.0);
  EXPECT_EQ(Record(0).playing, 0u);
  EXPECT_EQ(Record(1).playing, 0u);
  EXPECT_TRUE(sound->IsEventPlaying("Stop_fx_spark"));  // posted on the locator's object
  Render(12000);                                        // the drip fades over half a second
  EXPECT_TRUE(sound->IsPlaying(drip));
  EXPECT_TRUE(sound->IsPlaying(spark));  // a stop event of a bank would end it; ours plays silence
  // Together with the block above this makes 26400 frames, 0.55 s, just past the fade of 0.5 s.
  Render(14400);
  EXPECT_FALSE(sound->IsPlaying(drip));
  // An inactive stage switches its locators off too.
  Switches(0).visible = true;
  sound->Update(1.0 / 60.0);
  // Confirms that it is on again, or the check after the stage goes inactive would hold from the
  // start.
  ASSERT_TRUE(Record(0).on);
  stage->active = false;
  sound->Update(1.0 / 60.0);
  EXPECT_FALSE(Record(0).on);
}

// A locator switched off fades its sound with the effect file's curve: its
// level three quarters into a one-second fade matches that of the same
// sound stopped directly over one second with the curve the file names
// (kept to 9). The curves of the rows end at different levels there.
struct FadeRow {
  // The curve as the effect file stores it; `usedCurve` is the one the stop is expected to use. In
  // the row {12, 9} they differ.
  std::uint64_t storedCurve;
  int usedCurve;
};
class LocatorFadeTest : public StageSoundTest, public testing::WithParamInterface<FadeRow> {
 protected:
  // The level 0.75 s after `stop` as a share of the level before it.
  float FadeShare(const std::function<void()>& stop) {
    const float before = Peak(Render(4800));
    // A silent start would make both shares 0 and let any curve pass.
    EXPECT_GT(before, 0.05f);
    stop();
    // Leaves out half of the measured block, so that the 960 frames read next lie around 36000,
    // which is 0.75 s after the stop.
    Render(36000 - 480);
    // The lower bound keeps a silent start from dividing by 0.
    return Peak(Render(960)) / std::max(before, 1e-6f);
  }
};

TEST_P(LocatorFadeTest, ASwitchedOffLocatorFadesWithItsFilesCurve) {
  const FadeRow& r = GetParam();
  effectFiles = {{"/Assets/qorv/vfx_data/fx/fade.vfx",
                  SoundCallEffect("Play_fx_drip", "", true, false, 1.0f, r.storedCurve)}};
  Start();
  StageScene s;
  s.Placed("FxLocatorData", "fade", {1, 2, 3})
      .staticProperties.push_back(s.w.Strings("vfxFile", {"/Assets/qorv/vfx_data/fx/fade.vfx"}, zk::kPath));
  Stage& stage = AddStage("a", 6, s);
  sound->LoadStageSounds(stage);
  ASSERT_EQ(sound->VfxSounds().size(), 1u);
  sound->Update(1.0 / 60.0);
  ASSERT_NE(sound->VfxSounds()[0].playing, 0u);
  const float faded = FadeShare([&] {
    stage.EntitySwitches(sound->VfxSounds()[0].entity).enable = false;
    sound->Update(1.0 / 60.0);
  });
  Render(48000);  // the fade is over
  const std::uint64_t object = sound->VfxSounds()[0].object;
  // Posted on the locator's own object, so place and distance affect both measurements alike and
  // the fade is the only difference.
  const PlayingId direct = sound->System().PostEvent("Play_fx_drip", object);
  ASSERT_NE(direct, 0u);
  // The same second of fade, asked for directly from the sound system with the expected curve.
  const float reference = FadeShare([&] { sound->System().StopPlayingId(direct, 1.0f, r.usedCurve); });
  EXPECT_NEAR(faded, reference, 0.02f) << "curve " << r.usedCurve;
}

INSTANTIATE_TEST_SUITE_P(Curves, LocatorFadeTest,
                         testing::Values(FadeRow{0, 0}, FadeRow{1, 1}, FadeRow{4, 4}, FadeRow{8, 8}, FadeRow{12, 9}),
                         [](const testing::TestParamInfo<FadeRow>& info) {
                           // Names each case after the stored curve, as in "Stored12". Test names
                           // may hold letters and digits only, so there is no separator.
                           return "Stored" + std::to_string(info.param.storedCurve);
                         });

// StopAll and Reset end the locators' sounds; those still switched on post
// again at the next update, without being switched off and on.
TEST_F(LocatorTest, AfterStopAllOrResetASwitchedOnLocatorSoundsAgain) {
  Load();
  sound->Update(1.0 / 60.0);
  // Opened after the first update, so the count of posts starts at 0 and each pass has to add one.
  hv::test::LogCapture log;
  for (const char* stop : {"StopAll", "Reset"}) {
    // In the second pass this is the id posted at the end of the first, so Reset is tested on a
    // sound that plays.
    const PlayingId before = Record(0).playing;
    ASSERT_NE(before, 0u) << stop;
    const std::size_t posts = log.LinesStartingWith("sound: vfx Play_fx_spark").size();
    if (std::strcmp(stop, "Reset") == 0) {
      sound->Reset();
    } else {
      sound->StopAll();
    }
    Render(512);
    EXPECT_FALSE(sound->IsPlaying(before)) << stop;
    EXPECT_EQ(Record(0).playing, 0u) << stop;
    // Here a locator differs from a source, which stays on through StopAll. Since a locator posts
    // when it goes on, the flag has to be cleared for the next update to post again.
    EXPECT_FALSE(Record(0).on) << stop;
    sound->Update(1.0 / 60.0);
    EXPECT_TRUE(Record(0).on) << stop;
    EXPECT_NE(Record(0).playing, before) << stop;
    EXPECT_TRUE(sound->IsPlaying(Record(0).playing)) << stop;
    EXPECT_EQ(log.LinesStartingWith("sound: vfx Play_fx_spark").size(), posts + 1) << stop;
    EXPECT_FALSE(Record(3).on) << stop;  // one switched off stays silent
    EXPECT_EQ(Record(3).playing, 0u) << stop;
  }
}

TEST_F(LocatorTest, AnEmissionDrivenLocatorSoundsOnlyWhileItsEmitterEmits) {
  Load();
  FakeEmitters scene;
  sound->Update(1.0 / 60.0);
  EXPECT_FALSE(Record(2).on);  // not the tick's pass
  // The locator's switches turn the record on, and the emitter decides whether it sounds. So `on`
  // can be true while nothing is posted.
  sound->UpdateVfxSounds(scene);
  EXPECT_TRUE(Record(2).on);
  EXPECT_EQ(Record(2).playing, 0u);  // no emitter
  // 5 is the id that Load() gives the stage; with another one the emitter would not be found.
  scene.emitting[{5, Record(2).entity}] = true;
  sound->UpdateVfxSounds(scene);
  const PlayingId first = Record(2).playing;
  ASSERT_NE(first, 0u);
  // A second pass during the sound must not start it twice.
  sound->UpdateVfxSounds(scene);
  EXPECT_EQ(Record(2).playing, first);  // still playing
  // 960 frames are 20 ms, twice the length of the blip.
  Render(960);                          // the blip ends
  sound->UpdateVfxSounds(scene);
  EXPECT_NE(Record(2).playing, first);  // emitting: again
  const PlayingId second = Record(2).playing;
  Render(960);
  scene.emitting[{5, Record(2).entity}] = false;
  sound->UpdateVfxSounds(scene);
  // The id of the ended blip stays in the record, so equality here means that no new one was
  // posted.
  EXPECT_EQ(Record(2).playing, second);  // not again while it does not emit
}

TEST_F(LocatorTest, AMutedEffectStaysSilentWhileItsRecordSwitches) {
  // Set before Load(), which starts the sound front end.
  env.Set("HV_MUTE_EVENT", "Play_fx_spark");
  Load();
  sound->Update(1.0 / 60.0);
  // The record follows its switches as usual and only the post is held back, so the playing id
  // stays 0 and the switch-off below still has to work.
  EXPECT_TRUE(Record(0).on);
  EXPECT_EQ(Record(0).playing, 0u);
  EXPECT_FALSE(sound->IsEventPlaying("Play_fx_spark"));
  EXPECT_NE(Record(1).playing, 0u);  // the others play
  Switches(0).enable = false;
  sound->Update(1.0 / 60.0);
  EXPECT_FALSE(Record(0).on);
}

TEST_F(LocatorTest, UnloadingStopsAndUnregistersTheLocators) {
  Load();
  sound->Update(1.0 / 60.0);
  // Read before the unloading, which empties the list of records.
  const std::uint64_t object = Record(0).object;
  ASSERT_NE(Object(object), nullptr);
  sound->UnloadStageSounds(*stage);
  EXPECT_TRUE(sound->VfxSounds().empty());
  EXPECT_EQ(Object(object), nullptr);
  // The stop event is posted while the object still exists, and it goes on playing after the
  // object has been unregistered.
  EXPECT_TRUE(sound->IsEventPlaying("Stop_fx_spark"));
}

}  // namespace
}  // namespace hv::game
