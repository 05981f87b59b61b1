#include "game/scene_build/probe_file.h"

#include <cstring>

#include "formats/model/fmdl.h"

namespace hv::game {
namespace {

// A little-endian read at `offset`; 0 when it would reach past the end.
template <class T>
T ReadLe(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return T{0};
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

}  // namespace

bool ParseProbeFile(std::span<const std::uint8_t> bytes, ProbeMap& out) {
  out.clear();
  if (bytes.size() <= kProbeHeaderSize || ReadLe<std::uint32_t>(bytes, 0) != kProbeFileVersion) return false;
  const std::uint64_t size = bytes.size();
  const std::uint64_t count = ReadLe<std::uint32_t>(bytes, 124);
  const std::uint64_t table = kProbeHeaderSize + 4 * std::uint64_t{ReadLe<std::uint32_t>(bytes, 140)};
  // Entries that do not fit whole in the file give nothing (a short read
  // would give offset 0, which points into the header); a huge count stops
  // there.
  for (std::uint64_t i = 0; i < count && table + 12 * i + 12 <= size; ++i) {
    const std::uint64_t entry = table + 12 * i;
    const std::uint64_t nameOffset = ReadLe<std::uint32_t>(bytes, entry);
    const std::uint64_t coefficientOffset = ReadLe<std::uint32_t>(bytes, entry + 4);
    if (nameOffset >= size || coefficientOffset + 72 > size) continue;
    const auto* text = reinterpret_cast<const char*>(bytes.data() + nameOffset);
    const std::size_t length = strnlen(text, static_cast<std::size_t>(size - nameOffset));
    ProbeCoefficients coefficients{};
    for (std::size_t k = 0; k < 9; ++k) {
      const std::uint64_t at = coefficientOffset + 8 * k;
      coefficients[k] = glm::vec3(HalfToFloat(ReadLe<std::uint16_t>(bytes, at)),
                                  HalfToFloat(ReadLe<std::uint16_t>(bytes, at + 2)),
                                  HalfToFloat(ReadLe<std::uint16_t>(bytes, at + 4)));
    }
    out.insert_or_assign(std::string(text, length), coefficients);
  }
  return true;
}

std::string_view ProbeKey(std::string_view name) {
  const std::size_t bar = name.rfind('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

}  // namespace hv::game
