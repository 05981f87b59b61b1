/*
 * Hashes a message in one call: whole 128-byte blocks are read straight from the caller's memory,
 * then the remainder is padded in a stack buffer and hashed the same way. Both go through
 * Compress, which updates the eight state words in place, so blocks must arrive in message order.
 * The state is local to each call and becomes the digest at the end.
 */
#include "update/crypto/sha512.h"

#include <array>
#include <cstring>

namespace hv::crypto {
namespace {

using Word = std::uint64_t;

// The first 64 bits of the fractional parts of the cube roots of the first
// 80 primes.
constexpr std::array<Word, 80> kRoundConstants = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// The first 64 bits of the fractional parts of the square roots of the first
// 8 primes.
constexpr std::array<Word, 8> kInitialState = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

constexpr std::size_t kBlockSize = 128;

// n must be 1 to 63: with 0 the left shift would be by 64 bits, which is undefined.
constexpr Word RotateRight(Word x, int n) { return (x >> n) | (x << (64 - n)); }

// Built byte by byte, so neither the alignment of p nor the machine's byte order matters.
Word LoadBigEndian(const std::uint8_t* p) {
  Word w = 0;
  for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
  return w;
}

void StoreBigEndian(Word w, std::uint8_t* p) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(w);
    w >>= 8;
  }
}

// One round set of the compression function over a 128-byte block.
void Compress(std::array<Word, 8>& state, const std::uint8_t* block) {
  std::array<Word, 80> schedule;
  for (int t = 0; t < 16; ++t) schedule[t] = LoadBigEndian(block + 8 * t);
  // Each further word depends only on earlier ones: word 16 is made from words 14, 9, 1 and 0.
  // Sums wrap modulo 2^64, as the algorithm requires.
  for (int t = 16; t < 80; ++t) {
    const Word w15 = schedule[t - 15];
    const Word w2 = schedule[t - 2];
    // The last term is a plain shift, not a rotation.
    const Word sigma0 = RotateRight(w15, 1) ^ RotateRight(w15, 8) ^ (w15 >> 7);
    const Word sigma1 = RotateRight(w2, 19) ^ RotateRight(w2, 61) ^ (w2 >> 6);
    schedule[t] = sigma1 + schedule[t - 7] + sigma0 + schedule[t - 16];
  }

  // The rounds work on copies, since the old state is needed again after them.
  Word a = state[0], b = state[1], c = state[2], d = state[3];
  Word e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < 80; ++t) {
    const Word bigSigma1 = RotateRight(e, 14) ^ RotateRight(e, 18) ^ RotateRight(e, 41);
    // Bit by bit, takes f where e is 1 and g where e is 0.
    const Word choose = (e & f) ^ (~e & g);
    const Word t1 = h + bigSigma1 + choose + kRoundConstants[t] + schedule[t];
    const Word bigSigma0 = RotateRight(a, 28) ^ RotateRight(a, 34) ^ RotateRight(a, 39);
    const Word majority = (a & b) ^ (a & c) ^ (b & c);
    const Word t2 = bigSigma0 + majority;
    // The order matters: each variable is handed on before it is overwritten, and e takes d + t1
    // while d still holds its old value.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding the state from before the block keeps the rounds from simply being run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void Sha512(const void* data, std::size_t size, std::uint8_t digest[kSha512DigestSize]) {
  std::array<Word, 8> state = kInitialState;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::size_t whole = size / kBlockSize;
  // For 300 bytes this hashes two blocks and leaves 44 bytes for the tail.
  for (std::size_t i = 0; i < whole; ++i) Compress(state, bytes + i * kBlockSize);

  // The tail: the remaining bytes, 0x80, zeros, and the message length in
  // bits as a 128-bit big-endian number, in one block when 17 bytes are left
  // behind the remaining bytes, else in two.
  std::uint8_t tail[2 * kBlockSize] = {};
  const std::size_t rest = size % kBlockSize;
  // Skipped for an empty remainder, because data may be null and memcpy must not get a null
  // pointer even for zero bytes.
  if (rest != 0) std::memcpy(tail, bytes + whole * kBlockSize, rest);
  tail[rest] = 0x80;
  // With 111 bytes left, 111 + 1 + 16 = 128 still fits one block; with 112 a second one is needed.
  const std::size_t tailSize = rest + 1 + 16 <= kBlockSize ? kBlockSize : 2 * kBlockSize;
  const std::uint64_t byteCount = size;
  // The bit count is byteCount * 8; the three bits that the shift by 3 pushes out go into the
  // upper word. A 3-byte message stores 0 and 24.
  StoreBigEndian(byteCount >> 61, tail + tailSize - 16);
  StoreBigEndian(byteCount << 3, tail + tailSize - 8);
  for (std::size_t at = 0; at < tailSize; at += kBlockSize) Compress(state, tail + at);

  for (int i = 0; i < 8; ++i) StoreBigEndian(state[i], digest + 8 * i);
}

}  // namespace hv::crypto
