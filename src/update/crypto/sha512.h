// One-shot SHA-512 (FIPS 180-4): the digest of a whole message in memory.
// Pure function, callable from any thread; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv::crypto {

inline constexpr std::size_t kSha512DigestSize = 64;

// Writes the 64-byte digest of the `size` bytes at `data` to `digest`
// (big-endian state words, as the standard prints them). `data` may be null
// when `size` is 0.
void Sha512(const void* data, std::size_t size, std::uint8_t digest[kSha512DigestSize]);

}  // namespace hv::crypto
