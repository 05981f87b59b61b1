// Fuzz target: a bus effect made from a parameter block of the input, then
// blocks of noise and of silence through it. The first byte picks the
// plug-in, the second how the effect is driven, the rest is the block.
//
// Every output sample must be finite. Levels and loop gains are what a bank
// asks for: a wet level of +800 dB or a delay whose feedback exceeds unity
// overflows by design, so the target holds those few fields to the range in
// which the output is meant to stay bounded (levels at most +40 dB, delay
// feedback and crossfeed at most -6.03 dB, the delay's loop filter without
// gain, filter Q at most 100, the room's width within +-1000) and leaves
// every other byte as fuzzed.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/effects/effect.h"

namespace {

using hv::audio::EffectPlugin;

void Hold(std::vector<std::uint8_t>& block, std::size_t offset, float low, float high) {
  if (offset + 4 > block.size()) return;
  float v;
  std::memcpy(&v, &block[offset], 4);
  if (!std::isfinite(v)) return;  // read as 0 by the effects
  v = std::clamp(v, low, high);
  std::memcpy(&block[offset], &v, 4);
}

void HoldLevels(EffectPlugin plugin, std::vector<std::uint8_t>& block) {
  constexpr float kLow = -3e38f;
  switch (plugin) {
    case EffectPlugin::PeakLimiter:
      Hold(block, 16, kLow, 40.0f);
      break;
    case EffectPlugin::MatrixReverb:
      Hold(block, 12, kLow, 40.0f);
      Hold(block, 16, kLow, 40.0f);
      break;
    case EffectPlugin::RoomVerb:
      for (const std::size_t at : {16, 28, 40, 52, 56, 60, 68, 72, 76}) Hold(block, at, kLow, 40.0f);
      for (const std::size_t at : {24, 36, 48}) Hold(block, at, kLow, 100.0f);
      Hold(block, 12, -1000.0f, 1000.0f);
      break;
    case EffectPlugin::StereoDelay:
      for (const std::size_t at : {8, 12, 24, 28}) Hold(block, at, kLow, -6.03f);
      Hold(block, 36, kLow, 0.0f);
      Hold(block, 44, kLow, 100.0f);
      Hold(block, 48, kLow, 40.0f);
      Hold(block, 52, kLow, 40.0f);
      break;
    case EffectPlugin::None:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  constexpr EffectPlugin kPlugins[] = {EffectPlugin::PeakLimiter, EffectPlugin::MatrixReverb, EffectPlugin::RoomVerb,
                                       EffectPlugin::StereoDelay};
  const EffectPlugin plugin = kPlugins[data[0] % 4];
  const std::uint8_t mode = data[1];
  std::vector<std::uint8_t> block(data + 2, data + size);
  HoldLevels(plugin, block);

  std::unique_ptr<hv::audio::Effect> effect = hv::audio::CreateEffect(plugin, block);
  if (!effect) return 0;
  if (!std::isfinite(effect->TailSeconds()) || effect->TailSeconds() < 0.0f) __builtin_trap();
  if (mode & 1) effect->MuteDry();

  constexpr std::uint32_t kBlock = 256;
  std::vector<std::vector<float>> buffers(10, std::vector<float>(kBlock));
  float* channels[8];
  for (int c = 0; c < 8; ++c) channels[c] = buffers[2 + c].data();
  std::vector<float> levels(kBlock);
  const std::uint32_t frames = 1 + (mode >> 3) % kBlock;  // 1 to 256 frames a call
  std::uint32_t seed = static_cast<std::uint32_t>(size) * 2654435761u;

  for (int call = 0; call < 48; ++call) {
    const bool noise = call < 24;
    for (auto& buffer : buffers) {
      for (std::uint32_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        buffer[i] = noise ? static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-31f : 0.0f;
      }
    }
    if (mode & 2) {
      for (std::uint32_t i = 0; i < frames; ++i) levels[i] = std::fabs(buffers[3][i]);
      effect->SetPeakInput(levels.data());
    }
    if (mode & 4) {
      effect->ProcessMultichannel(buffers[0].data(), buffers[1].data(), channels, frames);
    } else {
      effect->Process(buffers[0].data(), buffers[1].data(), frames);
    }
    for (const auto& buffer : buffers) {
      for (std::uint32_t i = 0; i < frames; ++i) {
        if (!std::isfinite(buffer[i])) __builtin_trap();
      }
    }
    if (call == 40) effect->Reset();
  }
  return 0;
}
