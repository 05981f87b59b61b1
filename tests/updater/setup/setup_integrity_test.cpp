// The setup file's integrity check, on stamped copies of the built updater.
#include "updater/setup/setup_integrity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Builds setup files in memory from the real updater program and asks VerifySetupIntegrity whether
// it accepts them. SetUp loads the program and finds its one digest slot, which the tests reach
// through slot_; Stamp fills that slot, Trailer makes what a signature would append, and Check
// writes the bytes to a scratch file and verifies it. A test must stamp after its last wanted
// change, since the digest covers the content outside the slot.
constexpr char kMarker[] = "~HV-INTEGRITY-v1";

std::vector<std::size_t> MarkerOffsets(const std::string& bytes) {
  std::vector<std::size_t> offsets;
  // The search resumes one byte after each hit, so a second marker is found wherever it stands.
  for (std::size_t at = bytes.find(kMarker); at != std::string::npos; at = bytes.find(kMarker, at + 1)) {
    offsets.push_back(at);
  }
  return offsets;
}

// The digest of `bytes` with the slot at `at` zero, written into the slot,
// as the release step does.
void Stamp(std::string& bytes, std::size_t at, std::size_t contentLength) {
  // The slot starts 16 bytes in, right after the marker's 16 characters. It is cleared before
  // hashing because a digest cannot cover itself.
  std::memset(bytes.data() + at + 16, 0, 32);
  std::uint8_t digest[32];
  ASSERT_TRUE(Sha256Block(reinterpret_cast<const std::uint8_t*>(bytes.data()), contentLength, digest));
  std::memcpy(bytes.data() + at + 16, digest, 32);
}

// Lowest byte first: the value 1 with width 4 becomes 01 00 00 00.
void PutLittle(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A signature block of `block` bytes, a 64-byte signature and the trailer
// behind `content` bytes.
std::string Trailer(std::uint64_t content, std::uint64_t block, std::uint64_t signatureLength = 64) {
  // With a block of 100 this appends 100 + 64 + 48 = 212 bytes. The signature keeps its 64 bytes
  // even when signatureLength states another number.
  std::string out(block, 'm');
  out += std::string(64, 's');
  out += "HVSIGND1";
  PutLittle(out, 1, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, content, 8);
  PutLittle(out, block, 8);
  PutLittle(out, content + block, 8);
  PutLittle(out, signatureLength, 8);
  return out;
}

class SetupIntegrity : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = test::ReadFileText(HV_UPDATER_EXE);
    ASSERT_FALSE(program_.empty());
    const std::vector<std::size_t> offsets = MarkerOffsets(program_);
    // Stamp and the tests use a single slot, so a second marker in the program would leave the
    // choice open.
    ASSERT_EQ(offsets.size(), 1u) << "the built program holds the marker exactly once";
    slot_ = offsets[0];
    EXPECT_EQ(program_.substr(slot_ + 16, 32), std::string(32, '\0')) << "built unstamped";
  }
  bool Check(const std::string& bytes) {
    const fs::path file = dir_ / "setup";
    test::WriteFileText(file, bytes);
    return VerifySetupIntegrity(file);
  }

  test::ScratchDir dir_;
  std::string program_;
  std::size_t slot_ = 0;
};

TEST_F(SetupIntegrity, AStampedProgramPassesAndAnyChangeFails) {
  EXPECT_FALSE(Check(program_)) << "never stamped";
  std::string stamped = program_;
  Stamp(stamped, slot_, stamped.size());
  EXPECT_TRUE(Check(stamped));
  // The first byte, the one before the marker, the first after the 16 + 32 byte slot, and the
  // last.
  for (const std::size_t at : {std::size_t{0}, slot_ - 1, slot_ + 48, stamped.size() - 1}) {
    std::string changed = stamped;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(Check(changed)) << "byte " << at;
  }
  std::string wrongDigest = stamped;
  wrongDigest[slot_ + 20] ^= 0x40;
  EXPECT_FALSE(Check(wrongDigest));
}

TEST_F(SetupIntegrity, ASignatureTrailerIsOutsideTheDigest) {
  std::string stamped = program_;
  Stamp(stamped, slot_, stamped.size());
  EXPECT_TRUE(Check(stamped + Trailer(stamped.size(), 100)));
  EXPECT_TRUE(Check(stamped + Trailer(stamped.size(), 1)));
  // The 212 appended bytes are then hashed as content, so the stamped digest no longer matches.
  EXPECT_FALSE(Check(stamped + Trailer(stamped.size(), 100, 63))) << "no trailer: the whole file is hashed";
  EXPECT_FALSE(Check(stamped + Trailer(stamped.size() - 1, 100))) << "a trailer that does not fit";
}

TEST_F(SetupIntegrity, TheMarkerTwiceFails) {
  std::string twice = program_ + std::string(kMarker) + std::string(32, '\0');
  // The digest covers the second marker too and is correct, so only the duplicate can cause the
  // refusal.
  Stamp(twice, slot_, twice.size());
  EXPECT_FALSE(Check(twice));
  // A marker too close to the end to hold its digest does not count.
  std::string shortTail = program_ + std::string(kMarker) + std::string(31, '\0');
  Stamp(shortTail, slot_, shortTail.size());
  EXPECT_TRUE(Check(shortTail));
}

TEST_F(SetupIntegrity, MissingFilesAndTheRunningTestFail) {
  EXPECT_FALSE(VerifySetupIntegrity(dir_ / "missing"));
  EXPECT_FALSE(Check(""));
  EXPECT_FALSE(VerifySetupIntegrity()) << "this test program was never stamped";
}

TEST(Sha256Block, PublishedExamples) {
  std::uint8_t digest[32];
  ASSERT_TRUE(Sha256Block(reinterpret_cast<const std::uint8_t*>("abc"), 3, digest));
  const std::uint8_t abc[4] = {0xba, 0x78, 0x16, 0xbf};
  EXPECT_EQ(std::memcmp(digest, abc, 4), 0);
  // A null pointer is accepted when the length is zero.
  ASSERT_TRUE(Sha256Block(nullptr, 0, digest));
  const std::uint8_t empty[4] = {0xe3, 0xb0, 0xc4, 0x42};
  EXPECT_EQ(std::memcmp(digest, empty, 4), 0);
}

}  // namespace
}  // namespace hv::setup
