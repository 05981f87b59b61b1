#include "audio/sbc/sbc_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace hv {
namespace {

// The A2DP standard's analysis window coefficients (its prototype
// filter with the sign of every other group of 2 x subbands coefficients
// turned), for 4 and 8 subbands.
constexpr double kWindow4[40] = {
    0.00000000E+00,  5.36548976E-04,  1.49188357E-03,  2.73370904E-03,  3.83720193E-03,  3.89205149E-03,
    1.86581691E-03,  -3.06012286E-03, 1.09137620E-02,  2.04385087E-02,  2.88757392E-02,  3.21939290E-02,
    2.58767811E-02,  6.13245186E-03,  -2.88217274E-02, -7.76463494E-02, 1.35593274E-01,  1.94987841E-01,
    2.46636662E-01,  2.81828203E-01,  2.94315332E-01,  2.81828203E-01,  2.46636662E-01,  1.94987841E-01,
    -1.35593274E-01, -7.76463494E-02, -2.88217274E-02, 6.13245186E-03,  2.58767811E-02,  3.21939290E-02,
    2.88757392E-02,  2.04385087E-02,  -1.09137620E-02, -3.06012286E-03, 1.86581691E-03,  3.89205149E-03,
    3.83720193E-03,  2.73370904E-03,  1.49188357E-03,  5.36548976E-04,
};

constexpr double kWindow8[80] = {
    0.00000000E+00,  1.56575398E-04,  3.43256425E-04,  5.54620202E-04,  8.23919506E-04,  1.13992507E-03,
    1.47640169E-03,  1.78371725E-03,  2.01182542E-03,  2.10371989E-03,  1.99454554E-03,  1.61656283E-03,
    9.02154502E-04,  -1.78805361E-04, -1.64973098E-03, -3.49717454E-03, 5.65949473E-03,  8.02941163E-03,
    1.04584443E-02,  1.27472335E-02,  1.46525263E-02,  1.59045603E-02,  1.62208471E-02,  1.53184106E-02,
    1.29371806E-02,  8.85757540E-03,  2.92408442E-03,  -4.91578024E-03, -1.46404076E-02, -2.61098752E-02,
    -3.90751381E-02, -5.31873032E-02, 6.79989431E-02,  8.29847578E-02,  9.75753918E-02,  1.11196689E-01,
    1.23264548E-01,  1.33264415E-01,  1.40753505E-01,  1.45389847E-01,  1.46955068E-01,  1.45389847E-01,
    1.40753505E-01,  1.33264415E-01,  1.23264548E-01,  1.11196689E-01,  9.75753918E-02,  8.29847578E-02,
    -6.79989431E-02, -5.31873032E-02, -3.90751381E-02, -2.61098752E-02, -1.46404076E-02, -4.91578024E-03,
    2.92408442E-03,  8.85757540E-03,  1.29371806E-02,  1.53184106E-02,  1.62208471E-02,  1.59045603E-02,
    1.46525263E-02,  1.27472335E-02,  1.04584443E-02,  8.02941163E-03,  -5.65949473E-03, -3.49717454E-03,
    -1.64973098E-03, -1.78805361E-04, 9.02154502E-04,  1.61656283E-03,  1.99454554E-03,  2.10371989E-03,
    2.01182542E-03,  1.78371725E-03,  1.47640169E-03,  1.13992507E-03,  8.23919506E-04,  5.54620202E-04,
    3.43256425E-04,  1.56575398E-04,
};

// The window coefficients are held scaled by 2^16 (the largest, 0.294, still
// fits 16 bits, and the five products of one sum stay below 2^30). Scaled by
// 2^15, the rounding of the smallest coefficients lets more of a loud tone
// leak into quiet subbands, which then take bits from the loud ones under
// loudness allocation.
constexpr int kTapBits = 16;
constexpr std::int32_t ScaledTap(double x) {
  constexpr double kScale = 1 << kTapBits;
  return x >= 0 ? static_cast<std::int32_t>(x * kScale + 0.5) : -static_cast<std::int32_t>(-x * kScale + 0.5);
}

// The scaled window, as five rows of 2 x subbands coefficients: Y[k] sums
// taps[j][k] x X[k + 2 x subbands x j] over j.
template <int M>
constexpr std::array<std::array<std::int16_t, 2 * M>, 5> MakeTaps(const double (&window)[10 * M]) {
  std::array<std::array<std::int16_t, 2 * M>, 5> taps{};
  for (int j = 0; j < 5; ++j) {
    for (int k = 0; k < 2 * M; ++k) taps[j][k] = static_cast<std::int16_t>(ScaledTap(window[k + 2 * M * j]));
  }
  return taps;
}

constexpr auto kTaps4 = MakeTaps<4>(kWindow4);
constexpr auto kTaps8 = MakeTaps<8>(kWindow8);

// Cosine constants of the transform, scaled by 2^13.
constexpr std::int64_t kCos4 = 5793;    // cos(pi/4)
constexpr std::int64_t kCos8 = 7568;    // cos(pi/8)
constexpr std::int64_t kSin8 = 3135;    // sin(pi/8)
constexpr std::int64_t kCos16 = 8035;   // cos(pi/16)
constexpr std::int64_t kSin16 = 1598;   // sin(pi/16)
constexpr std::int64_t kCos316 = 6811;  // cos(3pi/16)
constexpr std::int64_t kSin316 = 4551;  // sin(3pi/16)

// Loudness offsets by frequency index and subband.
constexpr int kOffset4[4][4] = {{-1, 0, 0, 0}, {-2, 0, 0, 1}, {-2, 0, 0, 1}, {-2, 0, 0, 1}};
constexpr int kOffset8[4][8] = {
    {-2, 0, 0, 0, 0, 0, 0, 1}, {-3, 0, 0, 0, 0, 0, 1, 2}, {-4, 0, 0, 0, 0, 0, 1, 2}, {-4, 0, 0, 0, 0, 0, 1, 2}};

// The windowed sums keep kYFraction fractional bits into the transform:
// rounded to whole samples there, their rounding noise alone gives quiet
// subbands a scale factor of 1, and loudness allocation then spends bits on
// them (about 6 dB of signal-to-noise ratio lost against libsbc).
constexpr int kYFraction = 4;

// Subband samples keep kSampleFraction fractional bits of a 16-bit sample:
// whole samples give quiet subbands scale factors and quantiser steps up to
// a sample coarser than the A2DP definition's, and at a low bitpool their
// rounding costs about 1.4 dB of signal-to-noise ratio against libsbc.
constexpr int kSampleFraction = 4;
constexpr std::int64_t kSampleLimit = std::int64_t{32768} << kSampleFraction;

std::int32_t RoundTransform(std::int64_t v) {
  constexpr int kShift = 13 + kYFraction - kSampleFraction;
  const std::int64_t r = (v + (std::int64_t{1} << (kShift - 1))) >> kShift;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, -kSampleLimit, kSampleLimit - 1));
}

