#include "support/vfs/synthetic_demo.h"

#include <algorithm>
#include <cmath>

#include "core/name_hash.h"
#include "formats/demo/event_block.h"
#include "formats/demo/node_tree.h"
#include "support/anim/event_block_writer.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "support/audio/test_media.h"
#include "support/vfs/synthetic_effects.h"
#include "support/vfs/synthetic_model.h"
#include "support/vfs/synthetic_subtitles.h"

namespace hv::test {

namespace {

constexpr char kPartsPackage[] = "/Assets/qorv/level_asset/chara/player/game_object/plparts_normal.fpk";
constexpr char kPartsFile[] = "/Assets/qorv/parts/chara/plr/plr0_main0_def_v00.parts";
constexpr char kPlayerModel[] = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl";

// The screen fade's functors: the fade-out (its time under "fadeTime") and
// the fade-in.
constexpr std::uint64_t kFadeOutKind = 0xdcb1edce2762ull;
constexpr std::uint64_t kFadeInKind = 0xfa384e14ab0eull;
// The functor that shows or hides a mesh of the player's body (the mesh's
// name under kPlayerMeshParam) and has the demo draw the body.
constexpr std::uint64_t kPlayerMeshKind = 0xbfa41f9e6521ull;
constexpr std::uint32_t kPlayerMeshParam = 0x5366b1f9;
// The waist bone of the player's body.
constexpr char kWakeWaistBone[] = "SKL_000_WAIST";

// A one-frame functor of `kind` at `frame` with its parameters, integer
// values and floats; the kind is the second code from the end.
anim::EventSpec Functor(std::int32_t frame, std::uint64_t kind, const std::vector<anim::FunctorParamSpec>& params,
                        const std::vector<std::int32_t>& values, const std::vector<float>& floats) {
  anim::EventSpec e;
  e.type = kEventExecCommand;
  e.sections = {{frame, frame}};
  e.ints = anim::FunctorInts(values, params, anim::TailForm::kThree);
  e.floats = floats;
  e.codes = {0, 0, 0, kind, 0};
  return e;
}

// ---- The demo's light and effects ----------------------------------------------

// A one-frame functor whose parameters are 64-bit ids (data type 11), in the
// order given.
anim::EventSpec IdFunctor(std::int32_t frame, std::uint64_t kind,
                          const std::vector<std::pair<std::uint32_t, std::uint64_t>>& ids) {
  anim::EventSpec e;
  e.type = kEventExecCommand;
  e.sections = {{frame, frame}};
  std::vector<anim::FunctorParamSpec> params;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    params.push_back({ids[i].first, 11, static_cast<std::uint16_t>(i)});
    e.codes.push_back(ids[i].second);
  }
  e.ints = anim::FunctorInts({}, params, anim::TailForm::kThree);
  e.codes.resize(std::max<std::size_t>(e.codes.size(), 2), 0);  // a functor carries five codes at least
  e.codes.insert(e.codes.end(), {0, kind, 0});
  return e;
}

// The point light's "CreateLight" command (the light's id under 0x0c8d2f3d),
// the three effects' "FxEffectCreateEventFunctor" (effect id 0xef98a387, file
// id 0xc5d7e215) and the kill (kind 0x62b47a5b81ec) of the ringing one.
std::vector<anim::EventSpec> LightAndEffectEvents() {
  constexpr std::uint32_t kLightId = 0x0c8d2f3d, kEffectId = 0xef98a387, kFileId = 0xc5d7e215;
  constexpr std::uint64_t create = 0xba70c25c5ca2ull, kill = 0x62b47a5b81ecull;
  return {IdFunctor(0, HashName48("DemoPointLightFunctor_CreateLight"), {{kLightId, HashName48(kSyntheticDemoLight)}}),
          IdFunctor(10, create,
                    {{kEffectId, kSyntheticDemoSpriteId}, {kFileId, HashName48(kSyntheticDemoSpriteParam)}}),
          IdFunctor(12, create, {{kEffectId, kSyntheticDemoRingId}, {kFileId, HashName48(kSyntheticDemoRingParam)}}),
          IdFunctor(14, create, {{kEffectId, kSyntheticDemoGoneId}, {kFileId, HashName48(kSyntheticDemoGoneParam)}}),
          IdFunctor(kSyntheticDemoRingKillFrame, kill, {{kEffectId, kSyntheticDemoRingId}})};
}

anim::EventSpec Plain(std::uint32_t type, std::int32_t frame) {
  anim::EventSpec e;
  e.type = type;
  e.sections = {{frame, frame + 1}};
  return e;
}

anim::NodeSpec Track(const std::string& cls, std::vector<anim::ChannelSpec> channels, const std::string& target) {
  anim::NodeSpec n(cls);
  n.hasLayout = true;
  n.groups = {anim::GroupSpec{1, 0, std::move(channels)}};
  if (!target.empty()) n.properties = {{1, kDemoTargetNameCode, "targetName", 0, 0.0f, target}};
  return n;
}

// A rotation of `yaw` about +Y then `pitch` about +X, as x, y, z, w.
glm::vec4 YawPitch(float yaw, float pitch) {
  const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
  const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
  return glm::vec4(sp * cy, sy * cp, -sp * sy, cp * cy);
}

}  // namespace

