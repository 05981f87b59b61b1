/*
 * Hashes bytes with routines templated on a byte source, so plain memory and a name with an
 * implied zero byte go through the same arithmetic. CityHash64Of picks the routine by length: up
 * to 16, up to 32, up to 64, or a loop over 64-byte chunks. CityHash64 and HashName48 enter there
 * with PlainBytes and NameBytes, and the seeded forms finish with HashLen16. Nothing is shared
 * between calls, and a changed constant, shift or step order gives different codes.
 */
#include "core/name_hash.h"

#include <cstring>
#include <utility>

namespace hv {
namespace {

constexpr std::uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr std::uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr std::uint64_t k2 = 0x9ae16a3b2f90404fULL;
constexpr std::uint64_t k3 = 0xc949d7c7509e6557ULL;

// Byte sources the hash reads through. Plain: the bytes as they are. Named:
// a name followed by one implied zero byte, read without copying the name
// (a copy makes the hash's unaligned loads wait on the copy's stores).
struct PlainBytes {
  const unsigned char* p;
  std::uint64_t Fetch64(std::size_t off) const {
    std::uint64_t v;
    // memcpy because p + off may be unaligned, where a load through a cast pointer would be
    // undefined.
    std::memcpy(&v, p + off, 8);
    return v;  // little-endian host
  }
  std::uint32_t Fetch32(std::size_t off) const {
    std::uint32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
  }
  unsigned char Byte(std::size_t off) const { return p[off]; }
};

// Has to return what PlainBytes would read from a buffer holding the name and then zeros. With n 0
// no branch reads p, so the null pointer of an empty string_view is fine.
struct NameBytes {
  const unsigned char* p;
  std::size_t n;  // bytes of the name; the hashed data is n + 1 bytes long
  template <class T>
  T Fetch(std::size_t off) const {
    T v = 0;
    if (off + sizeof(T) <= n) {
      std::memcpy(&v, p + off, sizeof(T));
    } else if (off < n) {
      // The load crosses the name's end: the bytes past it are the implied
      // zero. Take the word that ends at the name's end and shift.
      if (n >= sizeof(T)) {
        std::memcpy(&v, p + n - sizeof(T), sizeof(T));
        // With n = 10 and off = 3, an 8-byte load takes bytes 2 to 9; shifting by 8 x (3 + 8 - 10)
        // = 8 bits drops byte 2 and leaves a zero on top. As off < n, the shift stays below the
        // word's width.
        v >>= 8 * (off + sizeof(T) - n);
      } else {
        // The name is shorter than the word, so it is built from the last byte down: "abc" at off
        // 0 gives 0x00636261.
        for (std::size_t i = n; i-- > off;) v = static_cast<T>((v << 8) | p[i]);
      }
    }
    return v;
  }
  std::uint64_t Fetch64(std::size_t off) const { return Fetch<std::uint64_t>(off); }
  std::uint32_t Fetch32(std::size_t off) const { return Fetch<std::uint32_t>(off); }
  unsigned char Byte(std::size_t off) const { return off < n ? p[off] : 0; }
};

inline std::uint64_t Rotate(std::uint64_t v, int shift) {
  // A shift of 0 is handled apart because shifting a 64-bit value by 64 is undefined.
  return shift == 0 ? v : ((v >> shift) | (v << (64 - shift)));
}

// Only called with 0 < shift < 64.
inline std::uint64_t RotateByAtLeast1(std::uint64_t v, int shift) {
  return (v >> shift) | (v << (64 - shift));
}

inline std::uint64_t ShiftMix(std::uint64_t v) { return v ^ (v >> 47); }

template <class S>
std::uint64_t HashLen0to16(const S& s, std::size_t len) {
  if (len > 8) {
    // The two loads overlap below 16 bytes: for 11 bytes they cover 0 to 7 and 3 to 10.
    const std::uint64_t a = s.Fetch64(0);
    const std::uint64_t b = s.Fetch64(len - 8);
    return HashLen16(a, RotateByAtLeast1(b + len, static_cast<int>(len))) ^ b;
  }
  if (len >= 4) {
    // Widened to 64 bits so that a << 3 keeps the top bits of the load.
    const std::uint64_t a = s.Fetch32(0);
    return HashLen16(len + (a << 3), s.Fetch32(len - 4));
  }
  if (len > 0) {
    // One to three bytes: length 1 reads byte 0 three times, length 2 reads bytes 0, 1, 1, and
    // length 3 reads 0, 1, 2.
    const std::uint8_t a = s.Byte(0);
    const std::uint8_t b = s.Byte(len >> 1);
    const std::uint8_t c = s.Byte(len - 1);
    const std::uint32_t y = static_cast<std::uint32_t>(a) + (static_cast<std::uint32_t>(b) << 8);
    const std::uint32_t z = static_cast<std::uint32_t>(len) + (static_cast<std::uint32_t>(c) << 2);
    return ShiftMix(y * k2 ^ z * k3) * k2;
  }
  // Zero length reads no data. HashName48 never gets here, since it hashes at least the implied
  // zero.
  return k2;
}

template <class S>
std::uint64_t HashLen17to32(const S& s, std::size_t len) {
  const std::uint64_t a = s.Fetch64(0) * k1;
  const std::uint64_t b = s.Fetch64(8);
  const std::uint64_t c = s.Fetch64(len - 8) * k2;
  const std::uint64_t d = s.Fetch64(len - 16) * k0;
  return HashLen16(Rotate(a - b, 43) + Rotate(c, 30) + d, a + Rotate(b ^ k3, 20) - c + len);
}

std::pair<std::uint64_t, std::uint64_t> WeakHashLen32WithSeeds(std::uint64_t w, std::uint64_t x, std::uint64_t y,
                                                               std::uint64_t z, std::uint64_t a, std::uint64_t b) {
  a += w;
  b = Rotate(b + a + z, 21);
  // Saved before x and y go in: the second result needs a with only w added.
  const std::uint64_t c = a;
  a += x;
  a += y;
  b += Rotate(a, 44);
  return {a + z, b + c};
}

template <class S>
std::pair<std::uint64_t, std::uint64_t> WeakHashLen32WithSeeds(const S& s, std::size_t off, std::uint64_t a,
                                                               std::uint64_t b) {
  return WeakHashLen32WithSeeds(s.Fetch64(off), s.Fetch64(off + 8), s.Fetch64(off + 16), s.Fetch64(off + 24), a,
                                b);
}

template <class S>
std::uint64_t HashLen33to64(const S& s, std::size_t len) {
  std::uint64_t z = s.Fetch64(24);
  std::uint64_t a = s.Fetch64(0) + (len + s.Fetch64(len - 16)) * k0;
  std::uint64_t b = Rotate(a + z, 52);
  std::uint64_t c = Rotate(a, 37);
  a += s.Fetch64(8);
  c += Rotate(a, 7);
  a += s.Fetch64(16);
  const std::uint64_t vf = a + z;
  const std::uint64_t vs = b + Rotate(a, 31) + c;
  // The first pass covered bytes 0 to 31; a and z now restart on the last 32, which overlap them
  // below 64 bytes (for 40, bytes 8 to 39).
  a = s.Fetch64(16) + s.Fetch64(len - 32);
  z = s.Fetch64(len - 8);
  b = Rotate(a + z, 52);
  c = Rotate(a, 37);
  a += s.Fetch64(len - 24);
  c += Rotate(a, 7);
  a += s.Fetch64(len - 16);
  const std::uint64_t wf = a + z;
  const std::uint64_t ws = b + Rotate(a, 31) + c;
  const std::uint64_t r = ShiftMix((vf + ws) * k2 + (wf + vs) * k0);
  return ShiftMix(r * k0 + vs) * k2;
}

}  // namespace

// The order of the arguments matters: u enters only the first xor, while v is mixed in twice.
std::uint64_t HashLen16(std::uint64_t u, std::uint64_t v) {
  constexpr std::uint64_t kMul = 0x9ddfea08eb382d69ULL;
  std::uint64_t a = (u ^ v) * kMul;
  a ^= (a >> 47);
  std::uint64_t b = (v ^ a) * kMul;
  b ^= (b >> 47);
  b *= kMul;
  return b;
}

namespace {

template <class S>
std::uint64_t CityHash64Of(const S& s, std::size_t len) {
  if (len <= 32) {
    return len <= 16 ? HashLen0to16(s, len) : HashLen17to32(s, len);
  }
  if (len <= 64) return HashLen33to64(s, len);

  // For strings over 64 bytes: 56 bytes of state (v, w, x, y, z) mixed over
  // 64-byte chunks, the last chunk taken from the end.
  std::uint64_t x = s.Fetch64(0);
  std::uint64_t y = s.Fetch64(len - 16) ^ k1;
  std::uint64_t z = s.Fetch64(len - 56) ^ k0;
  // v and w start from the last 64 bytes, so the loop need not reach the end of the data.
  auto v = WeakHashLen32WithSeeds(s, len - 64, len, y);
  auto w = WeakHashLen32WithSeeds(s, len - 32, len * k1, k0);
  z += ShiftMix(v.second) * k1;
  x = Rotate(z + x, 39) * k1;
  y = Rotate(y, 33) * k1;

  std::size_t off = 0;
  // Rounds len - 1 down to a multiple of 64: 65 and 128 both give 64 (one round), 129 gives 128
  // (two). With len above 64 it is at least 64, so the do-while cannot wrap below zero.
  std::size_t left = (len - 1) & ~static_cast<std::size_t>(63);
  do {
    x = Rotate(x + y + v.first + s.Fetch64(off + 16), 37) * k1;
    y = Rotate(y + v.second + s.Fetch64(off + 48), 42) * k1;
    x ^= w.second;
    y ^= v.first;
    z = Rotate(z ^ w.first, 33);
    // Needs the old w.first, so it runs before w is replaced; the new w in turn needs z before the
    // swap.
    v = WeakHashLen32WithSeeds(s, off, v.second * k1, x + w.first);
    w = WeakHashLen32WithSeeds(s, off + 32, z + w.second, y);
    std::swap(z, x);
    off += 64;
    left -= 64;
  } while (left != 0);
  return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z, HashLen16(v.second, w.second) + x);
}

}  // namespace

std::uint64_t CityHash64(const void* data, std::size_t len) {
  return CityHash64Of(PlainBytes{static_cast<const unsigned char*>(data)}, len);
}

std::uint64_t CityHash64WithSeeds(const void* data, std::size_t len, std::uint64_t seed0, std::uint64_t seed1) {
  return HashLen16(CityHash64(data, len) - seed0, seed1);
}

std::uint64_t HashName48(std::string_view name) {
  // The hashed data is the name plus its terminating zero byte.
  const std::uint64_t seed1 =
      name.empty() ? 0 : static_cast<std::uint64_t>(name.size()) + 65536ULL * static_cast<unsigned char>(name[0]);
  // The size excludes the zero byte, but the hashed length below includes it: "abc" hashes 4 bytes
  // with seed1 = 3 + 65536 x 97 = 6356995.
  const NameBytes bytes{reinterpret_cast<const unsigned char*>(name.data()), name.size()};
  return HashLen16(CityHash64Of(bytes, name.size() + 1) - k2, seed1) & 0xFFFFFFFFFFFFULL;
}

}  // namespace hv