// The windowed partial sums Y[k] of one channel, with kYFraction fractional
// bits, from its last 10 blocks `x` (newest sample first).
template <int M>
void Window(const std::int16_t* x, const std::array<std::array<std::int16_t, 2 * M>, 5>& taps, std::int32_t (&y)[2 * M]) {
  constexpr int kStep = 2 * M;
  for (int k = 0; k < kStep; ++k) {
    const std::int32_t acc = taps[0][k] * x[k] + taps[1][k] * x[kStep + k] + taps[2][k] * x[2 * kStep + k] +
                             taps[3][k] * x[3 * kStep + k] + taps[4][k] * x[4 * kStep + k];
    y[k] = (acc + (1 << (kTapBits - kYFraction - 1))) >> (kTapBits - kYFraction);
  }
}

// Four-point cosine sum E[i] = sum over n of a[n] cos((2i+1) n pi / 8), kept
// scaled by 2^13.
void Cosine4(std::int64_t a0, std::int64_t a1, std::int64_t a2, std::int64_t a3, std::int64_t (&e)[4]) {
  const std::int64_t p = a0 * 8192 + a2 * kCos4;
  const std::int64_t q = a0 * 8192 - a2 * kCos4;
  const std::int64_t r = a1 * kCos8 + a3 * kSin8;
  const std::int64_t t = a1 * kSin8 - a3 * kCos8;
  e[0] = p + r;
  e[3] = p - r;
  e[1] = q + t;
  e[2] = q - t;
}

