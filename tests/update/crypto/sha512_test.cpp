#include "update/crypto/sha512.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "update/crypto/hex.h"
#include "python_reference.h"

namespace hv::crypto {
namespace {

std::string DigestHex(const std::string& message) {
  std::uint8_t digest[kSha512DigestSize];
  Sha512(message.data(), message.size(), digest);
  return HexEncode(digest, sizeof digest);
}

// The message bytes of length n in the comparison with hashlib.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + n * 7 + 3) & 0xff);
  return bytes;
}

// The two examples of FIPS 180-4's SHA-512 example document: "abc" (one
// block) and the 112-byte message that needs a second block for its length.
TEST(Sha512, StandardExamples) {
  EXPECT_EQ(DigestHex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(DigestHex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                      "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
            "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
}

TEST(Sha512, EmptyMessageWithoutData) {
  std::uint8_t digest[kSha512DigestSize];
  Sha512(nullptr, 0, digest);
  EXPECT_EQ(HexEncode(digest, sizeof digest),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
}

// Every length from 0 to 300 bytes against Python's hashlib: one, two and
// three blocks, and every place of the length field (111 bytes still end in
// one block, 112 to 127 need a second one, 128 fills a block exactly).
TEST(Sha512, EveryLengthUpTo300MatchesHashlib) {
  const std::string python = test::PythonWith("hashlib");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const std::string out = test::RunPython(python,
                                          "import hashlib\n"
                                          "for n in range(301):\n"
                                          "    data = bytes((i * 131 + n * 7 + 3) & 0xff for i in range(n))\n"
                                          "    print(hashlib.sha512(data).hexdigest())\n");
  const std::vector<std::string> lines = test::SplitLines(out);
  ASSERT_EQ(lines.size(), 301u) << out;
  for (std::size_t n = 0; n <= 300; ++n) EXPECT_EQ(DigestHex(Pattern(n)), lines[n]) << "length " << n;
}

}  // namespace
}  // namespace hv::crypto
