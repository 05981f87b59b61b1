#include "update/crypto/ed25519.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

#include "update/crypto/sha512.h"

// Everything verified here is public: the key, the signature and the message.
// Constant time is therefore not required, and the code branches freely on
// the signature's S and on the hash k where that is simpler (the bound check
// of S, the reduction of k). The scalar multiplications still run a fixed
// 256-step ladder with conditional swaps, so their time depends on nothing.
//
// Field elements of GF(p), p = 2^255 - 19, are 16 limbs of 16 bits held in
// signed 64-bit integers: value = sum of limb[i] * 2^(16 i). Limbs may run
// negative or above 16 bits between carries; Carry brings them back, folding
// the carry out of the top limb into limb 0 times 38 (2^256 = 38 mod p).
// Only Pack produces the unique representative below p.
//
// The curve constants (d, the square root of -1 and the base point) are
// derived from their definitions once, on first use.

namespace hv::crypto {
namespace {

using Fe = std::array<std::int64_t, 16>;
using Bytes32 = std::array<std::uint8_t, 32>;

constexpr Fe FeFrom(std::int64_t small);

// One carry pass over all limbs; see above.
constexpr void Carry(Fe& a) {
  for (int i = 0; i < 16; ++i) {
    const std::int64_t carry = a[i] >> 16;  // floor division by 2^16, negative values included
    a[i] -= carry * 65536;
    if (i < 15) {
      a[i + 1] += carry;
    } else {
      a[0] += 38 * carry;
    }
  }
}

constexpr Fe Add(const Fe& a, const Fe& b) {
  Fe r{};
  for (int i = 0; i < 16; ++i) r[i] = a[i] + b[i];
  return r;
}

constexpr Fe Sub(const Fe& a, const Fe& b) {
  Fe r{};
  for (int i = 0; i < 16; ++i) r[i] = a[i] - b[i];
  return r;
}

// The product, with limbs back near 16 bits. Inputs may be sums or
// differences of carried elements (limbs below 2^18 in magnitude): the 31
// partial sums then stay below 2^45.
constexpr Fe Mul(const Fe& a, const Fe& b) {
  std::array<std::int64_t, 31> wide{};
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) wide[i + j] += a[i] * b[j];
  }
  Fe r{};
  for (int i = 0; i < 16; ++i) r[i] = wide[i] + (i < 15 ? 38 * wide[i + 16] : 0);
  Carry(r);
  Carry(r);
  return r;
}

constexpr Fe Square(const Fe& a) { return Mul(a, a); }

// a^e for an exponent e whose binary form is `top` + 1 ones (bits top..0)
// except the bits set in `cleared` (all below bit 32). The exponents used
// here are of that shape: p - 2, (p - 5) / 8 and (p - 1) / 4.
constexpr Fe PowAllOnesExcept(const Fe& a, int top, std::uint32_t cleared) {
  Fe r = a;
  for (int bit = top - 1; bit >= 0; --bit) {
    r = Square(r);
    const bool set = bit >= 32 || ((cleared >> bit) & 1) == 0;
    if (set) r = Mul(r, a);
  }
  return r;
}

// 1/a = a^(p - 2); p - 2 = 2^255 - 21 has bits 254..0 set except 4 and 2.
constexpr Fe Invert(const Fe& a) { return PowAllOnesExcept(a, 254, (1u << 4) | (1u << 2)); }

// a^((p - 5) / 8); (p - 5) / 8 = 2^252 - 3 has bits 251..0 set except 1.
constexpr Fe PowP58(const Fe& a) { return PowAllOnesExcept(a, 251, 1u << 1); }

// The unique little-endian encoding of a below p.
constexpr Bytes32 Pack(const Fe& a) {
  Fe t = a;
  // Three passes leave every limb in 0..0xffff for the inputs met here.
  Carry(t);
  Carry(t);
  Carry(t);
  // The value is now below 2^256 = 2p + 38: subtract p at most twice, each
  // time keeping the difference only when it did not borrow.
  for (int pass = 0; pass < 2; ++pass) {
    Fe m{};
    m[0] = t[0] - 0xffed;
    for (int i = 1; i < 15; ++i) {
      m[i] = t[i] - 0xffff - ((m[i - 1] >> 16) & 1);
      m[i - 1] &= 0xffff;
    }
    m[15] = t[15] - 0x7fff - ((m[14] >> 16) & 1);
    m[14] &= 0xffff;
    const std::int64_t borrowed = (m[15] >> 16) & 1;
    const std::int64_t keepDifference = -(1 - borrowed);  // all ones or zero
    for (int i = 0; i < 16; ++i) t[i] ^= keepDifference & (t[i] ^ m[i]);
  }
  Bytes32 out{};
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(t[i] & 0xff);
    out[2 * i + 1] = static_cast<std::uint8_t>((t[i] >> 8) & 0xff);
  }
  return out;
}

