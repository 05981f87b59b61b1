/*
 * Puts the player's finger rig, model, help-bone table and motions into a synthetic game's
 * archive, with a forward walk whose waist track is rewritten to bob.
 */
#include "support/vfs/synthetic_player.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "support/anim/player_body.h"

namespace hv::test {

std::vector<anim::MotionSpec> BobbingWalkMotions() {
  // The reference below points into this vector, so new keys there change what is returned. Its
  // fixed indices depend on the layout of WalkMotions.
  std::vector<anim::MotionSpec> motions = player::WalkMotions();
  // The forward loop's unit, its legs group and their waist channel.
  anim::ChannelSpec& waist = motions[0].tree[0].children[0].groups[1].channels[0];
  constexpr std::uint32_t kFrames = 60, kStep = 5;
  const auto at = [](std::uint32_t frame) {
    // Two cosine cycles in 60 frames: the height is 1.0 at frames 0, 30 and 60 and 0.96 at 15 and
    // 45, all of which the keys hit.
    const float phase = 4.0f * 3.14159265f * static_cast<float>(frame) / static_cast<float>(kFrames);
    return glm::vec4(0.0f, 1.0f - 0.5f * kWalkBob * (1.0f - std::cos(phase)), 0.0f, 0.0f);
  };
  std::vector<anim::RunKey> keys;
  for (std::uint32_t f = kStep; f <= kFrames; f += kStep) keys.push_back({kStep, at(f)});
  waist.keyData = anim::WriteKeyRun(3, 32, at(0), keys);
  return motions;
}

namespace {

// Only appends, so a second body on the same game would list each path twice.
void AddBody(SyntheticGame& game, std::vector<std::uint8_t> model) {
  game.archiveFiles.push_back({std::string(kPlayerRigFile), anim::WriteRig(player::HumanoidRig())});
  game.archiveFiles.push_back({std::string(kPlayerModelFile), std::move(model)});
  game.archiveFiles.push_back({std::string(kPlayerHelpBoneFile), anim::WriteFrdv(player::HumanoidHelpBones())});
  game.archiveFiles.push_back({std::string(kPlayerMotionFile), anim::WriteMotionArchive(BobbingWalkMotions())});
}

}  // namespace

void AddPlayerBody(SyntheticGame& game) { AddBody(game, player::HumanoidBodyFmdl()); }

void AddDressedPlayerBody(SyntheticGame& game) { AddBody(game, player::ClothedBodyFmdl(player::DressedBoxes())); }

}  // namespace hv::test