DemoDataDesc SyntheticDemoData() {
  DemoDataDesc desc;
  desc.entityName = "hall_a|syn_demo";
  desc.demoId = kSyntheticDemo;
  desc.streamPath = kSyntheticDemoStream;
  desc.length = 120;
  desc.controlCharacters = {{"Player1", "Player"}};
  desc.modelFiles = {{kSyntheticDemoActor, kSyntheticModelPath}, {kSyntheticDemoMissingActor, kSyntheticDemoMissingModel}};
  desc.setupLights = {{kSyntheticDemoLight, "Point"}};
  desc.fileParams = {{kSyntheticDemoSpriteParam, kWhiteSpriteEffectPath},
                     {kSyntheticDemoRingParam, kRingingSpriteEffectPath},
                     {kSyntheticDemoGoneParam, kSyntheticDemoGoneEffect}};
  return desc;
}

Bytes SyntheticDemoStream() {
  const Bytes tone = audio::SineWave({.frequency = kSyntheticDemoToneHz, .amplitude = 0.5, .frames = 96000});
  // Data types: 4 an integer, 8 a float, 16 a four-float vector.
  const std::vector<anim::EventSpec> events = {
      Functor(20, kSyntheticDemoSoundFunctor, {{0xe715467f, 4, 0}}, {static_cast<std::int32_t>(kSyntheticDemoSound)},
              {}),
      anim::MessageFunctorEvent(30, kSyntheticDemoMessage),
      Functor(40, 0x2210363b6ed3ull, {{HashName32("color"), 16, 0}}, {}, {0.0f, 0.0f, 0.0f, 1.0f}),
      Functor(50, kFadeOutKind, {{HashName32("fadeTime"), 8, 0}}, {}, {kSyntheticDemoFadeSeconds}),
      Functor(60, kSyntheticDemoOtherFunctor, {{HashName32("amount"), 8, 0}}, {}, {0.5f}),
  };
  // Slots: 0 and 1 the camera's rotation and position, 2 its focal length,
  // 3 and 4 the player character's rotation and position.
  anim::NodeSpec camera("CAMERA");
  camera.children = {Track("MOVE", {anim::ChannelSpec{0, 0, 16}, anim::ChannelSpec{1, 3, 32}}, ""),
                     Track("CameraParam", {anim::ChannelSpec{2, 1, 32}}, "")};
  anim::NodeSpec motion("MOTION");
  motion.properties = {{1, kDemoTargetNameCode, "targetName", 0, 0.0f, "Player1"}};
  motion.children = {Track("MOVE", {anim::ChannelSpec{3, 0, 16}, anim::ChannelSpec{4, 3, 32}}, "Player1")};
  // Slots 5 and 6: the box's root; 7 and 8 its bones "root" and "arm"; 9 and
  // 10 the locator of the actor whose model is missing.
  anim::NodeSpec box("MOTION");
  box.properties = {{1, kDemoTargetNameCode, "targetName", 0, 0.0f, kSyntheticDemoActor}};
  anim::NodeSpec skel("SKEL");
  skel.hasLayout = true;
  skel.groups = {anim::GroupSpec{HashName32("root"), 0, {anim::ChannelSpec{7, 0, 16}}},
                 anim::GroupSpec{HashName32("arm"), 0, {anim::ChannelSpec{8, 0, 16}}}};
  skel.properties = {{1, kDemoTargetNameCode, "targetName", 0, 0.0f, kSyntheticDemoActor}};
  box.children = {Track("MOVE", {anim::ChannelSpec{5, 0, 16}, anim::ChannelSpec{6, 3, 32}}, kSyntheticDemoActor),
                  skel};
  anim::NodeSpec locator("LOCATOR");
  locator.children = {
      Track("MOVE", {anim::ChannelSpec{9, 0, 16}, anim::ChannelSpec{10, 3, 32}}, kSyntheticDemoMissingActor)};
  anim::NodeSpec root("ROOT");
  root.children = {camera, motion, box, locator};
  anim::DemoStreamWriter w;
  w.Header({root});
  anim::KeyPacketSpec keys{0.0, 0, 120};
  const glm::vec4 eye(kSyntheticDemoCamera[0], kSyntheticDemoCamera[1], kSyntheticDemoCamera[2], 0.0f);
  keys.runs = {anim::WriteKeyRun(0, 16, YawPitch(0.0f, kSyntheticDemoCameraPitch), {}),
               anim::WriteKeyRun(3, 32, eye, {}),
               anim::WriteKeyRun(1, 32, glm::vec4(13.0f), {{100, glm::vec4(20.0f)}}),
               anim::WriteKeyRun(0, 16, YawPitch(1.5707964f, 0.0f), {}),
               anim::WriteKeyRun(3, 32, glm::vec4(0.0f, 0.0f, 2.0f, 0.0f), {{100, glm::vec4(0.0f, 0.0f, 5.0f, 0.0f)}}),
               anim::WriteKeyRun(0, 16, YawPitch(0.0f, 0.0f), {}),
               anim::WriteKeyRun(3, 32, glm::vec4(kSyntheticDemoActorAt[0], kSyntheticDemoActorAt[1],
                                                  kSyntheticDemoActorAt[2], 0.0f), {}),
               anim::WriteKeyRun(0, 16, YawPitch(0.0f, 0.0f), {}),
               anim::WriteKeyRun(0, 16, YawPitch(0.0f, 0.0f), {{60, YawPitch(0.0f, 1.2f)}}),
               anim::WriteKeyRun(0, 16, YawPitch(0.0f, 0.0f), {}),
               anim::WriteKeyRun(3, 32, glm::vec4(0.0f, 0.0f, 3.0f, 0.0f), {})};
  w.Keys(keys);
  std::vector<anim::EventSpec> all = {Plain(kEventCreateCamera, 0), Functor(0, 0x9fe662692727ull, {}, {}, {}),
                                      anim::CreateModelEvent(0, kSyntheticDemoActor, true),
                                      anim::CreateModelEvent(0, kSyntheticDemoMissingActor, false)};
  all.insert(all.end(), events.begin(), events.end());
  const std::vector<anim::EventSpec> lit = LightAndEffectEvents();
  all.insert(all.end(), lit.begin(), lit.end());
  all.push_back(Functor(kSyntheticDemoReleaseFrame, 0x7cbf30bccfc2ull, {}, {}, {}));
  // The subtitle line: a subtitle functor whose code parameter (data type 11)
  // is the radio line's subtitle id.
  anim::EventSpec subtitle = Functor(kSyntheticDemoSubtitleFrame, kSyntheticDemoSubtitleFunctor,
                                     {{0xb03cd7c0, 11, 0}}, {}, {});
  subtitle.codes[0] = HashName32(kSyntheticRadioSubtitle);
  all.push_back(subtitle);
  all.push_back(Plain(kEventDeleteCamera, kSyntheticDemoDeleteCameraFrame));
  all.push_back(Plain(kEventDemoEnd, 120));
  w.Events(0.0, 1, all);
  w.SoundFirst(0.0, static_cast<std::uint32_t>(tone.size()), tone);
  w.End(120.0 / (60000.0 / 1001.0));
  return w.Take();
}

