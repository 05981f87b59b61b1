// The date music reader's Read of 512-frame blocks of stereo, beside a plain
// int16-to-float loop over the same frames, in one run: outside crossfades
// the reader should cost at most 1.3 times the loop, inside a crossfade at
// most 2.5 times. Read the pairs as ratios of their times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/date/nerith_music.h"

namespace {

using hv::game::NerithDatePcm;
using hv::game::NerithMusicLoop;
using hv::game::NerithMusicReader;

constexpr std::uint32_t kBlock = 512;
constexpr std::uint64_t kFrames = 96000;
// The crossfade covers frames 60000 .. 80000; 0 .. 50000 plays plainly.
constexpr NerithMusicLoop kLoop{40000, 80000, 20000};

std::shared_ptr<const NerithDatePcm> Pcm() {
  static const auto pcm = [] {
    auto p = std::make_shared<NerithDatePcm>();
    p->channels = 2;
    p->sampleRate = 48000;
    p->samples.resize(kFrames * 2);
    std::uint32_t r = 1;
    for (auto& s : p->samples) {
      r = r * 1664525u + 1013904223u;
      s = static_cast<std::int16_t>(r >> 16);
    }
    return p;
  }();
  return pcm;
}

// The reference: frames [from, from + 512) converted with the same scale.
void Plain(benchmark::State& state, std::uint64_t first) {
  const auto pcm = Pcm();
  std::vector<float> out(kBlock * 2);
  std::uint64_t at = first;
  for (auto _ : state) {
    const std::int16_t* s = pcm->samples.data() + at * 2;
    for (std::uint32_t i = 0; i < kBlock * 2; ++i) out[i] = static_cast<float>(s[i]) * (1.0f / 32768.0f);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    at += kBlock;
    if (at + kBlock > first + 19000) at = first;
  }
}

void Reader(benchmark::State& state, std::uint64_t first) {
  NerithMusicReader reader(Pcm(), kLoop, nullptr);
  reader.Seek(first);
  std::vector<float> out(kBlock * 2);
  std::uint64_t read = 0;
  for (auto _ : state) {
    if (reader.Read(out.data(), kBlock) != kBlock) state.SkipWithError("the reader ended");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    read += kBlock;
    // Stay inside the measured stretch (outside crossfades: 0 .. 19000 of
    // the loop's plain part; inside: the crossfade itself).
    if (read + kBlock > 19000) {
      reader.Seek(first);  // a few nanoseconds once per 37 blocks
      read = 0;
    }
  }
}

void BM_PlainLoop(benchmark::State& state) { Plain(state, 1000); }
void BM_ReaderOutsideCrossfade(benchmark::State& state) { Reader(state, 1000); }
void BM_ReaderInsideCrossfade(benchmark::State& state) { Reader(state, kLoop.end - kLoop.crossfade); }

BENCHMARK(BM_PlainLoop);
BENCHMARK(BM_ReaderOutsideCrossfade);
BENCHMARK(BM_ReaderInsideCrossfade);

}  // namespace
