// Writes light-probe files for tests and fuzz seeds: the 176-byte header
// (version, entry count, the count of words before the entry table), the
// entry table, the names and the half-float coefficients. Tests that need a
// damaged file patch the returned bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hv::test {

struct ProbeFileEntry {
  std::string name;
  std::array<std::array<float, 3>, 9> coefficients{};  // values a half float holds exactly
};

// Single to half precision for normal values and zero (mantissa truncated).
inline std::uint16_t FloatToHalfBits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  if ((bits & 0x7FFFFFFFu) == 0 || exponent <= 0) return static_cast<std::uint16_t>(sign);
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | ((bits >> 13) & 0x3FF));
}

inline std::vector<std::uint8_t> WriteProbeFile(const std::vector<ProbeFileEntry>& entries, std::uint32_t words = 2,
                                                std::uint32_t version = 3) {
  auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  const std::size_t table = 176 + 4 * std::size_t{words};
  std::vector<std::uint8_t> b(table + 12 * entries.size(), 0);
  put32(b, 0, version);
  put32(b, 124, static_cast<std::uint32_t>(entries.size()));
  put32(b, 140, words);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put32(b, table + 12 * i, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), entries[i].name.begin(), entries[i].name.end());
    b.push_back(0);
    put32(b, table + 12 * i + 4, static_cast<std::uint32_t>(b.size()));
    for (const auto& rgb : entries[i].coefficients) {
      for (float channel : rgb) {
        const std::uint16_t half = FloatToHalfBits(channel);
        b.push_back(static_cast<std::uint8_t>(half & 0xFF));
        b.push_back(static_cast<std::uint8_t>(half >> 8));
      }
      b.push_back(0);
      b.push_back(0);
    }
  }
  return b;
}

}  // namespace hv::test
