// A parameter block for the effect tests: little-endian values at byte
// offsets, the block growing to hold them.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hv::test {

class ParamBlock {
 public:
  explicit ParamBlock(std::size_t size = 0) : bytes_(size, 0) {}
  ParamBlock& F32(std::size_t offset, float value) { return U32(offset, std::bit_cast<std::uint32_t>(value)); }
  ParamBlock& U32(std::size_t offset, std::uint32_t value) {
    Grow(offset + 4);
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  ParamBlock& U8(std::size_t offset, std::uint8_t value) {
    Grow(offset + 1);
    bytes_[offset] = value;
    return *this;
  }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  void Grow(std::size_t size) {
    if (bytes_.size() < size) bytes_.resize(size, 0);
  }
  std::vector<std::uint8_t> bytes_;
};

// The Schroeder-integrated energy decay of an impulse response: the time in
// seconds at which the energy still to come first falls 60 dB below the
// total; -1 when it never does.
inline double SchroederT60(std::span<const double> response) {
  std::vector<double> remaining(response.size() + 1, 0.0);
  for (std::size_t i = response.size(); i-- > 0;) remaining[i] = remaining[i + 1] + response[i] * response[i];
  const double floor = remaining[0] * 1e-6;
  for (std::size_t i = 0; i < response.size(); ++i) {
    if (remaining[i] <= floor) return static_cast<double>(i) / 48000.0;
  }
  return -1.0;
}

// Four cascaded one-pole low-passes at `hz`, to look at a response's low
// frequencies only.
inline std::vector<double> LowPassed(std::span<const float> in, double hz) {
  const double a = std::exp(-2.0 * 3.14159265358979323846 * hz / 48000.0);
  std::vector<double> out(in.begin(), in.end());
  for (int pass = 0; pass < 4; ++pass) {
    double y = 0.0;
    for (double& v : out) {
      y = (1.0 - a) * v + a * y;
      v = y;
    }
  }
  return out;
}

}  // namespace hv::test