void AddSyntheticDemo(SyntheticGame& game) {
  game.archiveFiles.push_back({kSyntheticDemoLocalStream, SyntheticDemoStream()});
  FpkWriter fpk;
  fpk.Add("/Assets/qorv/level_asset/chara/player/game_object/readme.txt", ToBytes("player parts"));
  FpkWriter fpkd("fpd");
  fpkd.Add(kPartsFile, WritePartsFile({.modelFile = kPlayerModel, .invisibleMeshNames = {kSyntheticHiddenMesh}}));
  PutPackageImage(game, kPartsPackage, fpk.Build());  // in place of the core package's placeholder
  game.archiveFiles.push_back({std::string(kPartsPackage) + "d", fpkd.Build()});
}

Bytes QuietDemoStream(std::int32_t frames) {
  // Slots 0 and 1: the locator's rotation and position.
  anim::NodeSpec locator("LOCATOR");
  locator.children = {Track("MOVE", {anim::ChannelSpec{0, 0, 16}, anim::ChannelSpec{1, 3, 32}}, "SynQuietMark")};
  anim::NodeSpec root("ROOT");
  root.children = {locator};
  anim::DemoStreamWriter w;
  w.Header({root});
  anim::KeyPacketSpec keys{0.0, 0, static_cast<std::uint32_t>(frames)};
  keys.runs = {anim::WriteKeyRun(0, 16, YawPitch(0.0f, 0.0f), {}), anim::WriteKeyRun(3, 32, glm::vec4(0.0f), {})};
  w.Keys(keys);
  w.Events(0.0, 1, {Plain(kEventDemoEnd, frames)});
  w.End(frames / (60000.0 / 1001.0));
  return w.Take();
}

