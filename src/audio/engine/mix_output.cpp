// The end of a block: the bus pass (each bus's gain ramp and effects, leaves
// first, with effect tails kept running on silence and reset once they have
// passed; each bus summed into its parent) and the output stage (master
// volume, the 2, 6 or 8 channel layout, clipping, and the block's peak).
// Render thread only.
#include <algorithm>
#include <cmath>

#include "audio/engine/sound_engine.h"

namespace hv::audio {
namespace {

constexpr float kHalfPower = 0.70710677f;
constexpr std::size_t kPeakScratch = 19;

// Clipped to -1..1; a sample that is not finite becomes 0, so the device
// never receives NaN or infinity.
float Clip(float x) {
  if (!std::isfinite(x)) return 0.0f;
  return std::clamp(x, -1.0f, 1.0f);
}

// The magnitude a sample adds to the block peak: at most 1, 0 when not finite.
float PeakOf(float x) { return std::isfinite(x) ? std::min(1.0f, std::abs(x)) : 0.0f; }

}  // namespace

void SoundEngine::MixOutput(float* out, std::uint32_t n, std::uint32_t channels) {
  float* speakers[8];
  for (std::size_t c = 0; c < 8; ++c) speakers[c] = renderBuffers_[c].data();
  const float fn = static_cast<float>(n);

  for (BusState* bus : busOrder_) {
    if (bus->receivedInput) {
      // A huge decay time (from the bank) must not overflow the frame count.
      const float tailFrames = std::max(0.0f, bus->tailSeconds) * 48000.0f;
      bus->tailEnd = blockEnd_ + (tailFrames < static_cast<float>(kMaxFrameSpan)
                                      ? static_cast<std::uint64_t>(tailFrames)
                                      : kMaxFrameSpan);
    } else if (bus->effects.empty()) {
      bus->processing = false;
      continue;
    } else if (now_ >= bus->tailEnd) {
      if (bus->processing)
        for (const auto& effect : bus->effects) effect->Reset();
      bus->processing = false;
      continue;
    }
    bus->processing = true;
    float* left = bus->left.data();
    float* right = bus->right.data();
    if (n > 0 && !(bus->gain == 1.0f && bus->previousGain == 1.0f)) {
      const float step = bus->gain - bus->previousGain;
      for (std::uint32_t j = 0; j < n; ++j) {
        const float g = bus->previousGain + step * static_cast<float>(j + 1) / fn;
        left[j] *= g;
        right[j] *= g;
      }
    }
    if (bus == masterBus_ && !bus->effects.empty()) {
      float* peak = renderBuffers_[kPeakScratch].data();
      for (std::uint32_t j = 0; j < n; ++j) {
        float m = 0.0f;
        for (const float* speaker : speakers) m = std::max(m, std::abs(speaker[j]));
        peak[j] = m;
      }
      for (const auto& effect : bus->effects) effect->SetPeakInput(peak);
    }
    const bool multichannel = bus == masterBus_ && channels != 2;
    for (const auto& effect : bus->effects) {
      if (multichannel) {
        effect->ProcessMultichannel(left, right, speakers, n);
      } else {
        effect->Process(left, right, n);
      }
    }
    if (BusState* parent = bus->parent) {
      if (parent->direct && n > 0 && !bus->direct) {
        const float step = parent->pathGain - parent->previousPathGain;
        for (std::uint32_t j = 0; j < n; ++j) {
          const float g = parent->previousPathGain + step * static_cast<float>(j + 1) / fn;
          speakers[0][j] += left[j] * g;
          speakers[1][j] += right[j] * g;
        }
      }
      parent->receivedInput = true;
      for (std::uint32_t j = 0; j < n; ++j) {
        parent->left[j] += left[j];
        parent->right[j] += right[j];
      }
    }
  }

  // The output stage.
  const float v = masterVolume_;
  const float* masterLeft = masterBus_ ? masterBus_->left.data() : nullptr;
  const float* masterRight = masterBus_ ? masterBus_->right.data() : nullptr;
  float peakLeft = 0.0f;
  float peakRight = 0.0f;
  for (std::uint32_t j = 0; j < n; ++j) {
    const float l = masterLeft ? masterLeft[j] * v : 0.0f;
    const float r = masterRight ? masterRight[j] * v : 0.0f;
    peakLeft = std::max(peakLeft, PeakOf(l));
    peakRight = std::max(peakRight, PeakOf(r));
    float* frame = out + static_cast<std::size_t>(j) * channels;
    if (channels == 6) {
      frame[0] = Clip(v * speakers[0][j]);
      frame[1] = Clip(v * speakers[1][j]);
      frame[2] = Clip(v * speakers[2][j]);
      frame[3] = 0.0f;
      frame[4] = Clip(v * (speakers[3][j] + speakers[5][j]) * kHalfPower);
      frame[5] = Clip(v * (speakers[4][j] + speakers[6][j]) * kHalfPower);
    } else if (channels == 8) {
      static constexpr std::size_t kOrder[8] = {0, 1, 2, 7, 3, 4, 5, 6};
      for (std::size_t c = 0; c < 8; ++c) frame[c] = Clip(v * speakers[kOrder[c]][j]);
    } else {
      frame[0] = Clip(l);
      frame[1] = Clip(r);
    }
  }
  blockPeak_ = {peakLeft, peakRight};
}

}  // namespace hv::audio
