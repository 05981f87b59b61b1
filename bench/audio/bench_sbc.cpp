// The SBC encoder beside libsbc's sbc_encode, in one run: one frame of the
// controller speaker's configuration (32 kHz, dual channel, loudness,
// 16 blocks, 8 subbands, bitpool 25: 128 stereo samples into 112 bytes) from
// the same interleaved PCM, frame after frame of a two-tone signal. Ours must
// stay within 3x libsbc's time per frame.
#include <benchmark/benchmark.h>
#include <sbc/sbc.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/sbc/sbc_encoder.h"

namespace {

constexpr int kFrameSamples = 128;  // per channel
constexpr int kFrames = 250;        // one second at 32 kHz
// 4 header bytes, 8 bytes of scale factors (2 channels x 8 subbands x 4 bits) and 100 bytes of
// samples (16 blocks x 2 channels x 25 bits).
constexpr std::size_t kFrameBytes = 112;

// One second of interleaved stereo, built once and read by both encoders. The two tones peak at
// 9000 + 4000 = 13000 at most, so the casts to int16 stay in range.
const std::vector<std::int16_t>& Pcm() {
  static const std::vector<std::int16_t> pcm = [] {
    std::vector<std::int16_t> p(static_cast<std::size_t>(kFrames) * kFrameSamples * 2);
    for (std::size_t i = 0; i < p.size() / 2; ++i) {
      const double t = static_cast<double>(i) / 32000;
      p[2 * i] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 523.25 * t) +
                                           4000 * std::sin(2 * std::numbers::pi * 3100 * t));
      p[2 * i + 1] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 1318.5 * t) +
                                               4000 * std::sin(2 * std::numbers::pi * 2200 * t));
    }
    return p;
  }();
  return pcm;
}

void BM_SbcEncode(benchmark::State& state) {
  const auto& pcm = Pcm();
  hv::SbcFrame frame;
  frame.frequency = 1;
  frame.mode = hv::kSbcDualChannel;
  frame.allocation = 0;
  frame.blocks = 16;
  frame.subbands = 8;
  frame.bitpool = 25;
  hv::SbcEncoder encoder;
  // Reset once per run and not per frame, because an SBC encoder carries its filter history from
  // one frame into the next.
  hv::SbcReset(encoder);
  std::uint8_t out[kFrameBytes];
  int n = 0;
  for (auto _ : state) {
    // Frame n starts at value n * 256, so frame 3 starts at 768. The right channel begins one
    // value later, and both are read with a stride of 2.
    const std::int16_t* left = pcm.data() + static_cast<std::size_t>(n) * kFrameSamples * 2;
    if (hv::SbcEncode(encoder, left, 2, left + 1, 2, frame, out, sizeof(out)) != 0) {
      state.SkipWithError("SbcEncode failed");
      break;
    }
    benchmark::DoNotOptimize(out);
    // After frame 249 the signal starts again at frame 0, so any number of iterations stays inside
    // the buffer.
    n = (n + 1) % kFrames;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SbcEncode);

void BM_LibsbcEncode(benchmark::State& state) {
  const auto& pcm = Pcm();
  sbc_t sbc;
  if (sbc_init(&sbc, 0) != 0) {
    state.SkipWithError("sbc_init failed");
    return;
  }
  // The settings have to follow sbc_init, which fills the struct with its defaults.
  sbc.frequency = SBC_FREQ_32000;
  sbc.mode = SBC_MODE_DUAL_CHANNEL;
  sbc.allocation = SBC_AM_LOUDNESS;
  sbc.blocks = SBC_BLK_16;
  sbc.subbands = SBC_SB_8;
  sbc.bitpool = 25;
  sbc.endian = SBC_LE;
  std::uint8_t out[kFrameBytes];
  // 128 samples x 2 channels x 2 bytes = 512 bytes, the input of exactly one frame.
  constexpr std::size_t kInBytes = kFrameSamples * 2 * sizeof(std::int16_t);
  int n = 0;
  for (auto _ : state) {
    const std::int16_t* in = pcm.data() + static_cast<std::size_t>(n) * kFrameSamples * 2;
    ssize_t written = 0;
    // sbc_encode returns the bytes it consumed and reports the bytes produced through `written`;
    // only 512 in and 112 out means one whole frame was encoded.
    if (sbc_encode(&sbc, in, kInBytes, out, sizeof(out), &written) != static_cast<ssize_t>(kInBytes) ||
        written != static_cast<ssize_t>(kFrameBytes)) {
      state.SkipWithError("sbc_encode failed");
      break;
    }
    benchmark::DoNotOptimize(out);
    n = (n + 1) % kFrames;
  }
  state.SetItemsProcessed(state.iterations());
  // Also reached when the loop breaks on an error, so what sbc_init allocated is freed either way.
  sbc_finish(&sbc);
}
BENCHMARK(BM_LibsbcEncode);

}  // namespace
