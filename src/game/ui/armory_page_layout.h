// The armory page's geometry in canvas pixels (left, top, right, bottom),
// shared by its input and its drawing, and the reload styles' prices.
#pragma once

#include <array>
#include <cstdint>

#include <glm/vec4.hpp>

namespace hv::game::armory_layout {

inline constexpr std::int32_t kFlashlightTab = 6;
inline constexpr int kShownSkins = 6;

// Where a press starts a drag that turns the weapon preview.
inline constexpr glm::vec4 kPreviewArea{516.0f, 86.0f, 1238.0f, 644.0f};

// Weapon tab i (0..5).
constexpr glm::vec4 WeaponTab(int i) {
  const float x = 276.0f + 130.0f * static_cast<float>(i);
  return {x, 30.0f, x + 124.0f, 62.0f};
}
// The Skins (0) and Animations (1) view tab: where the pointer hits it, and
// where it is drawn.
constexpr glm::vec4 ViewTab(int k) { return k == 0 ? glm::vec4{42, 92, 265, 128} : glm::vec4{273, 92, 496, 128}; }
constexpr glm::vec4 ViewTabDrawn(int k) { return k == 0 ? glm::vec4{42, 94, 265, 126} : glm::vec4{273, 94, 496, 126}; }
// Filter chip k (0..6): four in the first row, three in the second.
constexpr glm::vec4 FilterChip(int k) {
  constexpr std::array<glm::vec4, 7> kChips = {{{46.0f, 138.0f, 154.5f, 162.0f},
                                                {158.5f, 138.0f, 267.0f, 162.0f},
                                                {271.0f, 138.0f, 379.5f, 162.0f},
                                                {383.5f, 138.0f, 492.0f, 162.0f},
                                                {46.0f, 168.0f, 192.0f, 192.0f},
                                                {196.0f, 168.0f, 342.0f, 192.0f},
                                                {346.0f, 168.0f, 492.0f, 192.0f}}};
  return kChips[static_cast<std::size_t>(k)];
}
// Shown skin row j (0..5): its top, and where the pointer hits it.
constexpr float SkinRowTop(int j) { return 204.0f + 62.0f * static_cast<float>(j); }
constexpr glm::vec4 SkinRowHit(int j) { return {42.0f, SkinRowTop(j), 482.0f, SkinRowTop(j) + 58.0f}; }
// Reload row j and torch row i (0..4): their tops, and where the pointer hits them.
constexpr float ReloadRowTop(int j) { return 148.0f + 84.0f * static_cast<float>(j); }
constexpr glm::vec4 ReloadRow(int j) { return {42.0f, ReloadRowTop(j), 496.0f, ReloadRowTop(j) + 78.0f}; }
constexpr float TorchRowTop(int i) { return 108.0f + 88.0f * static_cast<float>(i); }
constexpr glm::vec4 TorchRow(int i) { return {42.0f, TorchRowTop(i), 496.0f, TorchRowTop(i) + 80.0f}; }
// Action button b: one on the flashlight tab, three on the gun tabs.
constexpr glm::vec4 Button(int b, bool gunTab) {
  if (!gunTab) return {42.0f, 594.0f, 496.0f, 634.0f};
  constexpr std::array<glm::vec4, 3> kButtons = {
      {{42.0f, 594.0f, 194.0f, 634.0f}, {202.0f, 594.0f, 350.0f, 634.0f}, {358.0f, 594.0f, 496.0f, 634.0f}}};
  return kButtons[static_cast<std::size_t>(b)];
}

// The credits of reload entry 0..4: entry 0 (the skin's own reload) costs
// nothing, entry e the style e - 1 (0, 900, 1800, 4000).
constexpr std::int32_t ReloadEntryPrice(std::int32_t entry) {
  constexpr std::array<std::int32_t, 4> kStylePrices = {0, 900, 1800, 4000};
  return entry <= 0 ? 0 : kStylePrices[static_cast<std::size_t>(entry > 4 ? 3 : entry - 1)];
}

}  // namespace hv::game::armory_layout
