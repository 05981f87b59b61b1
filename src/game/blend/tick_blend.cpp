#include "game/blend/tick_blend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hv {

int ParseTickBlendMode(const char* value) {
  if (value == nullptr) return 2;
  if (std::strcmp(value, "camera") == 0) return 1;
  if (value[0] == '0') return 0;
  return 2;
}

int TickBlendMode() {
  static const int mode = ParseTickBlendMode(std::getenv("HV_TICK_BLEND"));
  return mode;
}

std::uint64_t DrawKeyBase(std::uint64_t k1, std::uint64_t k2) {
  if (k2 != 0) return (k2 * 0x9E3779B97F4A7C15ull) ^ (k1 * 0xC2B2AE3D27D4EB4Full);
  return k1 << 12;
}

std::uint64_t DrawKeyCounter::Next(std::uint64_t k1, std::uint64_t k2) {
  const std::uint64_t base = DrawKeyBase(k1, k2);
  const std::uint64_t n = seen_[base]++;
  return base - n * 0x2917014799A6026Dull;
}

namespace game {

void TickBlend::CaptureDraws(const std::vector<DrawItem>& list) {
  draws.assign(list.begin(), list.end());
  keyIndex.clear();
  std::size_t boneTotal = 0;
  for (const DrawItem& d : draws) {
    if (d.bones != nullptr) boneTotal += d.boneCount;
  }
  bones.clear();
  bones.reserve(boneTotal);
  keyIndex.reserve(draws.size());
  DrawKeyCounter keys;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    DrawItem& d = draws[i];
    if (d.bones != nullptr && d.boneCount > 0) {
      const std::size_t first = bones.size();
      bones.insert(bones.end(), d.bones, d.bones + d.boneCount);
      d.bones = bones.data() + first;
    }
    if (d.modelKey == 0) continue;
    keyIndex[keys.Next(d.modelKey, d.secondKey)] = static_cast<std::uint32_t>(i);
  }
  captured = true;
}

}  // namespace game
}  // namespace hv
