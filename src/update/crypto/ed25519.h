// Ed25519 signature verification (pure Ed25519 of RFC 8032: no context, no
// pre-hashing). The program only checks signatures of the release key; it
// never makes them, so there is no signing and no secret key here.
//
// Acceptance rules, in order (each refusal is final):
//   1. S (signature bytes 32..63, little-endian) must be below the group
//      order L = 2^252 + 27742317777372353535851937790883648493.
//   2. The key decodes to a point: y from its low 255 bits, used modulo p even
//      when it is p or more; x from the square root, refused only when there
//      is none; x = 0 with the sign bit set is accepted.
//   3. k = SHA-512(R || key || message) modulo L, R and key as passed in.
//   4. The signature is valid when the canonical encoding of [S]B - [k]A
//      equals R byte for byte. R itself is never decoded, so an R that is
//      not a canonical point encoding never matches.
// This is the cofactorless check [S]B = R + [k]A, which RFC 8032 allows.
// Pure function, callable from any thread; one allocation (the hashed
// R || key || message), no tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv::crypto {

inline constexpr std::size_t kEd25519SignatureSize = 64;
inline constexpr std::size_t kEd25519PublicKeySize = 32;

// True when the 64-byte `signature` (R, then S) is valid for the `length`
// bytes at `message` under the 32-byte `publicKey`. `message` may be null
// when `length` is 0. Never throws: a message too large to copy is refused.
bool Ed25519Verify(const void* signature, const void* message, std::size_t length, const void* publicKey);

}  // namespace hv::crypto