// The low 255 bits of 32 little-endian bytes, not reduced below p.
constexpr Fe Unpack(const std::uint8_t* bytes) {
  Fe r{};
  for (int i = 0; i < 16; ++i) r[i] = bytes[2 * i] | (static_cast<std::int64_t>(bytes[2 * i + 1]) << 8);
  r[15] &= 0x7fff;
  return r;
}

constexpr bool Equal(const Fe& a, const Fe& b) { return Pack(a) == Pack(b); }

constexpr int Parity(const Fe& a) { return Pack(a)[0] & 1; }

constexpr Fe FeFrom(std::int64_t small) {
  Fe r{};
  r[0] = small;
  Carry(r);
  Carry(r);
  return r;
}

constexpr Fe kZero = FeFrom(0);
constexpr Fe kOne = FeFrom(1);

// A point in extended coordinates: x = X/Z, y = Y/Z, x y = T/Z.
struct Point {
  Fe x, y, z, t;
};

constexpr Point kNeutral = {kZero, kOne, kOne, kZero};

// The x of the curve point with this y whose parity is `sign`, when there is
// one: x^2 = (y^2 - 1) / (d y^2 + 1), taken as u v^3 (u v^7)^((p-5)/8) and
// corrected by the square root of -1. x = 0 with sign 1 gives x = 0.
bool RecoverX(const Fe& y, int sign, const Fe& d, const Fe& sqrtMinusOne, Fe& x) {
  const Fe yy = Square(y);
  const Fe u = Sub(yy, kOne);
  const Fe v = Add(Mul(d, yy), kOne);
  const Fe v3 = Mul(Square(v), v);
  const Fe v7 = Mul(Square(v3), v);
  Fe candidate = Mul(Mul(u, v3), PowP58(Mul(u, v7)));
  if (!Equal(Mul(v, Square(candidate)), u)) {
    candidate = Mul(candidate, sqrtMinusOne);
    if (!Equal(Mul(v, Square(candidate)), u)) return false;
  }
  if (Parity(candidate) != sign) candidate = Sub(kZero, candidate);
  x = candidate;
  return true;
}

// The curve's constants, derived from their definitions on first use (the
// compilers' limits on constant evaluation are too tight for the powers).
struct CurveConstants {
  Fe d;             // -121665 / 121666
  Fe twoD;          // 2 d
  Fe sqrtMinusOne;  // 2^((p - 1) / 4); (p - 1) / 4 = 2^253 - 5 has bits 252..0 set except 2
  Point base;       // B: y = 4/5, x even

  CurveConstants() {
    d = Mul(FeFrom(-121665), Invert(FeFrom(121666)));
    twoD = Add(d, d);
    sqrtMinusOne = PowAllOnesExcept(FeFrom(2), 252, 1u << 2);
    const Fe y = Mul(FeFrom(4), Invert(FeFrom(5)));
    Fe x{};
    RecoverX(y, 0, d, sqrtMinusOne, x);
    base = {x, y, kOne, Mul(x, y)};
  }
};

const CurveConstants& Curve() {
  static const CurveConstants constants;
  return constants;
}

// The sum of two points (RFC 8032's formula for a = -1, complete on this
// curve, so it also doubles and handles the neutral point).
Point AddPoints(const Point& p, const Point& q) {
  const Fe a = Mul(Sub(p.y, p.x), Sub(q.y, q.x));
  const Fe b = Mul(Add(p.y, p.x), Add(q.y, q.x));
  const Fe c = Mul(Mul(p.t, Curve().twoD), q.t);
  const Fe d = Mul(Add(p.z, p.z), q.z);
  const Fe e = Sub(b, a);
  const Fe f = Sub(d, c);
  const Fe g = Add(d, c);
  const Fe h = Add(b, a);
  return {Mul(e, f), Mul(g, h), Mul(f, g), Mul(e, h)};
}

// Swaps p and q when `swap` is 1, without a branch.
void ConditionalSwap(Point& p, Point& q, int swap) {
  const std::int64_t mask = -static_cast<std::int64_t>(swap);
  auto swapFe = [mask](Fe& a, Fe& b) {
    for (int i = 0; i < 16; ++i) {
      const std::int64_t d = mask & (a[i] ^ b[i]);
      a[i] ^= d;
      b[i] ^= d;
    }
  };
  swapFe(p.x, q.x);
  swapFe(p.y, q.y);
  swapFe(p.z, q.z);
  swapFe(p.t, q.t);
}