// Cosine modulation of 4 subbands: S[i] = sum over k of
// cos((i + 0.5)(k - 2) pi / 4) Y[k], folded onto a four-point cosine sum.
void Modulate4(const std::int32_t (&y)[8], std::int32_t* s) {
  std::int64_t e[4];
  Cosine4(y[2], y[3] + y[1], y[4] + y[0], y[5] - y[7], e);
  for (int i = 0; i < 4; ++i) s[i] = RoundTransform(e[i]);
}

// Cosine modulation of 8 subbands: S[i] = sum over k of
// cos((i + 0.5)(k - 4) pi / 8) Y[k], folded onto an eight-point cosine sum
// split into its even and odd halves.
void Modulate8(const std::int32_t (&y)[16], std::int32_t* s) {
  const std::int64_t u0 = y[4], u1 = y[5] + y[3], u2 = y[6] + y[2], u3 = y[7] + y[1];
  const std::int64_t u4 = y[8] + y[0], u5 = y[9] - y[15], u6 = y[10] - y[14], u7 = y[11] - y[13];
  std::int64_t e[4];
  Cosine4(u0, u2, u4, u6, e);
  std::int64_t o[4];
  o[0] = u1 * kCos16 + u3 * kCos316 + u5 * kSin316 + u7 * kSin16;
  o[1] = u1 * kCos316 - u3 * kSin16 - u5 * kCos16 - u7 * kSin316;
  o[2] = u1 * kSin316 - u3 * kCos16 + u5 * kSin16 + u7 * kCos316;
  o[3] = u1 * kSin16 - u3 * kSin316 + u5 * kCos316 - u7 * kCos16;
  for (int i = 0; i < 4; ++i) {
    s[i] = RoundTransform(e[i] + o[i]);
    s[7 - i] = RoundTransform(e[i] - o[i]);
  }
}

// Runs the analysis filter bank over `blocks` blocks of M samples per
// channel into subband samples[block][channel][subband] (kSampleFraction
// fractional bits).
template <int M>
void Analyse(SbcEncoder& encoder, const std::int16_t* left, std::ptrdiff_t leftPitch, const std::int16_t* right,
             std::ptrdiff_t rightPitch, int blocks, int channels, std::int32_t (&samples)[16][2][8]) {
  const std::int16_t* inputs[2] = {left, right};
  const std::ptrdiff_t pitches[2] = {leftPitch, rightPitch};
  for (int blk = 0; blk < blocks; ++blk) {
    encoder.newest = (encoder.newest + 9) % 10;
    const int w = encoder.newest;
    for (int ch = 0; ch < channels; ++ch) {
      // The block goes in newest sample first, at its slot and its mirror.
      std::int16_t* slot = encoder.history[ch][w];
      const std::ptrdiff_t pitch = pitches[ch];
      const std::int16_t* in = inputs[ch] + static_cast<std::ptrdiff_t>(blk) * M * pitch;
      for (int r = 0; r < M; ++r) slot[r] = in[(M - 1 - r) * pitch];
      std::memcpy(encoder.history[ch][w + 10], slot, M * sizeof(std::int16_t));
      std::int32_t y[2 * M];
      if constexpr (M == 8) {
        Window<8>(&encoder.history[ch][w][0], kTaps8, y);
        Modulate8(y, samples[blk][ch]);
      } else {
        // With 4 subbands the 10 blocks of 4 samples lie in the rows' first
        // halves; they are gathered into one piece first.
        std::int16_t x[40];
        for (int age = 0; age < 10; ++age) std::memcpy(x + 4 * age, encoder.history[ch][w + age], 8);
        Window<4>(x, kTaps4, y);
        Modulate4(y, samples[blk][ch]);
      }
    }
  }
}

// The scale factor of a subband from the OR of its samples' one's-complement
// magnitudes: the smallest k >= 0 with every sample in [-2^(k+1), 2^(k+1))
// whole samples.
int ScaleFactorOf(std::uint32_t orOfMagnitudes) {
  return std::max(0, static_cast<int>(std::bit_width(orOfMagnitudes)) - 1 - kSampleFraction);
}

