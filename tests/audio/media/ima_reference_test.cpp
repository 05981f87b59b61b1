// The banks' IMA ADPCM against an independent decoder (sox).
//
// A channel's 36-byte run of a bank block, with its reserved byte 0 and a
// step index of at most 88, is a standard IMA ADPCM WAV block (tag 0x11,
// block align 36 a channel) that decodes to 65 samples: the header and 64
// codes. Ours gives 64 frames a block (code 63 is not used), so our frame
// 64 b + j is sox's sample 65 b + j. The two differ by a little: sox adds
// the difference up from shifted steps, ours multiplies (the worked values
// of readers_test.cpp pin that form), so they agree within 32 / 32768.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/media/media.h"
#include "support/audio/riff_writer.h"
#include "support/common/scratch.h"

namespace hv::audio {
namespace {

using test::Bytes;

constexpr const char* kSox = "/usr/bin/sox";

Bytes RandomBankData(std::size_t blocks, std::size_t channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<test::ImaChannelBlock>> all(blocks);
  for (auto& block : all) {
    for (std::size_t c = 0; c < channels; ++c) {
      test::ImaChannelBlock b;
      b.first = static_cast<std::int16_t>(rng());
      b.stepIndex = static_cast<std::uint8_t>(rng() % 89);
      b.codes.resize(64);
      for (auto& code : b.codes) code = static_cast<std::uint8_t>(rng() & 0xF);
      block.push_back(b);
    }
  }
  return test::ImaBankData(all);
}

// sox's decode of a standard IMA WAV image, as 16-bit samples.
std::vector<std::int16_t> SoxDecode(const Bytes& wav) {
  test::ScratchDir dir;
  test::WriteFileBytes(dir / "in.wav", wav);
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = kSox;
  const test::RunResult r = test::RunProgram(
      {"-V1", (dir / "in.wav").string(), "-t", "raw", "-e", "signed-integer", "-b", "16", (dir / "out.raw").string()},
      options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<unsigned char> raw = test::ReadFileBytes(dir / "out.raw");
  std::vector<std::int16_t> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
  return out;
}

void CompareWithSox(std::uint16_t channels, std::size_t blocks, unsigned seed) {
  ASSERT_TRUE(std::filesystem::exists(kSox)) << "sox is missing: run scripts/install-deps.sh";
  const Bytes bank = RandomBankData(blocks, channels, seed);

  test::WaveFormat f;
  f.codecTag = 2;
  f.channels = channels;
  f.sampleRate = 32000;
  f.bitsPerSample = 4;
  const Bytes image = test::WriteRiffWave({test::FmtChunk(f), test::DataChunk(bank)});
  std::string error;
  auto media = MakeMedia(1, std::make_shared<const Bytes>(image), 0, image.size(), &error);
  ASSERT_NE(media, nullptr) << error;
  const std::vector<float> ours = media->DecodeAll();
  ASSERT_EQ(ours.size(), blocks * 64 * channels);

  const std::vector<std::int16_t> sox = SoxDecode(test::StandardImaWave(bank, channels, 32000));
  ASSERT_EQ(sox.size(), blocks * 65 * channels);

  int worst = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t j = 0; j < 64; ++j) {
      for (std::size_t c = 0; c < channels; ++c) {
        const float mine = ours[(64 * b + j) * channels + c] * 32768.0f;
        const int theirs = sox[(65 * b + j) * channels + c];
        const int diff = static_cast<int>(std::abs(mine - static_cast<float>(theirs)));
        worst = std::max(worst, diff);
        ASSERT_LE(diff, 32) << "block " << b << " frame " << j << " channel " << c << ": ours " << mine << ", sox "
                            << theirs;
      }
    }
  }
  // Step by step the two differ only by rounding: the shifted terms lose at
  // most 2 against the product, and nothing for codes 0, 4, 8 and 12, whose
  // product (1 or 9 x step) >> 3 equals the sum, unless a sample was held at
  // a bound. This pins every step of the table.
  auto atBound = [](float v) { return v >= 32767.0f || v <= -32768.0f; };
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t j = 1; j < 64; ++j) {
      for (std::size_t c = 0; c < channels; ++c) {
        const float m0 = ours[(64 * b + j - 1) * channels + c] * 32768.0f;
        const float m1 = ours[(64 * b + j) * channels + c] * 32768.0f;
        const float s0 = sox[(65 * b + j - 1) * channels + c];
        const float s1 = sox[(65 * b + j) * channels + c];
        if (atBound(m0) || atBound(m1) || atBound(s0) || atBound(s1)) continue;
        const std::size_t k = j - 1;
        const std::uint8_t byte = bank[(b * channels + c) * 36 + 4 + k / 2];
        const int code = (k % 2 ? byte >> 4 : byte) & 7;
        const float allowed = code == 0 || code == 4 ? 0.0f : 2.0f;
        ASSERT_LE(std::abs((m1 - m0) - (s1 - s0)), allowed)
            << "block " << b << " frame " << j << " channel " << c << " code " << code;
      }
    }
  }
  // The header samples come through untouched.
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t c = 0; c < channels; ++c) {
      EXPECT_EQ(ours[64 * b * channels + c] * 32768.0f, sox[65 * b * channels + c]);
    }
  }
  testing::Test::RecordProperty("worst_difference", worst);
}

TEST(ImaReference, MonoBlocksAgreeWithSox) { CompareWithSox(1, 400, 1); }

TEST(ImaReference, StereoBlocksAgreeWithSox) { CompareWithSox(2, 200, 2); }

}  // namespace
}  // namespace hv::audio
