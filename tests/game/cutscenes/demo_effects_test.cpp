// Demo lights and effects as the event functors drive them: the light
// commands with their defaults and tables, the light constraint, effect
// creation with the sound its file carries, kill, move, attach, parameter
// overrides, the sound-name scan of sound-folder files, and the end-frame
// and fade-curve rules. Nodes are built in memory and dispatched through
// RunFunctor; effect files come from VfxWriter through the file system's
// replacement files. The effect sounds on their sound objects are tested
// with the real game sound (tests/game/sound).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "game/cutscenes/demo_effects.h"
#include "game/cutscenes/demo_light_commands.h"
#include "game/cutscenes/demo_player.h"
#include "support/anim/event_block_writer.h"
#include "support/anim/file_writers.h"
#include "support/common/log_capture.h"
#include "support/effect/vfx_writer.h"
#include "support/game/running_demos.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::test {
namespace {

using game::DemoEffect;
using game::DemoLight;
using game::DemoLightCommand;
using game::DemoPlayer;
using game::RunningDemo;
using Bytes = std::vector<std::uint8_t>;

// Parameter codes, not instance ids: a command finds the light, effect or file id it works on
// under these codes. LightCommand and Create write them, so a changed value here would leave the
// commands without their target.
constexpr std::uint32_t kLightId = 0x0c8d2f3d;
constexpr std::uint32_t kEffectId = 0xef98a387;
constexpr std::uint32_t kFileId = 0xc5d7e215;
constexpr std::uint64_t kKill = 0x62b47a5b81ecull;
constexpr std::uint64_t kMove = 0x0f4338f4bc1bull;
// The same value as the second entry of kCreateKinds. It has its own name because the end-frame
// tests need the kind that reads a "Time" parameter.
constexpr std::uint64_t kTimed = 0x203658b3a68bull;
constexpr std::uint64_t kCreateKinds[] = {0xba70c25c5ca2ull, 0x203658b3a68bull, 0x02f0e5f78c3cull,
                                          0xe3ed34f2d068ull, 0x8cd77e7f0e7eull, 0x458172c4fcb2ull};
// The three paths cover the ways an effect may have a sound: a sound call node in the file, a name
// scanned from the raw bytes of a file in the sound folder, and no sound at all. The constructor
// stores a file under each.
constexpr char kSoundFx[] = "/Assets/qorv/effect/vfx_data/fx/spark.vfx";
constexpr char kSoundFolderFx[] = "/Assets/qorv/effect/vfx_data/sound/hum.vfx";
constexpr char kSilentFx[] = "/Assets/qorv/effect/vfx_data/fx/smoke.vfx";

// The enum value is the index into the key table, so the order of DemoLightCommand and of both
// tables must agree. Spot and Point give the different keys of one command for the two kinds of
// light.
std::uint64_t Spot(DemoLightCommand c) { return game::DemoLightKeys().keys[static_cast<std::size_t>(c)]; }
std::uint64_t Point(DemoLightCommand c) { return game::DemoPointLightKeys().keys[static_cast<std::size_t>(c)]; }

// An effect file with one sound call node.
Bytes SoundCallEffect(const std::string& play, const std::string& stop, bool fade, float seconds,
                      std::uint64_t curve) {
  // The fade flag, seconds and curve are written under hashed field keys. They come back on the
  // created effect as stopWithFade, stopFadeTime and stopFadeCurve.
  VfxWriter w;
  w.AddNode("FxModuleGraph");
  const auto call = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(call, "soundEvent", play).String(call, "soundStop", stop);
  w.Int(call, 0x37CD447Cu, fade ? 1 : 0).Float(call, 0xD2ECAC68u, seconds).Int(call, 0xE3A9CADAu, curve);
  return w.Build();
}

// A valid effect file whose graph has no sound call node, so it parses but yields no sound event.
Bytes WithoutSoundEffect() {
  VfxWriter w;
  w.AddNode("FxModuleGraph");
  return w.Build();
}

// Bytes with `text` stored after a uint16 length, behind a prefix.
Bytes LengthPrefixed(std::uint16_t length, const std::string& text, const std::string& prefix = "not vfx ") {
  // The length is stored low byte first, so 8 becomes the bytes 8, 0. It is taken as given and not
  // computed from the text, which lets a case claim 20 bytes and supply 6.
  Bytes out(prefix.begin(), prefix.end());
  out.push_back(static_cast<std::uint8_t>(length));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Fixture shared by the light and effect tests. A test takes a running demo from Demo(), builds
// nodes with the helpers and hands them to Run, which calls the player directly, so no stream or
// clock is needed. Demo, player and effect files share the fixture's info and overrides.
class DemoEffectsTest : public testing::Test {
 protected:
  // The registered names let a light id, which is the hash of a name, be turned back into "Bulb",
  // "Lamp" or "Weak". The type strings beside them decide which lights are points; "Weak" differs
  // from "Bulb" only in the case of its type.
  DemoEffectsTest() : player(nullptr, &vfs) {
    vfs.SetOverrides(files);
    files->Set(kSoundFx, SoundCallEffect("Play_spark", "Stop_spark", false, 0.0f, 4));
    files->Set(kSoundFolderFx, LengthPrefixed(8, "Play_hum"));
    files->Set(kSilentFx, WithoutSoundEffect());
    info->demoId = "d";
    info->setupLights = {{"Bulb", "Point"}, {"Lamp", "Spot"}, {"Weak", "point"}};
    for (const auto& [name, type] : info->setupLights) player.demoNames[HashName48(name)] = name;
  }

  // The demo gets the fixture's own info object, so file parameters and setup lights that a test
  // puts there are the ones the player looks up. The returned demo is owned by the player and is
  // gone once player.demos is cleared.
  RunningDemo& Demo(double frame = 0.0) {
    RunningDemo& d = AddRunningDemo(player, StartedDemo("d", frame));
    d.info = info;
    return d;
  }

  // Builds an event that is already decoded, with a single section. Equal start and end make a
  // one-frame event, which gives the created light or effect no end frame; a later end makes a
  // range.
  DemoEvent& Functor(std::uint64_t kind, std::int32_t start = 0, std::int32_t end = 0) {
    DemoEvent& e = nodes.emplace_back();
    e.type = kEventExecCommand;
    e.functor = true;
    e.functorCode = kind;
    e.sections = {{start, end, false, false}};
    return e;
  }
  // The index is the slot the value is about to take, so callers pass the size of the value array
  // before they push to it. Pushing first would point the parameter one slot too far.
  static DemoEventParam& Param(DemoEvent& e, std::uint32_t key, std::uint8_t type, std::size_t index) {
    DemoEventParam& p = e.params.emplace_back();
    p.code = key;
    p.paramType = type;
    p.valueIndex = static_cast<std::uint16_t>(index);
    return p;
  }
  // With a second value the parameter is interpolated and its two ends lie side by side. For 100
  // and 300 in an empty event, valueIndex is 0 and the values are floats[0] and floats[1].
  static void Float(DemoEvent& e, std::uint32_t key, float a, std::optional<float> b = std::nullopt) {
    DemoEventParam& p = Param(e, key, kParamFloat, e.floats.size());
    e.floats.push_back(a);
    if (b) {
      p.interpolated = true;
      e.floats.push_back(*b);
    }
  }
  // Booleans live in the integer array as 1 or 0. rawIntCount is brought up to date after each
  // push so that it matches the array.
  static void Bool(DemoEvent& e, std::uint32_t key, bool v) {
    Param(e, key, kParamBool, e.ints.size());
    e.ints.push_back(v ? 1 : 0);
    e.rawIntCount = static_cast<std::uint32_t>(e.ints.size());
  }
  // Ids and name hashes are 64-bit values kept in the event's strings array, so their index counts
  // separately from floats and ints.
  static void Code(DemoEvent& e, std::uint32_t key, std::uint64_t v) {
    Param(e, key, kParamCode, e.strings.size());
    e.strings.push_back(v);
  }
  // Four floats are stored whatever the type, including for kParamVec3, and the index names the
  // first. The type decides how the reader treats them: kParamVec4b is read as a rotation.
  static void Vector(DemoEvent& e, std::uint32_t key, glm::vec4 a, std::uint8_t type = kParamVec4) {
    DemoEventParam& p = Param(e, key, type, e.floats.size());
    p.components = 4;
    for (int i = 0; i < 4; ++i) e.floats.push_back(a[i]);
  }
  // Adds the light id as the first parameter; a test then appends the command's own fields to the
  // returned event. Without further parameters the command still creates the light if the demo
  // lacks it.
  DemoEvent& LightCommand(std::uint64_t kind, std::uint64_t id, std::int32_t start = 0, std::int32_t end = 0) {
    DemoEvent& e = Functor(kind, start, end);
    Code(e, kLightId, id);
    return e;
  }
  // A file id that matches no file parameter or name, such as 0, gives an effect without a sound,
  // which is enough for tests about frames, ids and movement.
  DemoEvent& Create(std::uint64_t kind, std::uint64_t id, std::uint64_t file, std::int32_t start = 0,
                    std::int32_t end = 0) {
    DemoEvent& e = Functor(kind, start, end);
    Code(e, kEffectId, id);
    Code(e, kFileId, file);
    return e;
  }
  // t is the place within the event's range, 0 at its start and 1 at its end, and is passed in
  // rather than worked out from the sections. The defaults make a start call that uses the end
  // values.
  void Run(RunningDemo& d, const DemoEvent& e, float t = 1.0f, bool start = true) { player.RunFunctor(d, e, t, start); }

  // Declared before the player, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse, so the file system outlives the player.
  Vfs vfs;
  std::shared_ptr<FakeOverrides> files = std::make_shared<FakeOverrides>();
  std::shared_ptr<game::DemoInfo> info = std::make_shared<game::DemoInfo>();
  DemoPlayer player;
  // A deque, because the helpers return references to its elements and adding at the end of a
  // deque leaves those valid. A vector could move its events when the next one is built.
  std::deque<DemoEvent> nodes;
};

// ---- Lights -----------------------------------------------------------------

TEST_F(DemoEffectsTest, ALightIsNamedByItsIdAndCreatedWithTheDefaults) {
  RunningDemo& d = Demo();
  // SetBias without a bias parameter creates the light and changes no field, so what is checked
  // below are the creation defaults.
  Run(d, LightCommand(Spot(DemoLightCommand::kSetBias), HashName48("Lamp")));
  Run(d, LightCommand(Spot(DemoLightCommand::kSetBias), 0xabcdef));  // no name: the id in hex
  // The same id again finds the existing light, hence two lights after three commands.
  Run(d, LightCommand(Spot(DemoLightCommand::kSetBias), HashName48("Lamp")));
  ASSERT_EQ(d.lights.size(), 2u);
  const DemoLight& lamp = d.lights[0];
  EXPECT_EQ(lamp.demoName, "d");
  EXPECT_EQ(lamp.name, "Lamp");
  EXPECT_EQ(d.lights[1].name, "0xabcdef");
  EXPECT_FALSE(lamp.isPoint);
  EXPECT_TRUE(lamp.enabled);
  EXPECT_EQ(lamp.color, glm::vec4(0.1f, 0.5f, 0.1f, 1.0f));
  EXPECT_EQ(lamp.temperature, 6500.0f);
  EXPECT_EQ(lamp.coneExponent, 1.2f);
  EXPECT_EQ(lamp.outerAngle, 45.0f);
  EXPECT_EQ(lamp.innerAngle, 30.0f);
  EXPECT_EQ(lamp.rangeStart, 0.05f);
  EXPECT_EQ(lamp.range, 5.0f);
  EXPECT_TRUE(lamp.castsShadow);
  EXPECT_EQ(lamp.endFrame, -1);
  EXPECT_EQ(game::FindDemoLight(d, "Lamp"), &d.lights[0]);
  // The lookup by name is sensitive to case.
  EXPECT_EQ(game::FindDemoLight(d, "lamp"), nullptr);
}

TEST_F(DemoEffectsTest, OnlyExactlyPointMakesAPointLight) {
  RunningDemo& d = Demo();
  // This command creates lights of both kinds here, so one key serves for all three names. The
  // kind comes from the type in setupLights, not from the command.
  for (const char* name : {"Bulb", "Lamp", "Weak"}) Run(d, LightCommand(game::kDemoLightExtraKeyC, HashName48(name)));
  ASSERT_EQ(d.lights.size(), 3u);
  EXPECT_TRUE(d.lights[0].isPoint);
  EXPECT_FALSE(d.lights[1].isPoint);
  EXPECT_FALSE(d.lights[2].isPoint);  // "point" is not "Point"
}

// Every command reads its fields with the light's current values as
// defaults: a node with every parameter sets them, an empty node of the same
// command keeps what the first one set.
TEST_F(DemoEffectsTest, EveryCommandSetsItsFieldsAndKeepsThemWhenItsParametersAreMissing) {
  const auto k = [](std::string_view name) { return HashName32(name); };
  // One row per command: fill adds its parameters to a node, and check reads the fields they
  // should have reached. check runs twice, so it must depend on the light alone.
  struct Case {
    std::uint64_t kind;
    std::function<void(DemoEvent&)> fill;
    std::function<void(const DemoLight&)> check;
  };
  // The values differ from the creation defaults where those are known, such as 3000 against 6500
  // for the temperature and false for the switches that start true. A command that did nothing
  // would therefore fail its check.
  const std::vector<Case> cases = {
      {Spot(DemoLightCommand::kSetColor),
       [&](DemoEvent& e) {
         Vector(e, k("color"), glm::vec4(1, 0, 0, 1));
         Float(e, k("temperature"), 3000.0f);
         Float(e, k("lumen"), 800.0f);
         Float(e, 0xf16480c5, 0.25f);
         Float(e, k("powerScale"), 2.0f);
         Float(e, 0x706196b3, 3.0f);
         Float(e, 0x0264ea9f, 10.0f);
         Float(e, 0x712b61bd, 20.0f);
       },
       [](const DemoLight& l) {
         EXPECT_EQ(l.color, glm::vec4(1, 0, 0, 1));
         EXPECT_EQ(l.temperature, 3000.0f);
         EXPECT_EQ(l.lumen, 800.0f);
         EXPECT_EQ(l.tint, 0.25f);
         EXPECT_EQ(l.powerScale, 2.0f);
         EXPECT_EQ(l.coneExponent, 3.0f);
         EXPECT_EQ(l.innerAngle, 10.0f);
         EXPECT_EQ(l.outerAngle, 20.0f);
       }},
      {Spot(DemoLightCommand::kSetWorldMatrix),
       [&](DemoEvent& e) {
         // The file order is x, y, z, w, while the glm constructor takes w first, so (0, 0.6, 0,
         // 0.8) must arrive as quat(0.8, 0, 0.6, 0). The numbers form a unit quaternion.
         Vector(e, k("rotation"), glm::vec4(0, 0.6f, 0, 0.8f), kParamVec4b);
         Vector(e, k("translation"), glm::vec4(1, 2, 3, 1));
       },
       [](const DemoLight& l) {
         EXPECT_EQ(l.rotation, glm::quat(0.8f, 0.0f, 0.6f, 0.0f));
         EXPECT_EQ(l.translation, glm::vec3(1, 2, 3));
       }},
      {Spot(DemoLightCommand::kSetEnable), [&](DemoEvent& e) { Bool(e, k("enable"), false); },
       [](const DemoLight& l) { EXPECT_FALSE(l.enabled); }},
      {Spot(DemoLightCommand::kSetShadow), [&](DemoEvent& e) { Bool(e, k("shadow"), false); },
       [](const DemoLight& l) { EXPECT_FALSE(l.castsShadow); }},
      {Spot(DemoLightCommand::kSetRange),
       [&](DemoEvent& e) {
         Float(e, 0x24edc727, 0.5f);
         Float(e, 0xb866793c, 9.0f);
       },
       [](const DemoLight& l) {
         EXPECT_EQ(l.rangeStart, 0.5f);
         EXPECT_EQ(l.range, 9.0f);
       }},
      {Spot(DemoLightCommand::kSetShadowAngularAttenuation),
       [&](DemoEvent& e) {
         Float(e, k("shadowPenumbraAngle"), 12.0f);
         Float(e, k("shadowUmbraAngle"), 24.0f);
       },
       [](const DemoLight& l) {
         EXPECT_EQ(l.shadowPenumbraAngle, 12.0f);
         EXPECT_EQ(l.shadowUmbraAngle, 24.0f);
       }},
      {Spot(DemoLightCommand::kSetViewBias), [&](DemoEvent& e) { Float(e, k("viewBias"), 0.7f); },
       [](const DemoLight& l) { EXPECT_EQ(l.viewBias, 0.7f); }},
      {Spot(DemoLightCommand::kSetBias), [&](DemoEvent& e) { Float(e, k("bias"), 0.3f); },
       [](const DemoLight& l) { EXPECT_EQ(l.bias, 0.3f); }},
      {Spot(DemoLightCommand::kSetAngle),
       [&](DemoEvent& e) {
         // The same two parameter codes also set the inner and outer angle in SetColor, so both
         // commands write the same pair of fields.
         Float(e, 0x0264ea9f, 5.0f);
         Float(e, 0x712b61bd, 15.0f);
       },
       [](const DemoLight& l) {
         EXPECT_EQ(l.innerAngle, 5.0f);
         EXPECT_EQ(l.outerAngle, 15.0f);
       }},
      {game::kDemoLightExtraKeyA, [&](DemoEvent& e) { Float(e, 0x41a07680, 0.5f); },
       [](const DemoLight& l) { EXPECT_EQ(l.extraScale, 0.5f); }},
      {game::kDemoLightExtraKeyB, [&](DemoEvent& e) { Float(e, 0x41a07680, 0.25f); },
       [](const DemoLight& l) { EXPECT_EQ(l.extraScale, 0.25f); }},
      {game::kDemoLightExtraKeyC, [&](DemoEvent& e) { Float(e, 0xf6e2f706, 4.0f); },
       [](const DemoLight& l) { EXPECT_EQ(l.extraValue, 4.0f); }},
      {game::kDemoLightExtraKeyD, [&](DemoEvent& e) { Bool(e, 0x098894af, false); },
       [](const DemoLight& l) { EXPECT_FALSE(l.extraSwitch); }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(fmt::format("case {} key {:#x}", i, cases[i].kind));
    // Drops the previous demo with its lights, so each case starts from the defaults. The
    // reference d from the last pass is dead after this and is taken anew.
    player.demos.clear();
    RunningDemo& d = Demo();
    DemoEvent& full = LightCommand(cases[i].kind, HashName48("Lamp"));
    cases[i].fill(full);
    Run(d, full);
    ASSERT_EQ(d.lights.size(), 1u);
    cases[i].check(d.lights[0]);
    // This node carries only the light id. If missing parameters fell back to the creation
    // defaults instead of the current values, the temperature would jump from 3000 to 6500 here.
    Run(d, LightCommand(cases[i].kind, HashName48("Lamp")));  // no parameters: nothing changes
    cases[i].check(d.lights[0]);
  }
}

TEST_F(DemoEffectsTest, ARangedSetColorMovesTheLumenLinearly) {
  RunningDemo& d = Demo();
  // The lumen runs from 100 to 300 over the event, so t = 0.25 gives 100 + 0.25 * 200 = 150. Only
  // the call at t = 0 is marked as the start; the later ones must still update the light.
  DemoEvent& e = LightCommand(Spot(DemoLightCommand::kSetColor), HashName48("Lamp"), 10, 30);
  Float(e, HashName32("lumen"), 100.0f, 300.0f);
  for (const auto& [t, lumen] : std::vector<std::pair<float, float>>{{0.0f, 100.0f}, {0.25f, 150.0f}, {1.0f, 300.0f}}) {
    Run(d, e, t, t == 0.0f);
    EXPECT_FLOAT_EQ(d.lights[0].lumen, lumen) << t;
  }
}

TEST_F(DemoEffectsTest, ACommandOfTheOtherKindsTableCreatesTheLightAndChangesNothingElse) {
  RunningDemo& d = Demo();
  // "Bulb" is a point light by its setup type, so a key from the spot table may create it but must
  // not touch its fields: the bias stays at 0.
  DemoEvent& spotOnPoint = LightCommand(Spot(DemoLightCommand::kSetBias), HashName48("Bulb"));
  Float(spotOnPoint, HashName32("bias"), 0.5f);
  Run(d, spotOnPoint);
  ASSERT_EQ(d.lights.size(), 1u);
  EXPECT_TRUE(d.lights[0].isPoint);
  EXPECT_EQ(d.lights[0].bias, 0.0f);
  DemoEvent& pointOnSpot = LightCommand(Point(DemoLightCommand::kSetBias), HashName48("Lamp"));
  Float(pointOnSpot, HashName32("bias"), 0.5f);
  Run(d, pointOnSpot);
  ASSERT_EQ(d.lights.size(), 2u);
  EXPECT_EQ(d.lights[1].bias, 0.0f);
  // The control for the two cases above: the same parameter does arrive when the key comes from
  // the table of the light's own kind.
  DemoEvent& own = LightCommand(Point(DemoLightCommand::kSetBias), HashName48("Bulb"));
  Float(own, HashName32("bias"), 0.5f);
  Run(d, own);
  EXPECT_EQ(d.lights[0].bias, 0.5f);
}

TEST_F(DemoEffectsTest, CreateLightSetsTheAttachmentAndAnEndFrameOnlyForARealRange) {
  RunningDemo& d = Demo();
  player.demoNames[HashName48("loc_hook")] = "loc_hook";
  // Frames 10 to 50 form a real range, so the light ends at 50. The attachment id is resolved
  // through the name registered just above.
  DemoEvent& ranged = LightCommand(Spot(DemoLightCommand::kCreateLight), HashName48("Lamp"), 10, 50);
  Code(ranged, 0xec624270, HashName48("loc_hook"));
  Run(d, ranged);
  EXPECT_EQ(d.lights[0].attachName, "loc_hook");
  EXPECT_EQ(d.lights[0].endFrame, 50);
  // Runs on the same light, so it also shows that a later creation overwrites the old values: the
  // unresolved id clears "loc_hook", and equal start and end frames set the end back to -1.
  DemoEvent& instant = LightCommand(Spot(DemoLightCommand::kCreateLight), HashName48("Lamp"), 60, 60);
  Code(instant, 0xec624270, 0x1234);  // names nothing
  Run(d, instant);
  EXPECT_EQ(d.lights[0].attachName, "");
  EXPECT_EQ(d.lights[0].endFrame, -1);
}

TEST_F(DemoEffectsTest, TheConstraintHangsANamedLightFromTheLastMatchingTrack) {
  RunningDemo& d = Demo();
  // "hook" is not registered in demoNames, so the constraint can get that name only from the
  // stream's tracks. Two tracks of different kinds carry it, with an unrelated one between them.
  auto stream = std::make_shared<DemoStream>();
  DemoTrack first, other, last;
  first.kind = kTrackLocatorMove;
  first.name = "hook";
  other.kind = kTrackMotionMove;
  other.name = "body";
  last.kind = kTrackMotionMove;
  last.name = "hook";
  stream->file.tracks = {first, other, last};
  d.stream = stream;
  const std::uint64_t constraint = HashName48("DemoConstraintFunctor_ConstrainObject");
  DemoEvent& e = Functor(constraint);
  Code(e, kLightId, HashName48("Lamp"));
  Code(e, 0x37171c7e, HashName48("hook"));
  // The offset takes the first three numbers; the 9 is there to show that the fourth is dropped.
  Vector(e, 0x7ebb25e1, glm::vec4(0.0f, 0.5f, 1.0f, 9.0f));
  Run(d, e);
  ASSERT_EQ(d.lights.size(), 1u);
  EXPECT_EQ(d.lights[0].constraintTarget, "hook");
  EXPECT_EQ(d.lights[0].constraintOffset, glm::vec3(0.0f, 0.5f, 1.0f));
  // Here the constraint differs from the light commands, which would create a light called "0x777"
  // for an id without a name.
  DemoEvent& unnamed = Functor(constraint);
  Code(unnamed, kLightId, 0x777);
  Code(unnamed, 0x37171c7e, HashName48("hook"));
  Run(d, unnamed);
  EXPECT_EQ(d.lights.size(), 1u);  // an id without a name does nothing
}

// ---- Effects ----------------------------------------------------------------

TEST_F(DemoEffectsTest, TheSixKindsCreateEffectsWithTheirFrames) {
  RunningDemo& d = Demo();
  std::uint64_t id = 1;
  // Each kind gets an id of its own, 1 to 6, so the six effects are separate instances. All share
  // the range 5 to 40.
  for (const std::uint64_t kind : kCreateKinds) {
    EXPECT_TRUE(game::IsEffectKind(kind));
    Run(d, Create(kind, id++, 0, 5, 40));
  }
  EXPECT_FALSE(game::IsEffectKind(kKill));
  ASSERT_EQ(d.effects.size(), 6u);
  for (const DemoEffect& e : d.effects) {
    EXPECT_EQ(e.demoName, "d");
    EXPECT_EQ(e.startFrame, 5);
    EXPECT_EQ(e.endFrame, 40);
  }
  Run(d, Create(kCreateKinds[0], 9, 0, 7, 7));
  EXPECT_EQ(d.effects.back().endFrame, -1);
  // The section is a single frame, so the end must come from "Time": 100 + 2.5 s * 60 frames per
  // second = 250.
  DemoEvent& timed = Create(kTimed, 10, 0, 100, 100);
  Float(timed, HashName32("Time"), 2.5f);
  Run(d, timed);
  EXPECT_EQ(d.effects.back().endFrame, 250);
  DemoEvent& placed = Create(kCreateKinds[0], 11, 0);
  // Position and rotation keep the first three numbers as written; the rotation is not turned into
  // a quaternion at creation.
  Vector(placed, HashName32("pos"), glm::vec4(1, 2, 3, 0));
  Vector(placed, HashName32("rot"), glm::vec4(0, 90, 0, 0));
  Run(d, placed);
  EXPECT_EQ(d.effects.back().position, glm::vec3(1, 2, 3));
  EXPECT_EQ(d.effects.back().rotation, glm::vec3(0, 90, 0));
}

TEST_F(DemoEffectsTest, ScenerySkipsFiltersAndHandLightEffects) {
  info->fileParams = {{"filter", "/Assets/qorv/effect/vfx_data/filter/blue.vfx"},
                      {"hand", "/Assets/qorv/effect/vfx_data/fx/fx_qorv_lgthnd_01.vfx"},
                      {"smoke", kSilentFx}};
  RunningDemo& d = Demo();
  // With a hold frame of 100 the demo counts as scenery, and -1 further down makes it a playing
  // one. Only the value on the demo changes between the two parts, not the files.
  d.holdFrame = 100.0;
  LogCapture log;
  for (const char* name : {"filter", "hand", "smoke"}) Run(d, Create(kCreateKinds[0], HashName48(name), HashName48(name)));
  ASSERT_EQ(d.effects.size(), 1u);
  EXPECT_EQ(d.effects[0].effectPath, kSilentFx);
  // A skipped effect must not be logged as created either, so a single line remains for three
  // functors.
  EXPECT_EQ(log.LinesStartingWith("demo: d effect").size(), 1u);
  d.holdFrame = -1.0;
  Run(d, Create(kCreateKinds[0], 5, HashName48("filter")));
  EXPECT_EQ(d.effects.size(), 2u);  // a playing demo keeps them
}

TEST_F(DemoEffectsTest, TheFilePathComesFromFileParamsInKeyOrderThenTheNames) {
  // Two keys that hash alike cannot be written; the first key in order wins
  // over the registered names.
  info->fileParams = {{"a_fx", "/first.vfx"}, {"b_fx", "/second.vfx"}};
  player.demoNames[HashName48("a_fx")] = "/registered.vfx";
  player.demoNames[HashName48("c_fx")] = "/only_registered.vfx";
  RunningDemo& d = Demo();
  EXPECT_EQ(player.FileParamPath(d, HashName48("a_fx")), "/first.vfx");
  EXPECT_EQ(player.FileParamPath(d, HashName48("b_fx")), "/second.vfx");
  EXPECT_EQ(player.FileParamPath(d, HashName48("c_fx")), "/only_registered.vfx");
  EXPECT_EQ(player.FileParamPath(d, 0x4242), "");
}

TEST_F(DemoEffectsTest, AnEffectFindsTheSoundItsFileCarries) {
  // "gone" has a path but no stored file. The effect must still be created, just without a sound.
  info->fileParams = {{"spark", kSoundFx}, {"hum", kSoundFolderFx}, {"smoke", kSilentFx},
                      {"gone", "/Assets/qorv/effect/vfx_data/sound/gone.vfx"}};
  // Has fade values and an empty stop event. It lies in the sound folder but is a real effect
  // file, so its sound must be read from the node and its fade settings kept.
  files->Set("/Assets/qorv/effect/vfx_data/sound/faded.vfx", SoundCallEffect("Play_fade", "", true, 1.5f, 7));
  info->fileParams["faded"] = "/Assets/qorv/effect/vfx_data/sound/faded.vfx";
  RunningDemo& d = Demo();
  LogCapture log;
  for (const char* name : {"spark", "hum", "smoke", "gone", "faded"})
    Run(d, Create(kCreateKinds[0], HashName48(name), HashName48(name), 12));
  // The file id resolves to nothing, so there is no path to load; the log line then shows the id
  // in hex in place of the path.
  Run(d, Create(kCreateKinds[0], 77, 0xfeed, 13));
  ASSERT_EQ(d.effects.size(), 6u);
  const DemoEffect& spark = d.effects[0];
  EXPECT_EQ(spark.soundEvent, "Play_spark");
  EXPECT_EQ(spark.soundStopEvent, "Stop_spark");
  EXPECT_FALSE(spark.stopWithFade);
  EXPECT_TRUE(spark.soundPending);
  // The raw bytes hold just a name and no fade settings, so the effect gets the defaults for a
  // scanned sound: stop with a fade of 0.3 seconds.
  const DemoEffect& hum = d.effects[1];
  EXPECT_EQ(hum.soundEvent, "Play_hum");
  EXPECT_TRUE(hum.stopWithFade);
  EXPECT_FLOAT_EQ(hum.stopFadeTime, 0.3f);
  // By creation order these are the silent file, the missing file and the unresolved id. None may
  // be left pending, since there is no event to play.
  for (std::size_t i : {2u, 3u, 5u}) {
    EXPECT_EQ(d.effects[i].soundEvent, "") << i;
    EXPECT_FALSE(d.effects[i].soundPending) << i;
  }
  const DemoEffect& faded = d.effects[4];
  EXPECT_TRUE(faded.stopWithFade);
  EXPECT_FLOAT_EQ(faded.stopFadeTime, 1.5f);
  EXPECT_EQ(faded.stopFadeCurve, 7);
  EXPECT_TRUE(log.Contains(fmt::format("demo: d effect {} at frame 12 sound Play_spark", kSoundFx)));
  EXPECT_TRUE(log.Contains(fmt::format("demo: d effect {} at frame 12 sound Play_hum", kSoundFolderFx)));
  EXPECT_TRUE(log.Contains(fmt::format("demo: d effect {} at frame 12", kSilentFx)));
  // The line for a silent effect ends after the frame. The check above would also match a line
  // with a sound appended, so this one rules that out.
  EXPECT_FALSE(log.Contains(fmt::format("demo: d effect {} at frame 12 sound", kSilentFx)));
  EXPECT_TRUE(log.Contains("demo: d effect 0xfeed at frame 13"));
}

TEST(DemoSoundEventName, FindsLengthPrefixedSoundNames) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;
  };
  // Claims 20 bytes where 6 follow, so accepting it would read beyond the buffer.
  Bytes runsPast = LengthPrefixed(20, "Play_x");
  // The cases fix the rule from both sides: the name starts with Play_, Stop_ or Set_, is longer
  // than that prefix, has at most 127 bytes and fits in the file. Length 5 is therefore enough for
  // "Set_a" but not for "Play_". In the 127 case, 9 letters of "Play_door" plus 118 make exactly
  // 127.
  const std::vector<Case> cases = {
      {"play", LengthPrefixed(9, "Play_door"), "Play_door"},
      {"stop", LengthPrefixed(9, "Stop_door", "xx"), "Stop_door"},
      {"set", LengthPrefixed(8, "Set_rain", "\x01"), "Set_rain"},
      {"at the very start", LengthPrefixed(9, "Play_door", ""), "Play_door"},
      {"length 4", LengthPrefixed(4, "Play_door"), ""},
      {"length 128", LengthPrefixed(128, "Play_door" + std::string(119, 'a')), ""},
      {"length 127", LengthPrefixed(127, "Play_door" + std::string(118, 'a')), "Play_door" + std::string(118, 'a')},
      {"past the end", runsPast, ""},
      {"a later candidate", [] {
         // The first candidate fails because of its length of 4. The scan must go on past it and
         // find the second one, which follows directly with its own length field.
         Bytes b = LengthPrefixed(4, "Play_bad");
         Bytes good = LengthPrefixed(8, "Play_hum", "");
         b.insert(b.end(), good.begin(), good.end());
         return b;
       }(), "Play_hum"},
      {"no underscore", LengthPrefixed(9, "Playadoor"), ""},
      // The stage sounds' rule: a name is longer than its prefix.
      {"only the prefix", LengthPrefixed(5, "Play_door"), ""},
      {"only the prefix, then a name", [] {
         // A length equal to the bare prefix is rejected as well, and it must not end the scan
         // before "Play_door".
         Bytes b = LengthPrefixed(5, "Stop_");
         Bytes good = LengthPrefixed(9, "Play_door", "");
         b.insert(b.end(), good.begin(), good.end());
         return b;
       }(), "Play_door"},
      {"a seven-byte file", Bytes{5, 0, 'S', 'e', 't', '_', 'a'}, "Set_a"},
      {"a length field only", Bytes{4, 0, 'S', 'e', 't', '_'}, ""},
      {"empty", Bytes{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(game::FindSoundEventName(c.bytes), c.expected) << c.what;
}

TEST_F(DemoEffectsTest, KillStopsAndRemovesEveryEffectOfTheId) {
  RunningDemo& d = Demo();
  // An id does not have to be unique: creating it again adds another effect instead of replacing
  // the first, so a kill has to remove all three.
  for (int i = 0; i < 3; ++i) Run(d, Create(kCreateKinds[0], 0x55, 0));
  Run(d, Create(kCreateKinds[0], 0x66, 0));
  // File id 0 gives no sound, so the sound fields are filled in by hand to make the effects look
  // as if they were playing.
  for (DemoEffect& e : d.effects) {
    e.soundEvent = "Play_hum";
    e.soundObject = 0x7d000001;
    e.playingId = 3;
  }
  LogCapture log;
  DemoEvent& kill = Functor(kKill, 30);
  Code(kill, kEffectId, 0x55);
  Run(d, kill);
  ASSERT_EQ(d.effects.size(), 1u);
  EXPECT_EQ(d.effects[0].id, 0x66u);
  // Three lines and not four: the effect 0x66 has the same event and playing id but must not be
  // stopped.
  EXPECT_EQ(log.LinesStartingWith("sound: Play_hum left to finish").size(), 3u);
  EXPECT_TRUE(log.Contains("demo: d kills effect instance 0x55 at frame 30 (3 live)"));
  // Killing an id that is not live is no error. It removes nothing and is still logged, with a
  // count of 0.
  DemoEvent& none = Functor(kKill, 31);
  Code(none, kEffectId, 0x99);
  Run(d, none);
  EXPECT_EQ(d.effects.size(), 1u);
  EXPECT_TRUE(log.Contains("demo: d kills effect instance 0x99 at frame 31 (0 live)"));
}

TEST_F(DemoEffectsTest, MoveTurnsYThenXThenZAndOffsets) {
  RunningDemo& d = Demo();
  Run(d, Create(kCreateKinds[0], 0x55, 0));
  DemoEvent& move = Functor(kMove);
  Code(move, kEffectId, 0x55);
  // The angles are in degrees, 30 about x, 90 about y and 45 about z. They are all different and
  // none is zero, so a swapped axis or a changed order alters the result.
  Vector(move, 0x3aa64cf2, glm::vec4(30.0f, 90.0f, 45.0f, 0.0f));
  Vector(move, 0x0cc3a0cd, glm::vec4(1.0f, 2.0f, 3.0f, 0.0f));
  Run(d, move);
  const float r = 0.017453292f;
  const glm::quat expected = glm::angleAxis(90.0f * r, glm::vec3(0, 1, 0)) * glm::angleAxis(30.0f * r, glm::vec3(1, 0, 0)) *
                             glm::angleAxis(45.0f * r, glm::vec3(0, 0, 1));
  const glm::quat q = d.effects[0].followRotation;
  // q and -q are the same rotation, so the absolute dot product is compared with 1 rather than the
  // components with each other.
  EXPECT_NEAR(std::abs(glm::dot(q, expected)), 1.0f, 1e-6f);
  // Not the other order.
  const glm::quat zyx = glm::angleAxis(45.0f * r, glm::vec3(0, 0, 1)) * glm::angleAxis(90.0f * r, glm::vec3(0, 1, 0)) *
                        glm::angleAxis(30.0f * r, glm::vec3(1, 0, 0));
  EXPECT_LT(std::abs(glm::dot(q, zyx)), 0.999f);
  EXPECT_EQ(d.effects[0].followOffset, glm::vec3(1, 2, 3));
  // A move for an id that is not live must not fall on another effect; the offset of 0x55 stays at
  // (1, 2, 3).
  DemoEvent& unknown = Functor(kMove);
  Code(unknown, kEffectId, 0x99);
  Vector(unknown, 0x0cc3a0cd, glm::vec4(9.0f));
  Run(d, unknown);
  EXPECT_EQ(d.effects[0].followOffset, glm::vec3(1, 2, 3));
}

TEST_F(DemoEffectsTest, AttachFollowsANamedLocatorOrTheLastMatchingTrackAndAnEmptyNameDetaches) {
  RunningDemo& d = Demo();
  auto stream = std::make_shared<DemoStream>();
  DemoTrack track;
  track.kind = kTrackLocatorMove;
  track.name = "loc_track";
  stream->file.tracks = {track};
  d.stream = stream;
  // The id is the hash of "named" but stands for "loc_named", so the result shows that the
  // registered name is used. "loc_track" is not registered and has to be found among the stream's
  // tracks.
  player.demoNames[HashName48("named")] = "loc_named";
  Run(d, Create(kCreateKinds[0], 0x55, 0));
  const std::uint64_t attach = HashName48("EffectConnectToNullFunctor");
  const auto to = [&](std::uint64_t id, std::uint64_t effect = 0x55) {
    DemoEvent& e = Functor(attach);
    Code(e, kEffectId, effect);
    Code(e, 0x94a7af05, id);
    Run(d, e, 0.5f, false);  // every call, not only the first
  };
  to(HashName48("named"));
  EXPECT_EQ(d.effects[0].followName, "loc_named");
  to(HashName48("loc_track"));
  EXPECT_EQ(d.effects[0].followName, "loc_track");
  // An id that neither the names nor the tracks resolve gives an empty name, which detaches the
  // effect instead of leaving it on "loc_track".
  to(HashName48("nothing"));
  EXPECT_EQ(d.effects[0].followName, "");
  // "named" does resolve, so the follow name would change if the unknown effect id were ignored.
  to(HashName48("named"), 0x99);  // an unknown instance
  EXPECT_EQ(d.effects[0].followName, "");
  EXPECT_EQ(game::FindDemoEffect(d, 0), nullptr);
  EXPECT_EQ(game::FindDemoEffect(d, HashName48("")), nullptr);
}

TEST_F(DemoEffectsTest, AFunctorNamingAnEffectOverridesItsVectorsAndRecordsNothingElse) {
  RunningDemo& d = Demo();
  Run(d, Create(kCreateKinds[0], 0x55, 0));
  const std::uint64_t kind = 0x5a5a00001111ull;
  DemoEvent& e = Functor(kind);
  Code(e, kEffectId, 0x55);
  Vector(e, 0x100, glm::vec4(1, 2, 3, 4), kParamVec3);
  Vector(e, 0x200, glm::vec4(5, 6, 7, 8), kParamVec4);
  Vector(e, 0x300, glm::vec4(0, 0, 0, 1), kParamVec4b);  // a rotation: not an override
  Vector(e, 0x400, glm::vec4(9, 9, 9, 9), kParamVec4c);
  Float(e, 0x500, 2.0f);
  Run(d, e);
  // The key is the 48-bit kind moved up by 16 bits, XORed with the parameter code: for 0x100 that
  // is 0x5a5a000011110100. The same code under another functor kind thus gets another key. The
  // vec3 keeps its fourth number, and the float and the rotation are absent.
  const std::map<std::uint64_t, glm::vec4> expected = {{(kind << 16) ^ 0x100, glm::vec4(1, 2, 3, 4)},
                                                       {(kind << 16) ^ 0x200, glm::vec4(5, 6, 7, 8)},
                                                       {(kind << 16) ^ 0x400, glm::vec4(9, 9, 9, 9)}};
  EXPECT_EQ(d.effects[0].paramOverrides, expected);
  // A functor that finds its effect is used up by it and must not also appear among the demo's
  // recorded functor values.
  EXPECT_TRUE(d.functorValues.empty());
  DemoEvent& other = Functor(kind);
  Code(other, kEffectId, 0x99);  // no such effect: recorded
  Float(other, 0x500, 2.0f);
  Run(d, other);
  EXPECT_EQ(d.functorValues.count(kind), 1u);
}

// ---- Through a written stream ---------------------------------------------------

// A one-frame functor event of `kind` at `frame` whose parameters are 64-bit
// ids (data type 11), in the order given.
anim::EventSpec IdFunctor(std::int32_t frame, std::uint64_t kind,
                          const std::vector<std::pair<std::uint32_t, std::uint64_t>>& ids) {
  anim::EventSpec e;
  e.type = kEventExecCommand;
  e.sections = {{frame, frame}};
  // Parameter i refers to codes[i], so the ids have to be the first entries and the padding below
  // may only follow them.
  std::vector<anim::FunctorParamSpec> params;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    params.push_back({ids[i].first, 11, static_cast<std::uint16_t>(i)});
    e.codes.push_back(ids[i].second);
  }
  e.ints = anim::FunctorInts({}, params, anim::TailForm::kThree);
  // One id gives the codes id, 0, 0, kind, 0, and two give id, id, 0, kind, 0: the kind is always
  // the second from the end. The max keeps longer lists from being cut.
  e.codes.resize(std::max<std::size_t>(e.codes.size(), 2), 0);  // a functor carries five codes at least
  e.codes.insert(e.codes.end(), {0, kind, 0});
  return e;
}

TEST_F(DemoEffectsTest, AWrittenStreamsLightAndEffectFunctorsReachThePlayedDemo) {
  const std::string stream = "/Assets/qorv/demo/test/lit.demo";
  const std::vector<anim::EventSpec> events = {
      IdFunctor(0, Point(DemoLightCommand::kCreateLight), {{kLightId, HashName48("Bulb")}}),
      IdFunctor(5, HashName48("FxEffectCreateEventFunctor"), {{kEffectId, 0x51}, {kFileId, HashName48("spark")}}),
      IdFunctor(8, HashName48("DemoConstraintFunctor_ConstrainObject"),
                {{kLightId, HashName48("Lamp")}, {0x37171c7e, HashName48("Actor1")}}),
      IdFunctor(20, kKill, {{kEffectId, 0x51}}),
  };
  files->Set(stream, anim::WriteSmallDemoStream(60, events, {"Actor1"}));
  info->streamPath = stream;
  info->fileParams = {{"spark", kSoundFx}};
  // Play looks the demo up by id in the index, so the info must be complete and registered before
  // the call. Unlike the tests above, this one does not use Demo().
  player.index["d"] = info;
  LogCapture log;
  ASSERT_TRUE(player.Play("d"));
  // The stream has to be loaded before frames are counted, or the twelve updates below would not
  // reach the events.
  RunStreamWait(player);
  // Twelve updates of 1/60 s move the demo about 12 frames, past the constraint at 8 but short of
  // the kill at 20. The effect must therefore still be live in the checks that follow.
  for (int i = 0; i < 12; ++i) player.Update(1.0f / 60.0f);  // past frame 8
  ASSERT_EQ(player.demos.size(), 1u);
  RunningDemo& d = *player.demos[0];
  ASSERT_EQ(d.lights.size(), 2u) << log.Text();
  EXPECT_EQ(d.lights[0].name, "Bulb");
  EXPECT_TRUE(d.lights[0].isPoint);
  // No light command ever named "Lamp"; the constraint created it.
  EXPECT_EQ(d.lights[1].name, "Lamp");
  EXPECT_EQ(d.lights[1].constraintTarget, "Actor1");
  ASSERT_EQ(d.effects.size(), 1u);
  EXPECT_EQ(d.effects[0].id, 0x51u);
  EXPECT_EQ(d.effects[0].effectPath, kSoundFx);
  EXPECT_EQ(d.effects[0].startFrame, 5);
  EXPECT_EQ(player.currentLights.size(), 2u);
  EXPECT_EQ(player.currentEffects.size(), 1u);
  EXPECT_TRUE(log.Contains(fmt::format("demo: d effect {} at frame 5 sound Play_spark", kSoundFx)));
  for (int i = 0; i < 12; ++i) player.Update(1.0f / 60.0f);  // past frame 20
  EXPECT_TRUE(d.effects.empty());
  EXPECT_TRUE(log.Contains("demo: d kills effect instance 0x51 at frame 20 (1 live)"));
}

TEST_F(DemoEffectsTest, ALoopingDemoShowsALightOnlyFromItsCreationInEveryPass) {
  // "Lamp" is created at frame 10 and drawn until frame 100 of a 200-frame demo.
  const std::string stream = "/Assets/qorv/demo/test/lamp.demo";
  anim::EventSpec create = IdFunctor(10, Spot(DemoLightCommand::kCreateLight), {{kLightId, HashName48("Lamp")}});
  // IdFunctor writes one-frame events, which would leave the light without an end frame. The range
  // 10 to 100 replaces that section.
  create.sections = {{10, 100}};
  files->Set(stream, anim::WriteSmallDemoStream(200, {create}, {}));
  info->streamPath = stream;
  player.index["d"] = info;
  LogCapture log;
  ASSERT_TRUE(player.Play("d"));
  player.SetLoop("d");
  RunStreamWait(player);
  ASSERT_EQ(player.demos.size(), 1u);
  RunningDemo& d = *player.demos[0];
  // Stops at the first update that reaches the frame. The limit of 400 keeps a demo that does not
  // advance from hanging the test; the checks after it then fail instead.
  const auto until = [&](double frame) {
    for (int i = 0; i < 400 && d.frame < frame; ++i) player.Update(1.0f / 60.0f);
  };
  const auto lit = [&] {
    return player.currentLights.size() == 1 && player.currentLights[0].name == "Lamp";
  };
  until(5.0);
  EXPECT_TRUE(player.currentLights.empty()) << d.frame;
  until(10.5);
  EXPECT_TRUE(lit()) << d.frame;
  // Frame 150 is past the light's end at 100 but before the demo's end at 200, so the light has
  // gone by its own end frame and not because of the loop.
  until(150.0);
  EXPECT_TRUE(player.currentLights.empty()) << d.frame;
  // About 50 frames are left at this point, so 100 updates are enough to pass the end and wrap
  // round.
  for (int i = 0; i < 100 && !log.Contains("demo: d loops"); ++i) player.Update(1.0f / 60.0f);
  ASSERT_TRUE(log.Contains("demo: d loops"));
  // This can only step properly from the frame the loop went back to. The light created in the
  // first pass must not show before frame 10 of the second.
  until(5.0);
  EXPECT_TRUE(player.currentLights.empty()) << d.frame;
  until(10.5);
  EXPECT_TRUE(lit()) << d.frame;
  // The second pass runs the creation again on the same id and must reuse the light rather than
  // add another.
  ASSERT_EQ(d.lights.size(), 1u);
  EXPECT_EQ(d.lights[0].endFrame, 100);
}

// ---- Mended rules -------------------------------------------------------------

TEST(DemoEffectRules, EndFramesStayInsideTheIntRangeAndNaNGivesNone) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::int32_t start;
    float seconds;
    std::int32_t expected;
  };
  // The end is start + seconds * 60, rounded. 1/120 s is 0.5 frame and gives 1; a start 5 below
  // the int maximum plus 60 frames would overflow and is held at the maximum. NaN gives -1, the
  // value for no end frame.
  const std::vector<Case> cases = {
      {100, 2.5f, 250},
      {0, 1.0f / 120.0f, 1},  // half a frame rounds away from zero
      {10, 1e30f, std::numeric_limits<std::int32_t>::max()},
      {10, inf, std::numeric_limits<std::int32_t>::max()},
      {std::numeric_limits<std::int32_t>::max() - 5, 1.0f, std::numeric_limits<std::int32_t>::max()},
      {0, std::nanf(""), -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(game::DemoEffectEndFrame(c.start, c.seconds), c.expected) << c.start << " " << c.seconds;
}

TEST_F(DemoEffectsTest, ATimedEffectWithNaNOrHugeTimeGetsNoWildEndFrame) {
  RunningDemo& d = Demo();
  // The same rules as above, but through the functor. With NaN the effect must end up without an
  // end frame, not with a number converted from NaN.
  DemoEvent& nan = Create(kTimed, 1, 0, 100, 100);
  Float(nan, HashName32("Time"), std::nanf(""));
  Run(d, nan);
  EXPECT_EQ(d.effects.back().endFrame, -1);
  DemoEvent& huge = Create(kTimed, 2, 0, 100, 100);
  Float(huge, HashName32("Time"), 3e38f);
  Run(d, huge);
  EXPECT_EQ(d.effects.back().endFrame, std::numeric_limits<std::int32_t>::max());
}

// The stored curve is held to the range 0 to 9, so 12 becomes 9 and -3 becomes 0. The lowest int
// is written as a subtraction because 2147483648 does not fit an int literal.
TEST(DemoEffectRules, FadeCurvesAreClampedToZeroToNine) {
  for (const auto& [stored, expected] :
       std::vector<std::pair<std::int32_t, int>>{{4, 4}, {0, 0}, {9, 9}, {12, 9}, {-3, 0}, {-2147483647 - 1, 0}})
    EXPECT_EQ(game::DemoEffectFadeCurve(stored), expected) << stored;
}

}  // namespace
}  // namespace hv::test
