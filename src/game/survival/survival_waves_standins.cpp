// Stand-in for what the waves call in a part of the mode that is not built
// yet: the lamp's supply. It does the least that keeps the wave start whole.
#include "game/survival/survival_night.h"

namespace hv::game {

bool SurvivalNight::PlaceLampSupply() { return false; }

}  // namespace hv::game
