#include "support/vfs/synthetic_player.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/anim/file_writers.h"
#include "support/anim/player_body.h"

namespace hv::test {

namespace {

void AddBody(SyntheticGame& game, std::vector<std::uint8_t> model) {
  game.archiveFiles.push_back({std::string(kPlayerRigFile), anim::WriteRig(player::HumanoidRig())});
  game.archiveFiles.push_back({std::string(kPlayerModelFile), std::move(model)});
  game.archiveFiles.push_back({std::string(kPlayerHelpBoneFile), anim::WriteFrdv(player::HumanoidHelpBones())});
  game.archiveFiles.push_back({std::string(kPlayerMotionFile), anim::WriteMotionArchive(player::WalkMotions())});
}

}  // namespace

void AddPlayerBody(SyntheticGame& game) { AddBody(game, player::HumanoidBodyFmdl()); }

void AddDressedPlayerBody(SyntheticGame& game) { AddBody(game, player::ClothedBodyFmdl(player::DressedBoxes())); }

}  // namespace hv::test