void AddSyntheticWakeDemo(SyntheticGame& game) {
  constexpr char stream[] = "/Assets/qorv/demo/synthetic/gc_p00_020.demo";
  constexpr char localStream[] = "/Assets/qorv/demo/synthetic/#Eng/gc_p00_020.demo";
  const std::int32_t frames = kSyntheticWakeDemoFrames;
  // Slots 0 and 1: the player character's rotation and position; 2 and 3
  // the rotation and the moved offset of its body's waist, which lays the
  // body down and stands it up again.
  anim::NodeSpec skel("SKEL");
  skel.hasLayout = true;
  skel.groups = {anim::GroupSpec{HashName32(kWakeWaistBone), 0,
                                 {anim::ChannelSpec{2, 0, 16}, anim::ChannelSpec{3, 3, 32}}}};
  skel.properties = {{1, kDemoTargetNameCode, "targetName", 0, 0.0f, "Player1"}};
  anim::NodeSpec motion("MOTION");
  motion.properties = {{1, kDemoTargetNameCode, "targetName", 0, 0.0f, "Player1"}};
  motion.children = {Track("MOVE", {anim::ChannelSpec{0, 0, 16}, anim::ChannelSpec{1, 3, 32}}, "Player1"), skel};
  anim::NodeSpec root("ROOT");
  root.children = {motion};
  anim::DemoStreamWriter w;
  w.Header({root});
  // Lying: the waist turned a quarter about +X (the head towards -Z, the
  // face up) and lowered to kSyntheticWakeLyingWaist (from its bind height of
  // 1 m); the get-up turns and lifts it back evenly from frame 160 to 720, in
  // steps of 140 frames (a key run's frame step stays below 256).
  const auto lying = [](float share) { return YawPitch(0.0f, -1.5707964f * share); };
  const auto lowered = [](float share) {
    return glm::vec4(0.0f, (kSyntheticWakeLyingWaist - 1.0f) * share, 0.0f, 0.0f);
  };
  std::vector<anim::RunKey> turn = {{160, lying(1.0f)}}, lift = {{160, lowered(1.0f)}};
  for (int step = 1; step <= 4; ++step) {
    const float share = 1.0f - 0.25f * static_cast<float>(step);
    turn.push_back({140, lying(share)});
    lift.push_back({140, lowered(share)});
  }
  anim::KeyPacketSpec keys{0.0, 0, static_cast<std::uint32_t>(frames)};
  keys.runs = {anim::WriteKeyRun(0, 16, YawPitch(0.0f, 0.0f), {}), anim::WriteKeyRun(3, 32, glm::vec4(0.0f), {}),
               anim::WriteKeyRun(0, 16, lying(1.0f), turn), anim::WriteKeyRun(3, 32, lowered(1.0f), lift)};
  w.Keys(keys);
  // The night wakes the player on a black screen; the demo fades it in. The
  // body is the player's own, drawn from frame 0 (the mesh functor shows it).
  anim::EventSpec shown = IdFunctor(0, kPlayerMeshKind, {{kPlayerMeshParam, HashName48(kSyntheticWakeBodyMesh)}});
  w.Events(0.0, 1,
           {anim::CreateModelEvent(0, "Player1", true), shown,
            Functor(kSyntheticWakeFadeInFrame, kFadeInKind, {{HashName32("fadeTime"), 8, 0}}, {},
                    {kSyntheticWakeFadeInSeconds}),
            Plain(kEventDemoEnd, frames)});
  w.End(frames / (60000.0 / 1001.0));
  game.archiveFiles.push_back({localStream, w.Take()});

  DemoDataDesc desc;
  desc.entityName = "hv14_start|gc_p00_020";
  desc.demoId = kSyntheticWakeDemo;
  desc.streamPath = stream;
  desc.length = frames;
  desc.controlCharacters = {{"Player1", "Player"}};
  Zelk2Writer data;
  AddDemoData(data, 0x8000, desc);
  FpkWriter fpk;
  fpk.Add("/Assets/qorv/level/promotion/hv_2014/start/readme.txt", ToBytes("the wake-up demo"));
  FpkWriter fpkd("fpd");
  fpkd.Add("/Assets/qorv/level/promotion/hv_2014/start/hv14_start.zelk2", data.Write().bytes);
  PutPackageImage(game, kSyntheticWakePackage, fpk.Build());  // in place of the core package's placeholder
  game.archiveFiles.push_back({std::string(kSyntheticWakePackage) + "d", fpkd.Build()});
}

