/*
 * Gives the skin, torch colour and skin effect functions empty bodies, so calling them changes no
 * texture and adds no draw item.
 */
#include "game/survival/survival_armory.h"

namespace hv::game::survival_armory {

void ApplySkin(TextureManager&, const GunRig&, int) {}
void ApplyAnimatedSkin(TextureManager&, const GunRig&, int, float) {}
void ApplyTorchColour(TextureManager&, const ArmoryModels&, int, float) {}
void AddSkinEffects(TextureManager&, const GunRig&, const glm::mat4&, int, float, float,
                    std::vector<DrawItem>&) {}

}  // namespace hv::game::survival_armory