std::uint32_t Magnitude(std::int32_t x) { return static_cast<std::uint32_t>(x >= 0 ? x : -x - 1); }

constexpr std::array<std::uint8_t, 256> MakeCrcTable() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    unsigned c = static_cast<unsigned>(i);
    for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x1D) & 0xFF : (c << 1) & 0xFF;
    t[i] = static_cast<std::uint8_t>(c);
  }
  return t;
}
constexpr auto kCrcTable = MakeCrcTable();

int ChannelsOf(const SbcFrame& f) { return f.mode == kSbcMono ? 1 : 2; }

SbcFrame Effective(const SbcFrame& f) { return f.msbc ? SbcMsbcFrame() : f; }

// The checks of SbcCheckFrame on parameters without the mSBC flag, except
// that 15 blocks pass when `msbcBlocks` is set.
bool Valid(const SbcFrame& f, bool msbcBlocks) {
  const bool blocksOk = msbcBlocks ? f.blocks >= 4 && f.blocks <= 16
                                   : f.blocks >= 4 && f.blocks <= 16 && f.blocks % 4 == 0;
  if (!blocksOk || (f.subbands != 4 && f.subbands != 8)) return false;
  if (f.frequency > 3 || f.mode > 3 || f.allocation > 1) return false;
  // A negative bitpool has no header value and would give a frame smaller
  // than its own scale factors.
  if (f.bitpool < 0) return false;
  const int channels = ChannelsOf(f);
  const bool stereo = f.mode == kSbcStereo || f.mode == kSbcJointStereo;
  const int byMode = (stereo ? 32 : 16) * f.subbands;
  const int maxBits = 16 * f.subbands * f.blocks * channels - 32 - 4 * f.subbands * channels -
                      (f.mode == kSbcJointStereo ? f.subbands : 0);
  const int bySize = maxBits / (f.blocks * (f.mode == kSbcDualChannel ? 2 : 1));
  return f.bitpool <= std::min(byMode, bySize);
}

std::size_t SizeOf(const SbcFrame& f) {
  const int channels = ChannelsOf(f);
  const int bits = 4 * f.subbands * channels + (f.mode == kSbcJointStereo ? f.subbands : 0) +
                   f.bitpool * f.blocks * (f.mode == kSbcDualChannel ? 2 : 1);
  return 4 + static_cast<std::size_t>((bits + 7) / 8);
}

}  // namespace

SbcFrame SbcMsbcFrame() {
  return {.msbc = true, .frequency = 0, .mode = kSbcMono, .allocation = 0, .blocks = 15, .subbands = 8, .bitpool = 26};
}

void SbcReset(SbcEncoder& encoder) {
  std::memset(encoder.history, 0, sizeof(encoder.history));
  encoder.newest = 0;
}

bool SbcCheckFrame(const SbcFrame& frame) { return frame.msbc || Valid(frame, false); }

std::size_t SbcFrameSize(const SbcFrame& frame) {
  if (!SbcCheckFrame(frame)) return 0;
  return SizeOf(Effective(frame));
}

void SbcBits::Flush() {
  if (count_ > 0) Emit(static_cast<std::uint8_t>(acc_ << (8 - count_)));
  count_ = 0;
  acc_ = 0;
}

std::uint8_t SbcCrc8(const std::uint8_t* data, std::size_t bitCount) {
  std::uint8_t crc = 0x0F;
  const std::size_t whole = bitCount / 8;
  for (std::size_t i = 0; i < whole; ++i) crc = kCrcTable[crc ^ data[i]];
  const std::size_t rest = bitCount % 8;
  if (rest) {
    std::uint8_t byte = data[whole];
    for (std::size_t b = 0; b < rest; ++b) {
      const bool bit = ((crc ^ byte) & 0x80) != 0;
      crc = static_cast<std::uint8_t>(bit ? (crc << 1) ^ 0x1D : crc << 1);
      byte = static_cast<std::uint8_t>(byte << 1);
    }
  }
  return crc;
}