void AddSyntheticCatchDemo(SyntheticGame& game) {
  constexpr char stream[] = "/Assets/qorv/demo/synthetic/gc_p07_030.demo";
  constexpr char localStream[] = "/Assets/qorv/demo/synthetic/#Eng/gc_p07_030.demo";
  const std::int32_t frames = kSyntheticCatchDemoFrames;
  // Slots 0 and 1: the player character's rotation and position.
  anim::NodeSpec motion("MOTION");
  motion.properties = {{1, kDemoTargetNameCode, "targetName", 0, 0.0f, "Player1"}};
  motion.children = {Track("MOVE", {anim::ChannelSpec{0, 0, 16}, anim::ChannelSpec{1, 3, 32}}, "Player1")};
  anim::NodeSpec root("ROOT");
  root.children = {motion};
  anim::DemoStreamWriter w;
  w.Header({root});
  // Pushed back evenly, in steps of 75 frames (a key run's frame step stays
  // below 256).
  const auto back = [](float share) { return glm::vec4(0.0f, 0.0f, -kSyntheticCatchPushBack * share, 0.0f); };
  constexpr std::uint8_t kStep = kSyntheticCatchDemoFrames / 2;
  anim::KeyPacketSpec keys{0.0, 0, static_cast<std::uint32_t>(frames)};
  keys.runs = {anim::WriteKeyRun(0, 16, YawPitch(0.0f, 0.0f), {}),
               anim::WriteKeyRun(3, 32, back(0.0f), {{kStep, back(0.5f)}, {kStep, back(1.0f)}})};
  w.Keys(keys);
  w.Events(0.0, 1, {Plain(kEventDemoEnd, frames)});
  w.End(frames / (60000.0 / 1001.0));
  game.archiveFiles.push_back({localStream, w.Take()});

  DemoDataDesc desc;
  desc.entityName = "hv14_hallway|gc_p07_030";
  desc.demoId = kSyntheticCatchDemo;
  desc.streamPath = stream;
  desc.length = frames;
  desc.controlCharacters = {{"Player1", "Player"}};
  Zelk2Writer data;
  AddDemoData(data, 0x8000, desc);
  SyntheticGame::File file{"/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway_demo.zelk2",
                           data.Write().bytes};
  const std::string dataPackage = std::string(kSyntheticCatchPackage) + "d";
  for (SyntheticGame::Package& p : game.packages) {
    if (p.path != dataPackage) continue;
    p.files.push_back(std::move(file));
    return;
  }
  SyntheticGame::Package package;
  package.path = dataPackage;
  package.files.push_back(std::move(file));
  game.packages.push_back(std::move(package));
}

}  // namespace hv::test
