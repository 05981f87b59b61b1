/*
 * Hashes byte ranges to 64 bits and names to 48 bits. HashName48 copies a name with a closing zero
 * byte into a buffer and passes it to CityHash64WithSeeds, which runs CityHash64 and folds two
 * seeds in through HashLen16. CityHash64 picks a routine by length: up to 16 bytes, 17 to 32, 33
 * to 64, or a loop over 64-byte chunks for longer input. The arithmetic is unsigned and relies on
 * wrapping, and nothing is kept between calls. Constants, shifts and read offsets all shape the
 * result, so changing one changes the hashes.
 */
#include "app/core/name_hash.h"

#include <cstring>
#include <utility>
#include <vector>

namespace hv {
namespace {

constexpr std::uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr std::uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr std::uint64_t k2 = 0x9ae16a3b2f90404fULL;
constexpr std::uint64_t k3 = 0xc949d7c7509e6557ULL;

// Copying with memcpy lets p have any alignment, which the reads counted back from the end of the
// data need.
inline std::uint64_t Fetch64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host
}

inline std::uint32_t Fetch32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint64_t Rotate(std::uint64_t v, int shift) {
  // The zero case stands apart because shifting a 64-bit value by 64 is undefined.
  return shift == 0 ? v : ((v >> shift) | (v << (64 - shift)));
}

// Only called with 0 < shift < 64.
inline std::uint64_t RotateByAtLeast1(std::uint64_t v, int shift) {
  return (v >> shift) | (v << (64 - shift));
}

inline std::uint64_t ShiftMix(std::uint64_t v) { return v ^ (v >> 47); }

// Lengths 4 to 16 take one read from the front and one from the back, which may overlap: 10 bytes
// are read as 0..7 and 2..9. The length is mixed in too, which helps to tell apart inputs whose
// reads are equal.
std::uint64_t HashLen0to16(const unsigned char* s, std::size_t len) {
  if (len > 8) {
    const std::uint64_t a = Fetch64(s);
    const std::uint64_t b = Fetch64(s + len - 8);
    // The length serves as the shift; here it is 9 to 16, inside the range the unguarded rotation
    // needs.
    return HashLen16(a, RotateByAtLeast1(b + len, static_cast<int>(len))) ^ b;
  }
  if (len >= 4) {
    const std::uint64_t a = Fetch32(s);
    return HashLen16(len + (a << 3), Fetch32(s + len - 4));
  }
  if (len > 0) {
    // One byte is picked three times, two bytes give s[0], s[1], s[1], and three bytes are each
    // picked once.
    const std::uint8_t a = s[0];
    const std::uint8_t b = s[len >> 1];
    const std::uint8_t c = s[len - 1];
    const std::uint32_t y = static_cast<std::uint32_t>(a) + (static_cast<std::uint32_t>(b) << 8);
    const std::uint32_t z = static_cast<std::uint32_t>(len) + (static_cast<std::uint32_t>(c) << 2);
    return ShiftMix(y * k2 ^ z * k3) * k2;
  }
  return k2;
}

// Needs at least 17 bytes: it reads the first 16 and the last 16, which meet without overlap only
// at 32.
std::uint64_t HashLen17to32(const unsigned char* s, std::size_t len) {
  const std::uint64_t a = Fetch64(s) * k1;
  const std::uint64_t b = Fetch64(s + 8);
  const std::uint64_t c = Fetch64(s + len - 8) * k2;
  const std::uint64_t d = Fetch64(s + len - 16) * k0;
  return HashLen16(Rotate(a - b, 43) + Rotate(c, 30) + d, a + Rotate(b ^ k3, 20) - c + len);
}

std::pair<std::uint64_t, std::uint64_t> WeakHashLen32WithSeeds(std::uint64_t w, std::uint64_t x, std::uint64_t y,
                                                               std::uint64_t z, std::uint64_t a, std::uint64_t b) {
  a += w;
  b = Rotate(b + a + z, 21);
  // Keeps a as it is after the first word, because the second half of the result adds that earlier
  // sum.
  const std::uint64_t c = a;
  a += x;
  a += y;
  b += Rotate(a, 44);
  return {a + z, b + c};
}

std::pair<std::uint64_t, std::uint64_t> WeakHashLen32WithSeeds(const unsigned char* s, std::uint64_t a,
                                                               std::uint64_t b) {
  return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a, b);
}

