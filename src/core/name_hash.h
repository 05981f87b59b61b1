// The console game's name codes: CityHash 1.0 (the 1.0.x forms, which differ
// from later releases for strings up to 64 bytes) and the 48-bit name hash
// built on it. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hv {

// CityHash64 (version 1.0) of `len` bytes at `data`.
std::uint64_t CityHash64(const void* data, std::size_t len);

// HashLen16(CityHash64(data) - seed0, seed1).
std::uint64_t CityHash64WithSeeds(const void* data, std::size_t len, std::uint64_t seed0, std::uint64_t seed1);

// CityHash's 128-to-64-bit mix of (u, v).
std::uint64_t HashLen16(std::uint64_t u, std::uint64_t v);

// The 48-bit code of a name: the name's bytes plus a terminating zero byte,
// hashed with seed0 = 0x9AE16A3B2F90404F and seed1 = length + 65536 x first
// byte (0 for the empty name), kept to the low 48 bits.
std::uint64_t HashName48(std::string_view name);

// Low 32 bits of HashName48; several formats key their records by these.
inline std::uint32_t HashName32(std::string_view name) {
  return static_cast<std::uint32_t>(HashName48(name));
}

}  // namespace hv