// [scalar] point for a 32-byte little-endian scalar: a ladder over all 256
// bits, highest first, keeping high = low + point throughout.
Point Multiply(const Point& point, const Bytes32& scalar) {
  Point low = kNeutral;
  Point high = point;
  for (int i = 255; i >= 0; --i) {
    const int bit = (scalar[i / 8] >> (i % 8)) & 1;
    ConditionalSwap(low, high, bit);
    high = AddPoints(high, low);
    low = AddPoints(low, low);
    ConditionalSwap(low, high, bit);
  }
  return low;
}

Bytes32 Encode(const Point& p) {
  const Fe zInverse = Invert(p.z);
  Bytes32 out = Pack(Mul(p.y, zInverse));
  out[31] = static_cast<std::uint8_t>(out[31] | (Parity(Mul(p.x, zInverse)) << 7));
  return out;
}

// The group order L, little-endian.
constexpr Bytes32 kGroupOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                 0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// S < L, compared from the most significant byte down.
bool BelowGroupOrder(const std::uint8_t* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kGroupOrder[i]) return s[i] < kGroupOrder[i];
  }
  return false;  // S == L
}

// A 64-byte little-endian number modulo L, by binary long division from the
// top bit down; the remainder stays below L < 2^253, so doubling it plus one
// bit fits in four 64-bit words.
Bytes32 ReduceModGroupOrder(const std::uint8_t* wide) {
  std::array<std::uint64_t, 4> order{};
  for (int i = 0; i < 32; ++i) order[i / 8] |= static_cast<std::uint64_t>(kGroupOrder[i]) << (8 * (i % 8));
  std::array<std::uint64_t, 4> r{};
  for (int bit = 511; bit >= 0; --bit) {
    for (int w = 3; w > 0; --w) r[w] = (r[w] << 1) | (r[w - 1] >> 63);
    r[0] = (r[0] << 1) | ((wide[bit / 8] >> (bit % 8)) & 1);
    bool atLeastOrder = true;
    for (int w = 3; w >= 0; --w) {
      if (r[w] != order[w]) {
        atLeastOrder = r[w] > order[w];
        break;
      }
    }
    if (atLeastOrder) {
      std::uint64_t borrow = 0;
      for (int w = 0; w < 4; ++w) {
        const std::uint64_t subtrahend = order[w] + borrow;
        const std::uint64_t next = (subtrahend < borrow || r[w] < subtrahend) ? 1 : 0;
        r[w] -= subtrahend;
        borrow = next;
      }
    }
  }
  Bytes32 out{};
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(r[i / 8] >> (8 * (i % 8)));
  return out;
}

// The key's point negated, -A, or false when the key has no x.
bool DecodeNegatedKey(const std::uint8_t* key, Point& out) {
  const Fe y = Unpack(key);
  const int sign = key[31] >> 7;
  Fe x{};
  if (!RecoverX(y, sign, Curve().d, Curve().sqrtMinusOne, x)) return false;
  x = Sub(kZero, x);
  out = {x, y, kOne, Mul(x, y)};
  return true;
}

}  // namespace

bool Ed25519Verify(const void* signature, const void* message, std::size_t length, const void* publicKey) {
  const auto* sig = static_cast<const std::uint8_t*>(signature);
  const auto* key = static_cast<const std::uint8_t*>(publicKey);
  const std::uint8_t* r = sig;
  const std::uint8_t* s = sig + 32;

  if (!BelowGroupOrder(s)) return false;

  Point negatedKey;
  if (!DecodeNegatedKey(key, negatedKey)) return false;

  std::uint8_t digest[kSha512DigestSize];
  {
    constexpr std::size_t kPrefix = 64;
    if (length > std::string().max_size() - kPrefix) return false;
    std::string hashed;
    try {
      hashed.resize(kPrefix + length);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::memcpy(hashed.data(), r, 32);
    std::memcpy(hashed.data() + 32, key, 32);
    if (length != 0) std::memcpy(hashed.data() + kPrefix, message, length);
    Sha512(hashed.data(), hashed.size(), digest);
  }
  const Bytes32 k = ReduceModGroupOrder(digest);

  Bytes32 sBytes{};
  std::memcpy(sBytes.data(), s, 32);
  const Point check = AddPoints(Multiply(negatedKey, k), Multiply(Curve().base, sBytes));
  const Bytes32 encoded = Encode(check);

  std::uint8_t difference = 0;
  for (int i = 0; i < 32; ++i) difference |= static_cast<std::uint8_t>(encoded[i] ^ r[i]);
  return difference == 0;
}

}  // namespace hv::crypto
