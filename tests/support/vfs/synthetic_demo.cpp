#include "support/vfs/synthetic_demo.h"

#include "core/name_hash.h"
#include "formats/demo/event_block.h"
#include "support/anim/event_block_writer.h"
#include "support/anim/file_writers.h"
#include "support/audio/test_media.h"

namespace hv::test {

namespace {

constexpr char kPartsPackage[] = "/Assets/qorv/level_asset/chara/player/game_object/plparts_normal.fpk";
constexpr char kPartsFile[] = "/Assets/qorv/parts/chara/plr/plr0_main0_def_v00.parts";
constexpr char kPlayerModel[] = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl";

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

}  // namespace

DemoDataDesc SyntheticDemoData() {
  DemoDataDesc desc;
  desc.entityName = "hall_a|syn_demo";
  desc.demoId = kSyntheticDemo;
  desc.streamPath = kSyntheticDemoStream;
  desc.length = 120;
  desc.controlCharacters = {{"Player1", "Player"}};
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
      Functor(50, 0xdcb1edce2762ull, {{HashName32("fadeTime"), 8, 0}}, {}, {kSyntheticDemoFadeSeconds}),
      Functor(60, kSyntheticDemoOtherFunctor, {{HashName32("amount"), 8, 0}}, {}, {0.5f}),
  };
  return anim::WriteSmallDemoStream(120, events, {}, tone);
}

void AddSyntheticDemo(SyntheticGame& game) {
  game.archiveFiles.push_back({kSyntheticDemoLocalStream, SyntheticDemoStream()});
  FpkWriter fpk;
  fpk.Add("/Assets/qorv/level_asset/chara/player/game_object/readme.txt", ToBytes("player parts"));
  FpkWriter fpkd("fpd");
  fpkd.Add(kPartsFile, WritePartsFile({.modelFile = kPlayerModel, .invisibleMeshNames = {kSyntheticHiddenMesh}}));
  game.archiveFiles.push_back({kPartsPackage, fpk.Build()});
  game.archiveFiles.push_back({std::string(kPartsPackage) + "d", fpkd.Build()});
}

}  // namespace hv::test
