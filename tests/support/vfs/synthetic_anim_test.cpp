/*
 * Makes small motions, a skeleton and a cutscene stream in memory and adds them to a synthetic
 * game. AddAnimTestData is the entry point: it calls the other builders and files their bytes
 * under the paths at which they are to be found. It also looks at what the game already holds, so
 * its place among the other steps that fill the game matters.
 */
#include "support/vfs/synthetic_anim_test.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "core/name_hash.h"
#include "formats/anim/motion.h"
#include "formats/demo/event_block.h"
#include "formats/demo/node_tree.h"
#include "formats/pathcode/path_code.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "support/formats/fmdl_writer.h"
#include "support/vfs/synthetic_nerith.h"

namespace hv::test {

namespace {

anim::MotionSpec GimmickMotion(std::uint64_t id, float swing) {
  using namespace anim;
  // A turn about +Y by twice the arctangent of swing, as x, y, z, w: 0.5 gives about 53 degrees
  // and 0.25 about 28. Normalizing is needed because the raw vector is longer than 1.
  const glm::vec4 open = glm::normalize(glm::vec4(0.0f, swing, 0.0f, 1.0f));
  // Key times are steps from the key before, so the two rotation keys lie at frames 10 and 20: the
  // hinge opens by frame 10 and then stays open, while the second channel moves evenly until frame
  // 20.
  GroupSpec hinge{HashName32("HINGE"), ::hv::anim::kUnitLoop,
                  {ChannelSpec{0, 0, 16, false, WriteKeyRun(0, 16, glm::vec4(0, 0, 0, 1), {{10, open}, {10, open}})},
                   ChannelSpec{1, 3, 32, false,
                               WriteKeyRun(3, 32, glm::vec4(0, 0, 0, 0), {{20, glm::vec4(0.1f, 0.0f, 0.2f, 0.0f)}})}}};
  EventSpec sound;
  sound.type = HashName32("DoorSound");
  sound.sections = {{4, 6}};
  sound.ints = {3};
  NodeSpec events;
  events.classCode = 0x1622762D;
  events.raw = GaniEventBlock(0x10, {{0x20, {sound}}});
  NodeSpec root("ROOT");
  root.children = {UnitNode(0, 20, 5, {hinge}), events};
  return MotionSpec{id, {root}};
}

}  // namespace

Bytes SmallSkeletonModel() {
  FmdlWriter w;
  w.AddBone("ROOT", 0xFFFF, {0.0f, 0.0f, 0.0f});
  for (int chain = 0; chain < 2; ++chain) {
    const float x = chain == 0 ? 0.2f : -0.2f;
    std::uint16_t parent = 0;
    for (int i = 0; i < 5; ++i) {
      // Each bone becomes the parent of the next. ROOT is 0, the first chain takes 1 to 5 and the
      // second 6 to 10, so the parent 10 given to TIP below is the end of the second chain; adding
      // a bone before it would shift that number.
      parent = w.AddBone(fmt::format("BONE_{}_{}", chain, i), parent, {x, 0.1f * static_cast<float>(i + 1), 0.05f});
    }
  }
  w.AddBone("TIP", 10, {-0.2f, 0.6f, 0.1f});
  return w.Write().bytes;  // 1 + 10 + 1 = 12 bones
}

Bytes PlayerPoseStream(std::uint32_t neckCode) {
  using namespace anim;
  const auto target = [](const char* name) {
    return PropertySpec{1, kDemoTargetNameCode, "targetName", 0, 0.0f, std::string(name)};
  };
  NodeSpec skel("SKEL");
  skel.hasLayout = true;
  skel.properties = {target("HM_plr0_main0_def")};
  // The first number of each channel is its slot, the place of its run in keys.runs below: waist
  // 0, neck 1, left foot 2, right foot 3. The neck's is a position and the others are rotations,
  // so the two lists must keep the same order and kinds.
  skel.groups = {GroupSpec{HashName32("SKL_000_WAIST"), 0, {ChannelSpec{0, 0, 16}}},
                 GroupSpec{neckCode, 0, {ChannelSpec{1, 3, 32}}},
                 GroupSpec{HashName32("SKL_032_LFOOT"), 0, {ChannelSpec{2, 0, 16}}},
                 GroupSpec{HashName32("SKL_042_RFOOT"), 0, {ChannelSpec{3, 0, 16}}}};
  NodeSpec motion("MOTION");
  motion.properties = {target("HM_plr0_main0_def")};
  motion.children = {skel};
  NodeSpec root("ROOT");
  root.children = {motion};

  DemoStreamWriter w;
  w.Header({root});
  KeyPacketSpec keys{0.0, 0, 100};
  const auto still = WriteKeyRun(0, 16, glm::vec4(0, 0, 0, 1), {});
  // Runs without further keys hold their first value, so the pose is the same at whichever frame
  // it is read.
  keys.runs = {still, WriteKeyRun(3, 32, glm::vec4(0.0f, 0.05f, 0.0f, 0.0f), {}), still, still};
  w.Keys(keys);
  EventSpec end;
  end.type = kEventDemoEnd;
  end.sections = {{100, 100}};
  w.Events(0.0, 1, {end});
  return w.Take();
}

void AddAnimTestData(SyntheticGame& game) {
  std::vector<anim::MotionSpec> gimmickMotions = {GimmickMotion(PathCode64(kGimmickMotionPath), 0.5f),
                                                  GimmickMotion(kGimmickMotionId, 0.25f)};
  // These go into the same archive, so they must be added before it is written below.
  for (anim::MotionSpec& ghost : GhostMotionSpecs()) gimmickMotions.push_back(std::move(ghost));
  game.archiveFiles.push_back({std::string(kGimmickMotionFile), anim::WriteMotionArchive(gimmickMotions)});
  SyntheticGame::Package motions;
  motions.path = std::string(kPlayerCommonMotionPackage);
  motions.files.push_back({"/Assets/qorv/level_asset/chara/player/game_object/readme.txt", ToBytes("player motions\n")});
  PutPackage(game, std::move(motions));  // in place of the core package's placeholder
  for (const char* model : {"och/Scenes/och0", "coc/Scenes/coc0", "bab/Scenes/bab0", "lte/Scenes/lte0",
                            "frz/Scenes/frz0", "pab/Scenes/pab0"}) {
    // The first entry gives "/Assets/qorv/chara/och/Scenes/och0_main0_def.fmdl". The check below
    // sees only the files added so far, so a model to be kept at that path must be in the game
    // before this call.
    const std::string path = fmt::format("/Assets/qorv/chara/{}_main0_def.fmdl", model);
    // och0 is Nerith's model, which the base content holds (the Game+ arm
    // and her date read her rig there): the skeleton check then reads her.
    // Only a game without her gets the small skeleton at her path.
    if (path == kSyntheticNerithPath &&
        std::ranges::any_of(game.archiveFiles, [&](const SyntheticGame::File& f) { return f.path == path; }))
      continue;
    game.archiveFiles.push_back({path, SmallSkeletonModel()});
  }
  // The seventh model lies under item rather than chara, so the loop's path pattern does not fit
  // it.
  game.archiveFiles.push_back({"/Assets/qorv/item/lig/Scenes/qorvl0_main0_def.fmdl", SmallSkeletonModel()});
  game.archiveFiles.push_back({std::string(kPlayerPoseStreamFile), PlayerPoseStream(HashName32("SKL_003_NECK"))});
}

}  // namespace hv::test
