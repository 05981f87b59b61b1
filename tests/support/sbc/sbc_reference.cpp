/*
 * Produces test tones, runs them through the project's SBC encoder and through libsbc, decodes
 * frames with libsbc, and measures how close the result is to the input. PCM is interleaved 16-bit
 * throughout, so a frame here is either one sample per channel or one coded SBC frame, depending
 * on the function. Encoding drops an incomplete last frame, while decoding demands that the input
 * splits exactly into frames. The two measures serve different cases: one compares with the
 * original samples, the other needs only the tone's frequency.
 */
#include "support/sbc/sbc_reference.h"

#include <sbc/sbc.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace hv::test {
namespace {

// mSBC counts as mono whatever `mode` holds.
int Channels(const SbcFrame& frame) { return frame.msbc || frame.mode == kSbcMono ? 1 : 2; }

}  // namespace

int SbcRate(const SbcFrame& frame) {
  static constexpr int kRates[4] = {16000, 32000, 44100, 48000};
  // The mask keeps the index within the table.
  return frame.msbc ? 16000 : kRates[frame.frequency & 3];
}

std::vector<std::int16_t> TonePcm(int rate, int channels, std::size_t frames, const double* hz, const double* hz2,
                                  double amplitude) {
  std::vector<std::int16_t> pcm(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      double v = std::sin(2 * std::numbers::pi * hz[c] * t);
      // Halving the sum keeps two tones within `amplitude`, which must itself fit in 16 bits. A
      // null `hz2` or a zero entry leaves the single tone at full level.
      if (hz2 && hz2[c] != 0) v = 0.5 * (v + std::sin(2 * std::numbers::pi * hz2[c] * t));
      pcm[i * channels + c] = static_cast<std::int16_t>(std::lround(v * amplitude));
    }
  }
  return pcm;
}

std::vector<std::uint8_t> EncodeOurs(const SbcFrame& frame, std::span<const std::int16_t> pcm) {
  // For mSBC the block and subband counts come from the fixed mSBC settings, not from the caller's
  // fields.
  const SbcFrame f = frame.msbc ? SbcMsbcFrame() : frame;
  const int channels = Channels(f);
  // Counts values over all channels: 16 blocks of 8 subbands in stereo are 256.
  const std::size_t perFrame = static_cast<std::size_t>(f.blocks * f.subbands) * channels;
  const std::size_t size = SbcFrameSize(frame);
  std::vector<std::uint8_t> out;
  SbcEncoder encoder;
  // Reset once, before the first frame; the same encoder then serves the whole stream.
  SbcReset(encoder);
  for (std::size_t at = 0; at + perFrame <= pcm.size(); at += perFrame) {
    const std::size_t pos = out.size();
    out.resize(pos + size);
    const std::int16_t* left = pcm.data() + at;
    // The right channel starts one value after the left, and both advance by `channels`; mono
    // passes null for it.
    if (SbcEncode(encoder, left, channels, channels == 2 ? left + 1 : nullptr, channels, frame, out.data() + pos,
                  size) != 0) {
      // Frames already encoded are discarded too, so a caller never gets a partial stream.
      return {};
    }
  }
  return out;
}

std::vector<std::uint8_t> EncodeLibsbc(const SbcFrame& frame, std::span<const std::int16_t> pcm) {
  sbc_t sbc;
  if (frame.msbc) {
    if (sbc_init_msbc(&sbc, 0) != 0) return {};
  } else {
    if (sbc_init(&sbc, 0) != 0) return {};
    sbc.frequency = frame.frequency;
    // libsbc codes 4, 8, 12 and 16 blocks as 0 to 3, so 16 becomes 3.
    sbc.blocks = static_cast<std::uint8_t>(frame.blocks / 4 - 1);
    sbc.subbands = frame.subbands == 8 ? SBC_SB_8 : SBC_SB_4;
    sbc.mode = frame.mode;
    sbc.allocation = frame.allocation;
    sbc.bitpool = static_cast<std::uint8_t>(frame.bitpool);
  }
  sbc.endian = SBC_LE;
  // Both sizes depend on the settings, so they are asked for only after those are set. `codesize`
  // is in bytes of PCM, hence the doubled `total`.
  const std::size_t codesize = sbc_get_codesize(&sbc);
  const std::size_t length = sbc_get_frame_length(&sbc);
  std::vector<std::uint8_t> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
  const std::size_t total = pcm.size() * 2;
  for (std::size_t at = 0; at + codesize <= total; at += codesize) {
    const std::size_t pos = out.size();
    out.resize(pos + length);
    ssize_t written = 0;
    const ssize_t used = sbc_encode(&sbc, bytes + at, codesize, out.data() + pos, length, &written);
    // A frame only partly consumed, or of another length than announced, counts as failure just
    // like an error code.
    if (used != static_cast<ssize_t>(codesize) || written != static_cast<ssize_t>(length)) {
      sbc_finish(&sbc);
      return {};
    }
  }
  sbc_finish(&sbc);
  return out;
}

