// The bus effects on 256-frame blocks, as the bus pass runs them. The
// "share" counter is the cost of a block as a share of the 5.33 ms it
// lasts: the room reverb (8 units, early reflections, three EQ sections)
// must stay below 0.015, the matrix reverb (16 lines) below 0.005, the
// stereo delay with its filter below 0.0015 and the limiter on ten channels
// below 0.003. Each runs on noise and on the silent input of its tail, both
// with denormals flushed to zero as the render call does; the tail must cost
// within 10 % of the sound. The counter is seconds of work per second of
// sound, so Google Benchmark prints it as a time: "3.2ms" reads 0.0032.
#include <benchmark/benchmark.h>
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/effects/effect.h"
#include "audio/effects/param_block.h"

namespace {

using hv::audio::EffectPlugin;
using hv::test::ParamBlock;

constexpr std::uint32_t kFrames = 256;
constexpr std::uint32_t kTailBlocks = 30 * 48000 / kFrames;  // 30 s of silence

ParamBlock Room() {
  ParamBlock b;
  b.F32(0, 2.0f).F32(4, 0.5f).F32(8, 80.0f).F32(12, 90.0f);
  b.F32(16, -3.0f).F32(20, 200.0f).F32(24, 0.7f).F32(28, 2.0f).F32(32, 3000.0f).F32(36, 1.0f);
  b.F32(40, -2.0f).F32(44, 8000.0f).F32(48, 0.7f);
  b.F32(56, -3.0f).F32(60, -6.0f).F32(72, -3.0f);
  b.U8(80, 1).U32(81, 10).F32(85, 20.0f).F32(93, 10.0f).F32(97, 50.0f).F32(101, 50.0f);
  b.U32(105, 8).U8(109, 1).U32(110, 3).U32(114, 0).U32(118, 2).U32(122, 1).U32(126, 1).U32(130, 2);
  b.F32(142, 20.0f).F32(146, 60.0f).F32(150, 20.0f).F32(154, 0.3f).F32(158, 0.6f);
  b.F32(162, 70.0f).F32(166, 8.0f).F32(170, 20.0f).F32(174, 10.0f).F32(178, 10.0f).F32(182, 30.0f);
  return b;
}

ParamBlock Matrix() { return ParamBlock().F32(0, 2.0f).F32(4, 1.5f).U32(8, 16).F32(16, -6.0f).F32(20, 0.02f); }

ParamBlock Delay() {
  ParamBlock b;
  b.F32(4, 0.3333f).F32(8, -6.0f).F32(12, -12.0f).F32(20, 0.25f).F32(24, -9.0f).F32(28, -12.0f);
  b.U32(32, 4).F32(40, 2000.0f).F32(44, 0.7f).U8(60, 1).U8(61, 1);
  return b;
}

ParamBlock Limiter() { return ParamBlock().F32(0, -6.0f).F32(4, 10.0f).F32(8, 0.005f).F32(12, 0.1f).F32(16, -1.0f); }

// Flushes denormals to zero for the benchmark's life, as a render call does.
class FlushDenormals {
 public:
  FlushDenormals() : saved_(_mm_getcsr()) {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
  }
  ~FlushDenormals() { _mm_setcsr(saved_); }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned saved_;
};

std::vector<float> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> v(n);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-32f;
  }
  return v;
}

struct Buffers {
  std::vector<std::vector<float>> channel = std::vector<std::vector<float>>(10, std::vector<float>(kFrames));
  float* extra[8];
  Buffers() {
    for (int c = 0; c < 8; ++c) extra[c] = channel[2 + c].data();
  }
};

void RunBlock(hv::audio::Effect& effect, Buffers& b, bool tenChannels) {
  if (tenChannels) {
    effect.ProcessMultichannel(b.channel[0].data(), b.channel[1].data(), b.extra, kFrames);
  } else {
    effect.Process(b.channel[0].data(), b.channel[1].data(), kFrames);
  }
}

bool Finite(const Buffers& b, bool tenChannels) {
  const int count = tenChannels ? 10 : 2;
  for (int c = 0; c < count; ++c) {
    if (!std::isfinite(b.channel[c][0]) || !std::isfinite(b.channel[c][kFrames - 1])) return false;
  }
  return true;
}

// `tail`: one second of noise, then silent blocks, starting again after
// 30 s of silence; otherwise noise all along.
void BM_Effect(benchmark::State& state, EffectPlugin plugin, ParamBlock block, bool tenChannels, bool tail) {
  FlushDenormals flush;
  auto effect = hv::audio::CreateEffect(plugin, block.Bytes());
  if (!effect) {
    state.SkipWithError("no effect");
    return;
  }
  const std::vector<float> noise = Noise(48000 * 10 + kFrames, 7);
  Buffers b;
  std::size_t at = 0;
  auto fill = [&](bool sound) {
    for (int c = 0; c < (tenChannels ? 10 : 2); ++c) {
      float* out = b.channel[c].data();
      if (sound) {
        const float* in = noise.data() + (at + 977u * static_cast<unsigned>(c)) % (48000 * 9);
        for (std::uint32_t i = 0; i < kFrames; ++i) out[i] = in[i];
      } else {
        for (std::uint32_t i = 0; i < kFrames; ++i) out[i] = 0.0f;
      }
    }
    at = (at + kFrames) % (48000 * 9);
  };
  auto prime = [&] {
    effect->Reset();
    for (int i = 0; i < 48000 / static_cast<int>(kFrames); ++i) {
      fill(true);
      RunBlock(*effect, b, tenChannels);
    }
  };
  if (tail) prime();
  std::uint32_t silent = 0;
  for (auto _ : state) {
    fill(!tail);
    RunBlock(*effect, b, tenChannels);
    if (!Finite(b, tenChannels)) {
      state.SkipWithError("output is not finite");
      break;
    }
    benchmark::DoNotOptimize(b.channel[0].data());
    if (tail && ++silent == kTailBlocks) {
      state.PauseTiming();
      prime();
      silent = 0;
      state.ResumeTiming();
    }
  }
  state.counters["share"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / 48000.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Effect, RoomVerbSound, EffectPlugin::RoomVerb, Room(), false, false);
BENCHMARK_CAPTURE(BM_Effect, RoomVerbTail, EffectPlugin::RoomVerb, Room(), false, true);
BENCHMARK_CAPTURE(BM_Effect, MatrixReverbSound, EffectPlugin::MatrixReverb, Matrix(), false, false);
BENCHMARK_CAPTURE(BM_Effect, MatrixReverbTail, EffectPlugin::MatrixReverb, Matrix(), false, true);
BENCHMARK_CAPTURE(BM_Effect, StereoDelaySound, EffectPlugin::StereoDelay, Delay(), false, false);
BENCHMARK_CAPTURE(BM_Effect, StereoDelayTail, EffectPlugin::StereoDelay, Delay(), false, true);
BENCHMARK_CAPTURE(BM_Effect, LimiterSound, EffectPlugin::PeakLimiter, Limiter(), true, false);
BENCHMARK_CAPTURE(BM_Effect, LimiterTail, EffectPlugin::PeakLimiter, Limiter(), true, true);

}  // namespace
