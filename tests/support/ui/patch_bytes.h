// Little-endian patches of a written fixture, for tests that spoil one field.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace hv::test::ui {

inline void PatchU16(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint16_t v) {
  std::memcpy(b.data() + at, &v, 2);
}
inline void PatchU32(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint32_t v) {
  std::memcpy(b.data() + at, &v, 4);
}

}  // namespace hv::test::ui
