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

void DrawKeyMap::Reset(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  if (capacity > keys_.size()) {
    keys_.assign(capacity, 0);
    values_.assign(capacity, 0);
    used_.assign(capacity, 0);
  } else if (size_ > 0) {
    std::fill(used_.begin(), used_.end(), std::uint8_t{0});
  }
  size_ = 0;
}

std::size_t DrawKeyMap::Slot(std::uint64_t key) const {
  // The keys are products of odd constants already; fold the high bits in
  // so that keys that differ only there still spread.
  const std::size_t mask = keys_.size() - 1;
  std::size_t i = static_cast<std::size_t>((key ^ (key >> 29) ^ (key >> 47)) * 0x9E3779B97F4A7C15ull >> 32) & mask;
  while (used_[i] && keys_[i] != key) i = (i + 1) & mask;
  return i;
}

const std::uint32_t* DrawKeyMap::Find(std::uint64_t key) const {
  if (size_ == 0) return nullptr;
  const std::size_t i = Slot(key);
  return used_[i] ? &values_[i] : nullptr;
}

std::uint32_t& DrawKeyMap::operator[](std::uint64_t key) {
  if (keys_.empty() || (size_ + 1) * 2 > keys_.size()) Grow();
  const std::size_t i = Slot(key);
  if (!used_[i]) {
    used_[i] = 1;
    keys_[i] = key;
    values_[i] = 0;
    ++size_;
  }
  return values_[i];
}

void DrawKeyMap::Grow() {
  std::vector<std::uint64_t> keys = std::move(keys_);
  std::vector<std::uint32_t> values = std::move(values_);
  std::vector<std::uint8_t> used = std::move(used_);
  const std::size_t capacity = keys.empty() ? 16 : keys.size() * 2;
  keys_.assign(capacity, 0);
  values_.assign(capacity, 0);
  used_.assign(capacity, 0);
  size_ = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (used[i]) (*this)[keys[i]] = values[i];
  }
}

std::uint64_t DrawKeyCounter::Next(std::uint64_t k1, std::uint64_t k2) {
  const std::uint64_t base = DrawKeyBase(k1, k2);
  const std::uint64_t n = seen_[base]++;
  return base - n * 0x2917014799A6026Dull;
}

namespace game {

void TickBlend::CaptureDraws(const std::vector<DrawItem>& list) {
  draws.assign(list.begin(), list.end());
  keyIndex.Reset(list.size());
  keyCounter.Reset(list.size());
  std::size_t boneTotal = 0;
  for (const DrawItem& d : draws) {
    if (d.bones != nullptr) boneTotal += d.boneCount;
  }
  bones.clear();
  bones.reserve(boneTotal);
  matchOf.resize(draws.size());
  std::size_t keyed = 0;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    DrawItem& d = draws[i];
    if (d.bones != nullptr && d.boneCount > 0) {
      const std::size_t first = bones.size();
      bones.insert(bones.end(), d.bones, d.bones + d.boneCount);
      d.bones = bones.data() + first;
    }
    matchOf[i] = static_cast<std::uint32_t>(i);
    if (d.modelKey == 0) continue;
    keyIndex[keyCounter.Next(d.modelKey, d.secondKey)] = static_cast<std::uint32_t>(i);
    ++keyed;
  }
  // Two draws whose keys coincide: the later one answers for both.
  if (keyIndex.size() != keyed) {
    keyCounter.Reset(draws.size());
    for (std::size_t i = 0; i < draws.size(); ++i) {
      if (draws[i].modelKey == 0) continue;
      matchOf[i] = *keyIndex.Find(keyCounter.Next(draws[i].modelKey, draws[i].secondKey));
    }
  }
  captured = true;
}

}  // namespace game
}  // namespace hv