// Mixes the first 32 bytes into vf and vs and the last 32 into wf and ws, then crosses the pairs.
// At 33 bytes the halves overlap by 31.
std::uint64_t HashLen33to64(const unsigned char* s, std::size_t len) {
  std::uint64_t z = Fetch64(s + 24);
  std::uint64_t a = Fetch64(s) + (len + Fetch64(s + len - 16)) * k0;
  std::uint64_t b = Rotate(a + z, 52);
  std::uint64_t c = Rotate(a, 37);
  a += Fetch64(s + 8);
  c += Rotate(a, 7);
  a += Fetch64(s + 16);
  const std::uint64_t vf = a + z;
  const std::uint64_t vs = b + Rotate(a, 31) + c;
  a = Fetch64(s + 16) + Fetch64(s + len - 32);
  z = Fetch64(s + len - 8);
  b = Rotate(a + z, 52);
  c = Rotate(a, 37);
  a += Fetch64(s + len - 24);
  c += Rotate(a, 7);
  a += Fetch64(s + len - 16);
  const std::uint64_t wf = a + z;
  const std::uint64_t ws = b + Rotate(a, 31) + c;
  const std::uint64_t r = ShiftMix((vf + ws) * k2 + (wf + vs) * k0);
  return ShiftMix(r * k0 + vs) * k2;
}

}  // namespace

std::uint64_t HashLen16(std::uint64_t u, std::uint64_t v) {
  constexpr std::uint64_t kMul = 0x9ddfea08eb382d69ULL;
  std::uint64_t a = (u ^ v) * kMul;
  a ^= (a >> 47);
  std::uint64_t b = (v ^ a) * kMul;
  b ^= (b >> 47);
  b *= kMul;
  return b;
}

std::uint64_t CityHash64(const void* data, std::size_t len) {
  const auto* s = static_cast<const unsigned char*>(data);
  if (len <= 32) {
    return len <= 16 ? HashLen0to16(s, len) : HashLen17to32(s, len);
  }
  if (len <= 64) return HashLen33to64(s, len);

  // For strings over 64 bytes: 56 bytes of state (v, w, x, y, z) mixed over
  // 64-byte chunks, the last chunk taken from the end.
  std::uint64_t x = Fetch64(s);
  std::uint64_t y = Fetch64(s + len - 16) ^ k1;
  std::uint64_t z = Fetch64(s + len - 56) ^ k0;
  auto v = WeakHashLen32WithSeeds(s + len - 64, len, y);
  auto w = WeakHashLen32WithSeeds(s + len - 32, len * k1, k0);
  z += ShiftMix(v.second) * k1;
  x = Rotate(z + x, 39) * k1;
  y = Rotate(y, 33) * k1;

  // Rounds down to whole chunks, with an exact multiple losing one: 65 and 128 both give 64, 129
  // gives 128. The last 64 bytes already went into v and w above, so the reads from the end must
  // come before len changes.
  len = (len - 1) & ~static_cast<std::size_t>(63);
  do {
    x = Rotate(x + y + v.first + Fetch64(s + 16), 37) * k1;
    y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
    x ^= w.second;
    y ^= v.first;
    z = Rotate(z ^ w.first, 33);
    v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
    w = WeakHashLen32WithSeeds(s + 32, z + w.second, y);
    std::swap(z, x);
    s += 64;
    len -= 64;
  } while (len != 0);
  return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z, HashLen16(v.second, w.second) + x);
}

std::uint64_t CityHash64WithSeeds(const void* data, std::size_t len, std::uint64_t seed0, std::uint64_t seed1) {
  return HashLen16(CityHash64(data, len) - seed0, seed1);
}

std::uint64_t HashName48(std::string_view name) {
  // The terminating zero byte is part of the hashed data.
  unsigned char small[256];
  std::vector<unsigned char> large;
  unsigned char* buf = small;
  // A 255-byte name still fits the stack buffer with its zero; 256 bytes go to the vector.
  if (name.size() + 1 > sizeof small) {
    large.resize(name.size() + 1);
    buf = large.data();
  }
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!name.empty()) std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = 0;
  // Length plus the first byte times 65536: "ab" gives 2 + 65536 * 97 = 6356994. The unsigned cast
  // keeps bytes from 0x80 up from turning negative.
  const std::uint64_t seed1 =
      name.empty() ? 0 : static_cast<std::uint64_t>(name.size()) + 65536ULL * static_cast<unsigned char>(name[0]);
  return CityHash64WithSeeds(buf, name.size() + 1, k2, seed1) & 0xFFFFFFFFFFFFULL;
}

}  // namespace hv
