#include "game/survival/survival_armory.h"

namespace hv::game::survival_armory {

void ApplySkin(TextureManager&, const ArmorySlotModels&, int) {}
void ApplyAnimatedSkin(TextureManager&, const ArmorySlotModels&, int, float) {}
void ApplyTorchColour(TextureManager&, const ArmoryTorchModels&, int, float) {}
void AddSkinEffects(TextureManager&, const ArmorySlotModels&, const glm::mat4&, int, float, float,
                    std::vector<DrawItem>&) {}

}  // namespace hv::game::survival_armory