std::optional<std::vector<std::int16_t>> DecodeLibsbc(std::span<const std::uint8_t> frames, bool msbc,
                                                      std::size_t frameSize) {
  sbc_t sbc;
  if ((msbc ? sbc_init_msbc(&sbc, 0) : sbc_init(&sbc, 0)) != 0) return std::nullopt;
  sbc.endian = SBC_LE;
  std::vector<std::int16_t> pcm;
  // Room for the largest frame: 16 blocks, 8 subbands, 2 channels, 2 bytes per sample, 512 bytes
  // in all.
  std::vector<std::uint8_t> out(16 * 8 * 2 * 2);
  std::size_t pos = 0;
  while (pos < frames.size()) {
    std::size_t written = 0;
    const ssize_t used = sbc_decode(&sbc, frames.data() + pos, frames.size() - pos, out.data(), out.size(), &written);
    // Negative error codes fail this test as well, as does a last frame cut short. Empty input
    // skips the loop and gives an empty vector, not nullopt.
    if (used != static_cast<ssize_t>(frameSize)) {
      sbc_finish(&sbc);
      return std::nullopt;
    }
    const auto* s = reinterpret_cast<const std::int16_t*>(out.data());
    // `written` is in bytes: 256 bytes give 128 samples.
    pcm.insert(pcm.end(), s, s + written / 2);
    pos += frameSize;
  }
  sbc_finish(&sbc);
  return pcm;
}

double BestSnrDb(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded, int channels,
                 int maxDelay, std::size_t skip) {
  double best = -std::numeric_limits<double>::infinity();
  const std::size_t frames = std::min(original.size(), decoded.size()) / channels;
  for (int d = 0; d <= maxDelay; ++d) {
    // Larger delays leave even fewer frames to compare, so the search can stop. If not even delay
    // 0 leaves one, the result is minus infinity.
    if (frames <= skip + static_cast<std::size_t>(d)) break;
    double signal = 0;
    double noise = 0;
    for (std::size_t i = skip; i + d < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        const double o = original[i * channels + c];
        // A delay of d pairs original frame i with decoded frame i + d, since a codec's output
        // lags its input.
        const double e = o - decoded[(i + d) * channels + c];
        signal += o * o;
        noise += e * e;
      }
    }
    // An exact match would divide by zero, so it is given 200 dB. Otherwise a signal with 100
    // times the noise's energy gives 20 dB.
    const double snr = noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
    best = std::max(best, snr);
  }
  return best;
}

double SineFitSnrDb(std::span<const std::int16_t> pcm, int channels, int channel, double hz, int rate,
                    std::size_t skip) {
  const std::size_t frames = pcm.size() / channels;
  if (frames <= 2 * skip) return -std::numeric_limits<double>::infinity();
  double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
  for (std::size_t i = skip; i + skip < frames; ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    const double s = std::sin(w), c = std::cos(w), x = pcm[i * channels + channel];
    ss += s * s;
    cc += c * c;
    sc += s * c;
    xs += x * s;
    xc += x * c;
  }
  // Solves the two least-squares equations a*ss + b*sc = xs and a*sc + b*cc = xc. The determinant
  // must not be zero, which rules out `hz` 0, where every sine term vanishes.
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det;
  const double b = (xc * ss - xs * sc) / det;
  double signal = 0, noise = 0;
  for (std::size_t i = skip; i + skip < frames; ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    // The sum of sine and cosine covers any phase: a = 3 and b = 4 is one sine of amplitude 5.
    // Everything else in the channel, including harmonics and a constant offset, counts as noise.
    const double fit = a * std::sin(w) + b * std::cos(w);
    const double e = pcm[i * channels + channel] - fit;
    signal += fit * fit;
    noise += e * e;
  }
  return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

}  // namespace hv::test
