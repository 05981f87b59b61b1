// What a release package and the environment hand to the signature check:
// hexadecimal texts and signature, key and message bytes. The input is
// 64 signature bytes, 32 key bytes and the message. Besides not crashing,
// hexadecimal text round-trips and a decoded text re-encodes to its digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/crypto/ed25519.h"
#include "update/crypto/hex.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string text = hv::crypto::HexEncode(data, size);
  Check(text.size() == 2 * size);
  Check(hv::crypto::HexDecode(text, size) == std::string(input));

  for (const std::size_t n : {size / 2, std::size_t{32}, std::size_t{64}}) {
    const auto bytes = hv::crypto::HexDecode(input, n);
    if (!bytes) continue;
    Check(bytes->size() == n);
    const std::string again = hv::crypto::HexEncode(bytes->data(), bytes->size());
    const std::size_t start = input.find_first_not_of(" \t\n\v\f\r");
    for (std::size_t i = 0; i < again.size(); ++i) Check(again[i] == Lower(input[start + i]));
  }

  if (size >= 96) hv::crypto::Ed25519Verify(data, data + 96, size - 96, data + 64);
  return 0;
}
