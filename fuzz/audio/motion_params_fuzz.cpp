// Parses arbitrary bytes as a motion generator's parameter block and evaluates
// what a successful parse gives at a few times.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/media/motion_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::audio::MotionGeneratorParams params;
  if (!hv::audio::ParseMotionGeneratorParams(params, std::span(data, size))) return 0;
  volatile float sink = params.Duration();
  for (const double t : {0.0, 0.01, 0.5, 1.0, 10.0}) {
    for (std::uint64_t i = 0; i < params.curves.size() + 1; ++i) sink = params.Value(i, t);
    sink = static_cast<float>(hv::audio::MotorByte(params.Value(0, t)));
  }
  (void)sink;
  return 0;
}
