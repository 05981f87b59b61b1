/*
 * Checks the SBC encoder from the inside out: frame sizes and validity, header bytes, bit packing,
 * and finally sound decoded by libsbc as an independent judge. An SbcFrame describes the
 * configuration; SbcFrameSize and SbcCheckFrame decide whether it is valid, and SbcEncode turns
 * one frame of PCM into bytes using an SbcEncoder that must first go through SbcReset. The sound
 * tests make PCM with the reference helpers, encode it, decode it with libsbc and compare
 * signal-to-noise ratios. Some of them encode with libsbc too, so that its own result sets the
 * bar.
 */
#include "audio/sbc/sbc_encoder.h"

#include <gtest/gtest.h>
#include <sbc/sbc.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/sbc/sbc_reference.h"

namespace hv {
namespace {

// Nothing is validated, so refused configurations can be built as well. msbc keeps its default.
// The neighbouring arguments share types, so a swapped pair would still compile.
SbcFrame Make(std::uint8_t frequency, std::uint8_t mode, std::uint8_t allocation, int blocks, int subbands,
              int bitpool) {
  SbcFrame f;
  f.frequency = frequency;
  f.mode = mode;
  f.allocation = allocation;
  f.blocks = blocks;
  f.subbands = subbands;
  f.bitpool = bitpool;
  return f;
}

// The program's configuration: 32 kHz, dual channel, loudness, 16 blocks,
// 8 subbands, bitpool 25.
SbcFrame Program() { return Make(1, kSbcDualChannel, 0, 16, 8, 25); }

// Reads a frame's bits, most significant first.
class BitReader {
 public:
  // Starts at the top bit of p and does not own the bytes, so the buffer must outlive the reader
  // and hold all the bits asked for.
  explicit BitReader(const std::uint8_t* p) : p_(p) {}
  std::uint32_t Get(int count) {
    std::uint32_t v = 0;
    // Each call continues where the last one ended. Bit 9, for example, is in byte 1 at shift 7 -
    // 1 = 6.
    for (int i = 0; i < count; ++i, ++bit_) v = (v << 1) | ((p_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
    return v;
  }

 private:
  const std::uint8_t* p_;
  std::size_t bit_ = 0;
};

struct SizeCase {
  SbcFrame frame;
  std::size_t size;  // 0 = refused
};

// A size is 4 header bytes plus the scale factors (4 bits per subband and channel), the joint
// flags and the sample bits, rounded up to bytes. The bitpool counts per channel in mono and dual
// channel but is shared in stereo and joint stereo: the program's frame is 4 + (64 + 25 * 16 * 2)
// / 8 = 112.
TEST(SbcFrameTest, SizesAndValidity) {
  // 7 blocks, 6 subbands and bitpool 999 would each be refused in an ordinary frame. With msbc set
  // they are ignored, as mSBC fixes its own parameters and always takes 57 bytes.
  SbcFrame msbcJunk = Make(3, kSbcJointStereo, 1, 7, 6, 999);
  msbcJunk.msbc = true;
  // The size limit is that of the 16-bit PCM coded. Mono with 4 x 4 samples has 256 bits; less 32
  // of header and 16 of scale factors, that leaves 208, or 52 for each of 4 blocks. Stereo with 16
  // x 8 has 4096; less 32 and 64, that leaves 4000, or 250 per block, and dual channel spends it
  // twice, so 125.
  const SizeCase cases[] = {
      {Program(), 112},
      {Make(1, kSbcDualChannel, 0, 16, 8, 125), 4 + (64 + 125 * 32 + 7) / 8},
      {Make(1, kSbcDualChannel, 0, 16, 8, 126), 0},
      {Make(1, kSbcDualChannel, 0, 15, 8, 25), 0},
      {msbcJunk, 57},
      {Make(2, kSbcJointStereo, 0, 16, 8, 53), 4 + (64 + 8 + 53 * 16 + 7) / 8},  // 119
      {Make(3, kSbcJointStereo, 1, 4, 4, 10), 4 + (32 + 4 + 40 + 7) / 8},
      {Make(0, kSbcMono, 0, 4, 4, 52), 4 + (16 + 208 + 7) / 8},  // the size limit of mono, 4 x 4
      {Make(0, kSbcMono, 0, 4, 4, 53), 0},
      {Make(0, kSbcMono, 0, 16, 8, 124), 4 + (32 + 124 * 16 + 7) / 8},  // (2048 - 32 - 32) / 16
      {Make(0, kSbcMono, 0, 16, 8, 125), 0},
      {Make(2, kSbcStereo, 0, 16, 8, 250), 4 + (64 + 250 * 16 + 7) / 8},  // 32 x subbands is 256; size 250
      {Make(2, kSbcStereo, 0, 16, 8, 251), 0},
      {Make(1, kSbcStereo, 0, 8, 8, 0), 4 + 64 / 8},  // no lower bound
      {Make(1, kSbcStereo, 0, 8, 8, -1), 0},          // no header value
      {Make(1, kSbcStereo, 0, 8, 6, 20), 0},
      {Make(1, kSbcStereo, 0, 20, 8, 20), 0},
      {Make(1, kSbcStereo, 0, 0, 8, 20), 0},
      {Make(4, kSbcStereo, 0, 8, 8, 20), 0},
  };
  for (const auto& c : cases) {
    // The casts to int are needed because a uint8_t would be printed as a character.
    SCOPED_TRACE(testing::Message() << "freq " << int(c.frame.frequency) << " mode " << int(c.frame.mode) << " blocks "
                                    << c.frame.blocks << " subbands " << c.frame.subbands << " bitpool "
                                    << c.frame.bitpool << " msbc " << c.frame.msbc);
    EXPECT_EQ(SbcFrameSize(c.frame), c.size);
    // Both functions must agree: a size of 0 and a failed check mean the same thing.
    EXPECT_EQ(SbcCheckFrame(c.frame), c.size != 0);
  }
}

TEST(SbcEncodeTest, ProgramHeaderAndShortOutput) {
  // One frame is 16 blocks x 8 subbands = 128 samples per channel, here interleaved for two
  // channels.
  std::vector<std::int16_t> pcm(128 * 2, 1000);
  SbcEncoder encoder;
  SbcReset(encoder);
  // One byte less than the 112 the frame needs. The 0xEE filling shows that a refused call writes
  // nothing, not even a header.
  std::vector<std::uint8_t> out(111, 0xEE);
  // Each channel has its own pointer and step, so interleaved sound is passed as two pointers one
  // sample apart with a step of 2.
  EXPECT_EQ(SbcEncode(encoder, pcm.data(), 2, pcm.data() + 1, 2, Program(), out.data(), out.size()), -1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
  SbcFrame bad = Program();
  // One above the limit of 125, so the frame itself is refused and no output length could help.
  bad.bitpool = 126;
  out.assign(200, 0xEE);
  EXPECT_EQ(SbcEncode(encoder, pcm.data(), 2, pcm.data() + 1, 2, bad, out.data(), out.size()), -1);
  // The second channel may not be null in a two-channel mode; here the frame is valid and the
  // buffer is long enough.
  EXPECT_EQ(SbcEncode(encoder, pcm.data(), 2, nullptr, 2, Program(), out.data(), out.size()), -1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));

  out.assign(112, 0xEE);
  ASSERT_EQ(SbcEncode(encoder, pcm.data(), 2, pcm.data() + 1, 2, Program(), out.data(), out.size()), 0);
  EXPECT_EQ(out[0], 0x9C);
  // The fields packed from the top bit: frequency 1 (01), 16 blocks (11), dual channel (01),
  // loudness (0), 8 subbands (1), together 0111 0101. The next byte is the bitpool, 25 = 0x19.
  EXPECT_EQ(out[1], 0x75);
  EXPECT_EQ(out[2], 0x19);
}

TEST(SbcEncodeTest, MsbcHeaderIgnoresOtherFields) {
  SbcFrame f = Make(3, kSbcJointStereo, 1, 12, 4, 200);
  f.msbc = true;
  // 15 blocks x 8 subbands, the samples of one mSBC frame, and not the 12 x 4 that the ignored
  // fields claim.
  std::vector<std::int16_t> pcm(15 * 8, 300);
  SbcEncoder encoder;
  SbcReset(encoder);
  std::vector<std::uint8_t> out(57);
  // mSBC is mono, so the second channel may be null here.
  ASSERT_EQ(SbcEncode(encoder, pcm.data(), 1, nullptr, 0, f, out.data(), out.size()), 0);
  // mSBC has its own sync byte, and the two bytes that describe an ordinary frame stay zero.
  EXPECT_EQ(out[0], 0xAD);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0x00);
}

TEST(SbcEncodeTest, SilenceHasZeroScaleFactorsAndMidLevels) {
  for (const SbcFrame& f : {Program(), Make(3, kSbcJointStereo, 1, 8, 4, 30), Make(0, kSbcMono, 0, 12, 8, 40)}) {
    const int channels = f.mode == kSbcMono ? 1 : 2;
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(f.blocks * f.subbands * channels), 0);
    SbcEncoder encoder;
    SbcReset(encoder);
    std::vector<std::uint8_t> out(SbcFrameSize(f));
    // In mono channels - 1 is 0, so both pointers name the same samples.
    ASSERT_EQ(SbcEncode(encoder, pcm.data(), channels, pcm.data() + (channels - 1), channels, f, out.data(),
                        out.size()),
              0);
    // Skips the sync byte, the two parameter bytes and the CRC.
    BitReader bits(out.data() + 4);
    if (f.mode == kSbcJointStereo) {
      // Joint flags, one per subband, come before the scale factors. Silence gains nothing from
      // joining, so they are all 0.
      for (int sb = 0; sb < f.subbands; ++sb) EXPECT_EQ(bits.Get(1), 0u);
    }
    int sf[2][8] = {};
    for (int ch = 0; ch < channels; ++ch) {
      for (int sb = 0; sb < f.subbands; ++sb) EXPECT_EQ(bits.Get(4), 0u);
    }
    int alloc[2][8];
    // The allocation is not stored in the frame. As a decoder would, the test works it out from
    // the scale factors, here all zero, to know how wide each sample is.
    SbcBitAllocation(f, sf, alloc);
    for (int blk = 0; blk < f.blocks; ++blk) {
      for (int ch = 0; ch < channels; ++ch) {
        for (int sb = 0; sb < f.subbands; ++sb) {
          // Samples are ordered by block, then channel, then subband, and a subband without bits
          // takes no room in the frame.
          if (alloc[ch][sb] > 0) {
            // Zero is coded as the middle of the range: with 5 bits that is 31 >> 1 = 15.
            EXPECT_EQ(bits.Get(alloc[ch][sb]), ((1u << alloc[ch][sb]) - 1) >> 1);
          }
        }
      }
    }
  }
}

TEST(SbcBitsTest, DropsBitsBeyondTheRange) {
  std::uint8_t buffer[3] = {0, 0, 0xEE};
  // The end pointer is exclusive, so there is room for 16 bits and the third byte is a guard.
  SbcBits bits(buffer, buffer + 2);
  bits.Put(0xABC, 12);
  // 12 bits are already in, so only the first 4 of these 16 fit: 0xABC followed by 0xF gives AB
  // CF. The other 12 are dropped without moving the write position past the end.
  bits.Put(0xFFFF, 16);
  bits.Flush();
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(buffer[1], 0xCF);
  EXPECT_EQ(buffer[2], 0xEE);
}

// Every frequency, mode, allocation, subband count and block count at the
// largest valid bitpool (and 4 to 16 blocks): libsbc decodes our frames, which
// checks their CRC, back to the tones.
TEST(SbcEncodeTest, LibsbcDecodesEveryConfiguration) {
  const double hz[2] = {440, 1250};
  for (std::uint8_t freq = 0; freq < 4; ++freq) {
    for (std::uint8_t mode = 0; mode < 4; ++mode) {
      for (std::uint8_t alloc = 0; alloc < 2; ++alloc) {
        for (int subbands : {4, 8}) {
          for (int blocks : {4, 8, 12, 16}) {
            SbcFrame f = Make(freq, mode, alloc, blocks, subbands, 0);
            // Searches downward from the largest byte value; the comma expression stores the
            // candidate in f before each check.
            int pool = 255;
            while (pool > 0 && !SbcCheckFrame((f.bitpool = pool, f))) --pool;
            // The bitpool used is capped at 64: mono with 4 x 4 runs at its own limit of 52, while
            // dual channel with 16 x 8 runs at 64 and not at 125.
            f.bitpool = std::min(pool, 64);
            SCOPED_TRACE(testing::Message() << "freq " << int(freq) << " mode " << int(mode) << " alloc " << int(alloc)
                                            << " subbands " << subbands << " blocks " << blocks);
            const int channels = mode == kSbcMono ? 1 : 2;
            const auto pcm = test::TonePcm(test::SbcRate(f), channels, 4096, hz, nullptr, 12000);
            const auto frames = test::EncodeOurs(f, pcm);
            // The ASSERT checks end the whole test at the first broken configuration, while a low
            // signal-to-noise ratio is reported and the loops go on.
            ASSERT_FALSE(frames.empty());
            const auto decoded = test::DecodeLibsbc(frames, false, SbcFrameSize(f));
            ASSERT_TRUE(decoded.has_value());
            EXPECT_GT(test::BestSnrDb(pcm, *decoded, channels, 200, 256), 15.0);
          }
        }
      }
    }
  }
}

TEST(SbcEncodeTest, LibsbcDecodesMsbc) {
  const double hz[1] = {700};
  // 40 whole frames of 120 samples, so the size check below can be exact: 40 * 57 = 2280 bytes.
  const auto pcm = test::TonePcm(16000, 1, 120 * 40, hz, nullptr, 12000);
  // Only the flag is set; the other fields do not matter for mSBC.
  SbcFrame f;
  f.msbc = true;
  const auto frames = test::EncodeOurs(f, pcm);
  ASSERT_EQ(frames.size(), 40u * 57);
  const auto decoded = test::DecodeLibsbc(frames, true, 57);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_GT(test::BestSnrDb(pcm, *decoded, 1, 200, 240), 20.0);
}

// Our frames decoded by libsbc against libsbc's own frames at the same
// settings, on two tones per channel: at most 1 dB below.
TEST(SbcEncodeTest, SnrNearLibsbc) {
  const double hz[2] = {523.25, 1318.5};
  const double hz2[2] = {3100, 2200};
  SbcFrame msbc;
  msbc.msbc = true;
  const SbcFrame cases[] = {
      Program(),
      Make(2, kSbcJointStereo, 0, 16, 8, 53),
      Make(3, kSbcStereo, 1, 16, 8, 51),
      Make(1, kSbcJointStereo, 0, 8, 4, 30),
      Make(0, kSbcMono, 0, 16, 8, 32),
      msbc,
  };
  for (const SbcFrame& f : cases) {
    SCOPED_TRACE(testing::Message() << "freq " << int(f.frequency) << " mode " << int(f.mode) << " subbands "
                                    << f.subbands << " msbc " << f.msbc);
    // The flag is tested first because an mSBC frame is mono whatever its mode field says.
    const int channels = f.msbc || f.mode == kSbcMono ? 1 : 2;
    const auto pcm = test::TonePcm(test::SbcRate(f), channels, 16000, hz, hz2, 14000);
    const auto ours = test::EncodeOurs(f, pcm);
    // Both encoders get the same PCM and both results go through the same decoder, so a difference
    // can only come from the encoding.
    const auto theirs = test::EncodeLibsbc(f, pcm);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const auto ourPcm = test::DecodeLibsbc(ours, f.msbc, SbcFrameSize(f));
    const auto theirPcm = test::DecodeLibsbc(theirs, f.msbc, SbcFrameSize(f));
    ASSERT_TRUE(ourPcm && theirPcm);
    const double ourSnr = test::BestSnrDb(pcm, *ourPcm, channels, 200, 512);
    const double theirSnr = test::BestSnrDb(pcm, *theirPcm, channels, 200, 512);
    // The bound is relative because the reachable quality changes with the configuration: if
    // libsbc reaches 30 dB, ours must be above 29.
    EXPECT_GT(ourSnr, theirSnr - 1.0) << ourSnr << " dB against libsbc's " << theirSnr << " dB";
  }
}

// Every joint-stereo configuration (frequency, allocation, subbands, blocks)
// at bitpool 32, on two tones per channel: our frames decoded by libsbc at
// most 1 dB below libsbc's own. A joined subband's scale factors must be
// those of the halved samples it codes; from the full sums a bit of range
// is lost.
TEST(SbcEncodeTest, EveryJointStereoConfigurationNearLibsbc) {
  const double hz[2] = {523.25, 1318.5};
  // The channels carry different tones, so sum and difference both hold sound and joining is a
  // real choice in each subband.
  const double hz2[2] = {3100, 2200};
  for (std::uint8_t freq = 0; freq < 4; ++freq) {
    for (std::uint8_t alloc = 0; alloc < 2; ++alloc) {
      for (int subbands : {4, 8}) {
        for (int blocks : {4, 8, 12, 16}) {
          const SbcFrame f = Make(freq, kSbcJointStereo, alloc, blocks, subbands, 32);
          SCOPED_TRACE(testing::Message() << "freq " << int(freq) << " alloc " << int(alloc) << " subbands "
                                          << subbands << " blocks " << blocks);
          // Guards the helpers below: a refused frame has size 0.
          ASSERT_TRUE(SbcCheckFrame(f));
          const auto pcm = test::TonePcm(test::SbcRate(f), 2, 16000, hz, hz2, 14000);
          const auto ours = test::EncodeOurs(f, pcm);
          const auto theirs = test::EncodeLibsbc(f, pcm);
          ASSERT_FALSE(ours.empty());
          ASSERT_FALSE(theirs.empty());
          const auto ourPcm = test::DecodeLibsbc(ours, false, SbcFrameSize(f));
          const auto theirPcm = test::DecodeLibsbc(theirs, false, SbcFrameSize(f));
          ASSERT_TRUE(ourPcm && theirPcm);
          const double ourSnr = test::BestSnrDb(pcm, *ourPcm, 2, 200, 512);
          const double theirSnr = test::BestSnrDb(pcm, *theirPcm, 2, 200, 512);
          EXPECT_GT(ourSnr, theirSnr - 1.0) << ourSnr << " dB against libsbc's " << theirSnr << " dB";
        }
      }
    }
  }
}

// Identical channels have a difference of zero, so joining pays in every subband where it is
// allowed. SBC never joins the last subband, and its flag must stay 0.
TEST(SbcEncodeTest, JointStereoJoinsIdenticalChannelsButTheLastSubband) {
  for (int subbands : {4, 8}) {
    const SbcFrame f = Make(3, kSbcJointStereo, 0, 16, subbands, 35);
    // Noise, so that every subband carries sound.
    std::mt19937 rng(7);
    // Eight frames of two interleaved channels.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(f.blocks * subbands) * 8 * 2);
    // The remainder, at most 19999, fits 16 bits before 10000 is taken off, giving -10000 to 9999.
    // The fixed seed makes the noise the same in each run.
    for (std::size_t i = 0; i < pcm.size(); i += 2) pcm[i] = pcm[i + 1] = static_cast<std::int16_t>(rng() % 20000) - 10000;
    const auto frames = test::EncodeOurs(f, pcm);
    const std::size_t size = SbcFrameSize(f);
    ASSERT_EQ(frames.size(), size * 8);
    // The last frame, after the filter has filled.
    const std::uint8_t* last = frames.data() + size * 7;
    BitReader bits(last + 4);
    // For 4 subbands the flags read 1, 1, 1, 0.
    for (int sb = 0; sb < subbands; ++sb) EXPECT_EQ(bits.Get(1), sb + 1 < subbands ? 1u : 0u) << sb;
    ASSERT_TRUE(test::DecodeLibsbc(frames, false, size).has_value());
  }
}

// With 4 joint subbands the CRC ends in the high half of byte 8: a flipped
// bit there makes libsbc refuse the frame, one in the low half does not.
TEST(SbcEncodeTest, CrcCoversTheFinalHalfByteOfJointStereo) {
  // The covered bits after the header are 4 joint flags and 2 x 4 scale factors of 4 bits, 36 in
  // all. From byte 4 they fill bytes 4 to 7 and half of byte 8.
  const SbcFrame f = Make(2, kSbcJointStereo, 0, 8, 4, 20);
  const double hz[2] = {700, 1900};
  // 32 samples per channel are 8 blocks x 4 subbands, exactly one frame.
  const auto pcm = test::TonePcm(44100, 2, 32, hz, nullptr, 9000);
  auto frame = test::EncodeOurs(f, pcm);
  ASSERT_EQ(frame.size(), SbcFrameSize(f));
  // The untouched frame must decode first, or the refusal below would prove nothing about the
  // flipped bit.
  ASSERT_TRUE(test::DecodeLibsbc(frame, false, frame.size()).has_value());
  auto covered = frame;
  // 0x10 is the lowest bit of the high half, the last one the CRC covers.
  covered[8] ^= 0x10;
  EXPECT_FALSE(test::DecodeLibsbc(covered, false, frame.size()).has_value());
  auto uncovered = frame;
  // 0x08 is the first bit after it and belongs to the samples: changing it alters the sound, but
  // the frame is still accepted.
  uncovered[8] ^= 0x08;
  EXPECT_TRUE(test::DecodeLibsbc(uncovered, false, frame.size()).has_value());
}

}  // namespace
}  // namespace hv