void SbcBitAllocation(const SbcFrame& frameIn, const int scaleFactors[2][8], int bits[2][8]) {
  const SbcFrame f = Effective(frameIn);
  const int channels = ChannelsOf(f);
  const int subbands = f.subbands;
  int need[2][8] = {};
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < subbands; ++sb) {
      const int sf = scaleFactors[ch][sb];
      if (f.allocation == 1) {
        need[ch][sb] = sf;
      } else if (sf == 0) {
        need[ch][sb] = -5;
      } else {
        const int offset = subbands == 4 ? kOffset4[f.frequency][sb] : kOffset8[f.frequency][sb];
        const int loudness = sf - offset;
        need[ch][sb] = loudness > 0 ? loudness / 2 : loudness;
      }
    }
  }
  for (int ch = 0; ch < 2; ++ch) std::fill(bits[ch], bits[ch] + 8, 0);

  // One allocation over the channels in `chans` (one channel, or both
  // together for stereo and joint stereo), subband by subband with the
  // channels alternating.
  auto allocate = [&](int firstChannel, int channelCount) {
    int maxNeed = -1000;
    for (int c = firstChannel; c < firstChannel + channelCount; ++c) {
      for (int sb = 0; sb < subbands; ++sb) maxNeed = std::max(maxNeed, need[c][sb]);
    }
    int bitcount = 0;
    int slicecount = 0;
    int bitslice = maxNeed + 1;
    do {
      --bitslice;
      bitcount += slicecount;
      slicecount = 0;
      for (int c = firstChannel; c < firstChannel + channelCount; ++c) {
        for (int sb = 0; sb < subbands; ++sb) {
          if (need[c][sb] > bitslice + 1 && need[c][sb] < bitslice + 16) {
            ++slicecount;
          } else if (need[c][sb] == bitslice + 1) {
            slicecount += 2;
          }
        }
      }
    } while (bitcount + slicecount < f.bitpool);
    if (bitcount + slicecount == f.bitpool) {
      bitcount += slicecount;
      --bitslice;
    }
    for (int c = firstChannel; c < firstChannel + channelCount; ++c) {
      for (int sb = 0; sb < subbands; ++sb) {
        bits[c][sb] = need[c][sb] < bitslice + 2 ? 0 : std::min(need[c][sb] - bitslice, 16);
      }
    }
    int c = firstChannel;
    int sb = 0;
    auto next = [&] {
      if (c == firstChannel + channelCount - 1) {
        c = firstChannel;
        ++sb;
      } else {
        ++c;
      }
    };
    while (bitcount < f.bitpool && sb < subbands) {
      if (bits[c][sb] >= 2 && bits[c][sb] < 16) {
        ++bits[c][sb];
        ++bitcount;
      } else if (need[c][sb] == bitslice + 1 && f.bitpool > bitcount + 1) {
        bits[c][sb] = 2;
        bitcount += 2;
      }
      next();
    }
    c = firstChannel;
    sb = 0;
    while (bitcount < f.bitpool && sb < subbands) {
      if (bits[c][sb] < 16) {
        ++bits[c][sb];
        ++bitcount;
      }
      next();
    }
  };

  if (f.mode == kSbcStereo || f.mode == kSbcJointStereo) {
    allocate(0, 2);
  } else {
    for (int ch = 0; ch < channels; ++ch) allocate(ch, 1);
  }
}

