#include "game/survival/armory/skin_glow.h"

#include <algorithm>
#include <cmath>

#include "game/survival/armory/armory_catalogue.h"

namespace hv::game::survival_armory {
namespace {

float Clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// A sine wave mapped onto 0..1.
float Wave(double x) { return Clamp01(0.5f + 0.5f * static_cast<float>(std::sin(x))); }

glm::vec3 Mix(glm::vec3 a, glm::vec3 b, float s) { return a + (b - a) * s; }

// One beat of a heartbeat: a Gaussian bump of width `w` at phase `at`.
float Beat(float p, float at, float w) {
  const float x = (p - at) / w;
  return std::exp(-x * x);
}

}  // namespace

glm::vec3 SkinGlowAt(int skinId, double time) {
  const WeaponSkin& skin = SkinById(skinId);
  if (skin.rarity != SkinRarity::Mythic) return skin.glow;
  const double t = time;
  switch (skin.id) {
    case 54: {  // flicker: red until the product of two waves passes 0.76, pale at 0.98
      const float c = Clamp01(static_cast<float>((0.5f + 0.5f * std::sin(17.0f * t) * std::cos(11.3f * t) - 0.76f) / 0.22f));
      return Mix({1.00f, 0.10f, 0.08f}, {1.00f, 0.78f, 0.74f}, c * c * (3.0f - 2.0f * c));
    }
    case 55:
      return Mix({0.92f, 0.42f, 0.08f}, {1.00f, 0.88f, 0.36f}, Wave(2.8f * t));
    case 56: {  // heartbeat: two beats per period of 1 / 1.15 s, the second at three quarters
      const auto p = static_cast<float>(std::fmod(std::max(1.15f * t, 0.0), 1.0));
      const float s = Clamp01(Beat(p, 0.14f, 0.055f) + 0.75f * Beat(p, 0.29f, 0.065f));
      return Mix({0.58f, 0.04f, 0.10f}, {1.00f, 0.22f, 0.28f}, s);
    }
    case 57:
      return Mix({0.14f, 0.88f, 1.00f}, {0.72f, 0.24f, 1.00f}, Wave(3.2f * t));
    case 58:
      return Mix({0.95f, 0.24f, 0.04f}, {1.00f, 0.76f, 0.24f}, Wave(3.6f * t + 0.4f * std::sin(7.1f * t)));
    case 59: {  // the hue circle at 0.42 turns per second, saturation 0.78
      const float h = 6.0f * static_cast<float>(std::fmod(std::max(0.42f * t, 0.0), 1.0));
      return {0.22f + 0.78f * Clamp01(std::abs(h - 3.0f) - 1.0f), 0.22f + 0.78f * Clamp01(2.0f - std::abs(h - 2.0f)),
              0.22f + 0.78f * Clamp01(2.0f - std::abs(h - 4.0f))};
    }
    case 60:
      return Mix({0.16f, 0.85f, 0.14f}, {0.72f, 1.00f, 0.34f}, Wave(4.4f * t));
    case 61:
      return Mix({0.46f, 0.62f, 1.00f}, {1.00f, 0.86f, 0.36f}, Wave(2.5f * t));
    case 62:
      return Mix({0.95f, 0.12f, 0.16f}, {1.00f, 0.84f, 0.88f}, Clamp01(0.72f * (0.5f + 0.5f * static_cast<float>(std::sin(2.4f * t)))));
    case 63:
      return Mix({1.00f, 0.74f, 0.24f}, {1.00f, 0.96f, 0.82f}, Wave(2.2f * t));
    default:
      return skin.glow;
  }
}

}  // namespace hv::game::survival_armory
