// The held pose's own reads of the game: the camera mode that decides whether
// the body is seen from outside, and the held gun's reload style from the
// survival profile.
#include "game/survival/player/night_held_pose.h"

#include <cstdint>

#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"

namespace hv::game {

NightHeldPose::NightHeldPose(const Game& game, CollisionMesh& walkCollision, const NightRulesState& rules,
                             const NightPlayerState& player, const NightWeaponsState& weapons,
                             const NightArmsState& arms)
    : game_(game), walkCollision_(walkCollision), rules_(rules), player_(player), weapons_(weapons), arms_(arms) {}

bool NightHeldPose::BodySeenFromOutside() const {
  return game_.freeCamera || (game_.third.on && game_.third.shown && game_.third.drawPose);
}

bool NightHeldPose::FreeCameraShowsBody() const {
  if (!game_.freeCamera) return false;
  return game_.third.drawPose ? game_.showBody : true;
}

int NightHeldPose::HeldReloadStyle() const {
  if (weapons_.weapon == 0 || weapons_.weapon > 5) return 0;
  return game_.survivalProfile.ReloadStyle(weapons_.weapon, survival_armory::SkinReloadStyle);
}

}  // namespace hv::game