int SbcEncode(SbcEncoder& encoder, const std::int16_t* left, std::ptrdiff_t leftPitch, const std::int16_t* right,
              std::ptrdiff_t rightPitch, const SbcFrame& frameIn, std::uint8_t* output, std::size_t outputSize) {
  if (!SbcCheckFrame(frameIn)) return -1;
  const SbcFrame f = Effective(frameIn);
  const std::size_t size = SizeOf(f);
  const int channels = ChannelsOf(f);
  if (!output || outputSize < size || !left || (channels == 2 && !right)) return -1;
  const int blocks = f.blocks;
  const int subbands = f.subbands;

  // Analysis.
  std::int32_t samples[16][2][8] = {};
  if (subbands == 8) {
    Analyse<8>(encoder, left, leftPitch, right, rightPitch, blocks, channels, samples);
  } else {
    Analyse<4>(encoder, left, leftPitch, right, rightPitch, blocks, channels, samples);
  }

  // Scale factors.
  std::uint32_t magnitudes[2][8] = {};
  for (int blk = 0; blk < blocks; ++blk) {
    for (int ch = 0; ch < 2; ++ch) {
      for (int sb = 0; sb < 8; ++sb) magnitudes[ch][sb] |= Magnitude(samples[blk][ch][sb]);
    }
  }
  int sf[2][8] = {};
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < subbands; ++sb) sf[ch][sb] = ScaleFactorOf(magnitudes[ch][sb]);
  }

  // Joint stereo: join a subband when the half sum and half difference, the
  // samples a joined subband codes, need smaller scale factors; the last
  // subband is never joined. The scale factors are those of the halved
  // samples, so the coded range is not a bit wider than the samples.
  bool joined[8] = {};
  if (f.mode == kSbcJointStereo) {
    for (int sb = 0; sb < subbands - 1; ++sb) {
      std::uint32_t sum = 0;
      std::uint32_t diff = 0;
      for (int blk = 0; blk < blocks; ++blk) {
        const std::int32_t l = samples[blk][0][sb];
        const std::int32_t r = samples[blk][1][sb];
        sum |= Magnitude((l + r) >> 1);
        diff |= Magnitude((l - r) >> 1);
      }
      const int sfSum = ScaleFactorOf(sum);
      const int sfDiff = ScaleFactorOf(diff);
      if (sfSum + sfDiff < sf[0][sb] + sf[1][sb]) {
        joined[sb] = true;
        sf[0][sb] = sfSum;
        sf[1][sb] = sfDiff;
        for (int blk = 0; blk < blocks; ++blk) {
          const std::int32_t l = samples[blk][0][sb];
          const std::int32_t r = samples[blk][1][sb];
          samples[blk][0][sb] = (l + r) >> 1;
          samples[blk][1][sb] = (l - r) >> 1;
        }
      }
    }
  }

  int bits[2][8];
  SbcBitAllocation(f, sf, bits);

  std::memset(output, 0, size);
  SbcBits writer(output + 4, output + size);
  if (f.mode == kSbcJointStereo) {
    for (int sb = 0; sb < subbands; ++sb) writer.Put(joined[sb] ? 1 : 0, 1);
  }
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < subbands; ++sb) writer.Put(static_cast<std::uint32_t>(sf[ch][sb]), 4);
  }
  // The subbands that carry bits, in writing order, with their levels.
  struct Coded {
    int ch, sb, bits, shift;
    std::int64_t levels;
  };
  Coded coded[16];
  int codedCount = 0;
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < subbands; ++sb) {
      if (bits[ch][sb] > 0) {
        coded[codedCount++] = {ch, sb, bits[ch][sb], sf[ch][sb] + 1 + kSampleFraction,
                               (std::int64_t{1} << bits[ch][sb]) - 1};
      }
    }
  }
  for (int blk = 0; blk < blocks; ++blk) {
    for (int i = 0; i < codedCount; ++i) {
      const Coded& c = coded[i];
      const std::int64_t v = (((samples[blk][c.ch][c.sb] * c.levels) >> c.shift) + c.levels) >> 1;
      writer.Put(static_cast<std::uint32_t>(v), c.bits);
    }
  }
  writer.Flush();

  if (f.msbc) {
    output[0] = 0xAD;
    output[1] = 0;
    output[2] = 0;
  } else {
    output[0] = 0x9C;
    output[1] = static_cast<std::uint8_t>((f.frequency << 6) | ((blocks / 4 - 1) << 4) | (f.mode << 2) |
                                          (f.allocation << 1) | (subbands / 4 - 1));
    output[2] = static_cast<std::uint8_t>(f.bitpool);
  }
  // The CRC runs over header bytes 1 and 2, then the join flags and scale
  // factors from byte 4 on.
  const std::size_t crcBits =
      static_cast<std::size_t>(4 * subbands * channels + (f.mode == kSbcJointStereo ? subbands : 0));
  std::uint8_t crcInput[2 + 9];
  crcInput[0] = output[1];
  crcInput[1] = output[2];
  std::memcpy(crcInput + 2, output + 4, (crcBits + 7) / 8);
  output[3] = SbcCrc8(crcInput, 16 + crcBits);
  return 0;
}

}  // namespace hv
