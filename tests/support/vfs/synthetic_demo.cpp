#include "support/vfs/synthetic_demo.h"

#include "support/anim/file_writers.h"
#include "support/audio/test_media.h"

namespace hv::test {

namespace {

constexpr char kPartsPackage[] = "/Assets/qorv/level_asset/chara/player/game_object/plparts_normal.fpk";
constexpr char kPartsFile[] = "/Assets/qorv/parts/chara/plr/plr0_main0_def_v00.parts";
constexpr char kPlayerModel[] = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl";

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
  return anim::WriteSmallDemoStream(120, {anim::MessageFunctorEvent(30, kSyntheticDemoMessage)}, {}, tone);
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
