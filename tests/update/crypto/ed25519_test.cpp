#include "update/crypto/ed25519.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "python_reference.h"
#include "support/common/scratch.h"
#include "update/crypto/hex.h"
#include "update/crypto/sha512.h"

namespace hv::crypto {
namespace {

std::string Bytes(std::string_view hex) {
  const auto bytes = HexDecode(hex, hex.size() / 2);
  EXPECT_TRUE(bytes.has_value()) << hex;
  return bytes.value_or(std::string());
}

// Refuses what a caller must refuse before asking: a signature or key of
// the wrong length.
bool Verify(const std::string& signature, const std::string& message, const std::string& key) {
  if (signature.size() != kEd25519SignatureSize || key.size() != kEd25519PublicKeySize) return false;
  return Ed25519Verify(signature.data(), message.data(), message.size(), key.data());
}

std::string FlipBit(std::string bytes, std::size_t bit) {
  bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
  return bytes;
}

struct Vector {
  std::string key, message, signature;
};

// RFC 8032 section 7.1, "TEST SHA(abc)": the message is the SHA-512 digest
// of "abc". (The file of Wycheproof cases holds the section's other vectors.)
Vector RfcShaAbc() {
  std::uint8_t digest[kSha512DigestSize];
  Sha512("abc", 3, digest);
  return {Bytes("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf"),
          std::string(reinterpret_cast<const char*>(digest), sizeof digest),
          Bytes("dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
                "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704")};
}

// RFC 8032 section 7.1, "TEST 3" (two bytes).
Vector RfcTest3() {
  return {Bytes("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"), Bytes("af82"),
          Bytes("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a")};
}

TEST(Ed25519Verify, RfcShaAbcVector) {
  const Vector v = RfcShaAbc();
  EXPECT_TRUE(Verify(v.signature, v.message, v.key));
}

// Every single bit of the message, of R, of S and of the key matters.
TEST(Ed25519Verify, AnyFlippedBitFails) {
  const Vector v = RfcTest3();
  ASSERT_TRUE(Verify(v.signature, v.message, v.key));
  for (std::size_t bit = 0; bit < 8 * v.message.size(); ++bit) {
    EXPECT_FALSE(Verify(v.signature, FlipBit(v.message, bit), v.key)) << "message bit " << bit;
  }
  for (std::size_t bit = 0; bit < 512; ++bit) {
    EXPECT_FALSE(Verify(FlipBit(v.signature, bit), v.message, v.key)) << (bit < 256 ? "R" : "S") << " bit " << bit % 256;
  }
  for (std::size_t bit = 0; bit < 256; ++bit) {
    EXPECT_FALSE(Verify(v.signature, v.message, FlipBit(v.key, bit))) << "key bit " << bit;
  }
}

// All Wycheproof cases, which include RFC 8032's section 7.1 vectors 1, 2, 3
// and 1024. The rules here agree with every one of them, non-canonical R,
// S + nL and R with y = 1 and the sign set included; a case that ever
// disagrees must be named here by its flags with the reason.
TEST(Ed25519Verify, WycheproofCases) {
  const std::string text = test::ReadFileText(HV_SOURCE_DIR "/tests/fixtures/wycheproof/ed25519_test.json");
  JsonNode root;
  ASSERT_TRUE(JsonReader(text).ParseDocument(root));
  const JsonNode* groups = root.Find("testGroups");
  ASSERT_NE(groups, nullptr);
  const std::set<std::string> disagreeingFlags = {};
  int cases = 0;
  std::set<std::string> rfcVectors;
  for (const JsonNode& group : groups->items) {
    const JsonNode* publicKey = group.Find("publicKey");
    ASSERT_NE(publicKey, nullptr);
    const std::string key = Bytes(publicKey->Find("pk")->text);
    for (const JsonNode& test : group.Find("tests")->items) {
      ++cases;
      const std::string id = test.Find("tcId")->text;
      const std::string comment = test.Find("comment")->text;
      std::string flags;
      bool allowed = false;
      for (const JsonNode& flag : test.Find("flags")->items) {
        flags += flag.text + " ";
        allowed = allowed || disagreeingFlags.count(flag.text) != 0;
      }
      const bool expected = test.Find("result")->text == "valid";
      const bool got = Verify(Bytes(test.Find("sig")->text), Bytes(test.Find("msg")->text), key);
      if (comment.rfind("draft-josefsson-eddsa-ed25519-02: Test ", 0) == 0) {
        rfcVectors.insert(comment.substr(39));
        EXPECT_TRUE(got) << comment;
      }
      if (!allowed) {
        EXPECT_EQ(got, expected) << "case " << id << " (" << flags << "): " << comment;
      }
    }
  }
  EXPECT_EQ(cases, 151);
  EXPECT_EQ(rfcVectors, (std::set<std::string>{"1", "2", "3", "1024"}));
}

// The encoding of the base point B (y = 4/5, x even), of -B (the same y,
// sign set) and of [a]B for RFC 8032 test 1's secret scalar a: its public
// key, with a mod L computed separately in Python from the test's secret.
const char* const kBaseHex = "5866666666666666666666666666666666666666666666666666666666666666";
const char* const kMinusBaseHex = "58666666666666666666666666666666666666666666666666666666666666e6";
const char* const kRfcTest1KeyHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
const char* const kRfcTest1ScalarModLHex = "7c2cac12e69be96ae9065065462385e8fcff2768d980c0a3a520f006904de90f";

std::string Scalar(std::uint8_t low) {
  std::string s(32, '\0');
  s[0] = static_cast<char>(low);
  return s;
}

// L - 1, little-endian.
std::string OrderMinusOne() {
  return Bytes("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
}

// Keys that encode the neutral point: [k]A vanishes, so any message verifies
// with R = [S]B.
TEST(Ed25519Verify, NeutralPointKeysAcceptRIsSB) {
  const std::string yIsPPlusOne = Bytes("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const std::string yIsOneSignSet = Bytes("0100000000000000000000000000000000000000000000000000000000000080");
  struct Signature {
    const char* what;
    std::string rs;
  };
  const Signature signatures[] = {
      {"S = 1", Bytes(kBaseHex) + Scalar(1)},
      {"S = L - 1", Bytes(kMinusBaseHex) + OrderMinusOne()},
      {"S = a mod L", Bytes(kRfcTest1KeyHex) + Bytes(kRfcTest1ScalarModLHex)},
  };
  for (const std::string& key : {yIsPPlusOne, yIsOneSignSet}) {
    for (const Signature& s : signatures) {
      for (const std::string& message : {std::string(), std::string("any message"), std::string(1000, 'x')}) {
        SCOPED_TRACE(testing::Message() << HexEncode(key.data(), 32) << ", " << s.what << ", message of "
                                        << message.size());
        EXPECT_TRUE(Verify(s.rs, message, key));
      }
    }
    EXPECT_FALSE(Verify(Bytes(kBaseHex) + Scalar(2), "m", key)) << "R = B but S = 2";
  }
}

TEST(Ed25519Verify, KeyWithoutSquareRootIsRefused) {
  const std::string key = Bytes("0200000000000000000000000000000000000000000000000000000000000000");
  EXPECT_FALSE(Verify(Bytes(kBaseHex) + Scalar(1), "", key));
  EXPECT_FALSE(Verify(Bytes(kBaseHex) + Scalar(1), "m", key));
}

// S must be below L: L itself and S + L (the same scalar modulo L) are
// refused though the equation would hold.
TEST(Ed25519Verify, ScalarAtOrAboveOrderIsRefused) {
  const std::string neutral = Bytes("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const std::string order = Bytes("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  const std::string neutralEncoding = Bytes("0100000000000000000000000000000000000000000000000000000000000000");
  // [L]B is the neutral point, so only the bound refuses this.
  EXPECT_FALSE(Verify(neutralEncoding + order, "m", neutral));
  EXPECT_TRUE(Verify(neutralEncoding + Scalar(0), "m", neutral));

  // S + L of a valid signature: 256-bit addition of L to S.
  const Vector v = RfcTest3();
  ASSERT_TRUE(Verify(v.signature, v.message, v.key));
  std::string bumped = v.signature;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(bumped[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
    bumped[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(Verify(bumped, v.message, v.key));
}

// Signatures made by python3-cryptography: 200 random messages of 0 to 300
// bytes under random keys all verify; one random bit flipped in each of
// message, R, S and key makes each fail.
TEST(Ed25519Verify, SignaturesOfPythonCryptography) {
  const std::string python = test::PythonWith("cryptography.hazmat.primitives.asymmetric.ed25519");
  if (python.empty()) GTEST_SKIP() << "python3-cryptography is not installed";
  const std::string out = test::RunPython(
      python,
      "import random\n"
      "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
      "from cryptography.hazmat.primitives import serialization\n"
      "rng = random.Random(20261217)\n"
      "for _ in range(200):\n"
      "    key = Ed25519PrivateKey.from_private_bytes(rng.randbytes(32))\n"
      "    message = rng.randbytes(rng.randint(0, 300))\n"
      "    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)\n"
      "    print(public.hex(), key.sign(message).hex(), message.hex() or '-')\n");
  const std::vector<std::string> lines = test::SplitLines(out);
  ASSERT_EQ(lines.size(), 200u) << out;
  std::mt19937 rng(78);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::istringstream line(lines[i]);
    std::string keyHex, signatureHex, messageHex;
    line >> keyHex >> signatureHex >> messageHex;
    const std::string key = Bytes(keyHex);
    const std::string signature = Bytes(signatureHex);
    const std::string message = messageHex == "-" ? std::string() : Bytes(messageHex);
    SCOPED_TRACE(testing::Message() << "signature " << i << ": " << lines[i]);
    ASSERT_TRUE(Verify(signature, message, key));
    if (!message.empty()) {
      const std::size_t bit = rng() % (8 * message.size());
      EXPECT_FALSE(Verify(signature, FlipBit(message, bit), key)) << "message bit " << bit;
    }
    const std::size_t rBit = rng() % 256;
    const std::size_t sBit = 256 + rng() % 256;
    const std::size_t keyBit = rng() % 256;
    EXPECT_FALSE(Verify(FlipBit(signature, rBit), message, key)) << "R bit " << rBit;
    EXPECT_FALSE(Verify(FlipBit(signature, sBit), message, key)) << "S bit " << sBit - 256;
    EXPECT_FALSE(Verify(signature, message, FlipBit(key, keyBit))) << "key bit " << keyBit;
  }
}

}  // namespace
}  // namespace hv::crypto
