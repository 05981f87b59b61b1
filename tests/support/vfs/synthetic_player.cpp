#include "support/vfs/synthetic_player.h"

#include "support/anim/file_writers.h"
#include "support/anim/player_body.h"

namespace hv::test {

void AddPlayerBody(SyntheticGame& game) {
  game.archiveFiles.push_back({std::string(kPlayerRigFile), anim::WriteRig(player::HumanoidRig())});
  game.archiveFiles.push_back({std::string(kPlayerModelFile), player::HumanoidBodyFmdl()});
  game.archiveFiles.push_back({std::string(kPlayerHelpBoneFile), anim::WriteFrdv(player::HumanoidHelpBones())});
  game.archiveFiles.push_back({std::string(kPlayerMotionFile), anim::WriteMotionArchive(player::WalkMotions())});
}

}  // namespace hv::test
