#include "game/survival/survival_armory.h"

#include <algorithm>
#include <array>

namespace hv::game::survival_armory {

const SkinRecord& SkinById(int id) {
  static const std::array<SkinRecord, 64> kSkins = [] {
    std::array<SkinRecord, 64> skins{};
    for (int i = 0; i < 64; ++i) skins[static_cast<std::size_t>(i)].id = i;
    return skins;
  }();
  return kSkins[static_cast<std::size_t>(std::clamp(id, 0, 63))];
}

const TorchColour& TorchById(int id) {
  static const std::array<TorchColour, 5> kColours = {{{0}, {1}, {2}, {3}, {4}}};
  return kColours[static_cast<std::size_t>(std::clamp(id, 0, 4))];
}

void ApplySkin(TextureManager&, const ArmorySlotModels&, int) {}
void ApplyAnimatedSkin(TextureManager&, const ArmorySlotModels&, int, float) {}
void ApplyTorchColour(TextureManager&, const ArmoryTorchModels&, int, float) {}
void AddSkinEffects(TextureManager&, const ArmorySlotModels&, const glm::mat4&, int, float, float,
                    std::vector<DrawItem>&) {}
glm::vec3 SkinGlowAt(int, float) { return glm::vec3(0.0f); }

}  // namespace hv::game::survival_armory
