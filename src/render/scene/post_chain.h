// The post chain's values that do not need a GPU: the accumulation weights,
// the persistence blur's exponent and the once-read switches.
#pragma once

#include <cstdint>

namespace hv {

// The accumulation's two frame counters.
struct AccumulationCounters {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

// The weight of this frame in the running average, advancing the counters.
// Mode 0: 1, 1/2 ... down to 1/8; mode 1: down to 1/64.
float AccumulationWeight(int mode, AccumulationCounters& counters);
// clamp(frame seconds x 30, 0.05, 2.0).
float BlurExponent(float frameSeconds);
// HV_AA_NATIVE_ORDER: only the exact text "1" moves FXAA before the bloom.
bool NativeAaOrder(const char* value);

}  // namespace hv
