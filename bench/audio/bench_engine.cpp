// The sound engine's voice starts and bus update, each as one render call of
// one 256-frame block (5.33 ms of sound at 48 kHz): read the time per
// iteration as a share of that.
//   - 64 voice starts in one block at the voice limit of 64: each start goes
//     through admission and replaces a weaker voice;
//   - the bus update of a block with 64 buses, each with a duck entry on the
//     next and one voice of its own, so every bus counts voices and ducks its
//     target (budget 0.01): the update alone, not the block around it.
// The voices play silence without a bus to mix into (bench_mix.cpp measures
// the mix).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/engine/engine_test_access.h"
#include "audio/engine/sound_engine.h"
#include "audio/media/media.h"
#include "support/audio/bank_set_builder.h"
#include "support/audio/test_media.h"

namespace {

using hv::audio::SoundEngine;
using hv::test::audio::BankSetBuilder;

constexpr std::uint16_t kPlay = 0x0403;
constexpr std::uint32_t kVoices = 64;

std::shared_ptr<const hv::audio::Media> LongMedia() { return hv::test::audio::SilentMedia(2, std::uint64_t{1} << 40); }

void RenderBlock(SoundEngine& engine, std::vector<float>& out) { engine.Render(out.data(), 256, 2); }

void BM_VoiceStartsAtTheLimit(benchmark::State& state) {
  BankSetBuilder b;
  b.Settings().maxVoices = kVoices;
  b.Sound(0x10, 0, 1).node.props = {{5, 50.0f}};
  b.Sound(0x11, 0, 1).node.props = {{5, 60.0f}};
  b.Event(0x100, {0x1});
  b.Action(0x1, kPlay, 0x10);
  b.Event(0x101, {0x2});
  b.Action(0x2, kPlay, 0x11);
  auto set = b.Build();
  set->media[1] = LongMedia();
  SoundEngine engine(std::move(set));
  std::vector<float> out(512);
  for (auto _ : state) {
    state.PauseTiming();
    engine.QueueStopAll(0.0f);
    RenderBlock(engine, out);
    for (std::uint32_t i = 0; i < kVoices; ++i) engine.PostEvent(0x100, i, nullptr);
    RenderBlock(engine, out);
    for (std::uint32_t i = 0; i < kVoices; ++i) engine.PostEvent(0x101, i, nullptr);
    state.ResumeTiming();
    RenderBlock(engine, out);
  }
  if (engine.CopyStatistics().playingIds != kVoices) state.SkipWithError("the starts did not replace the voices");
}
BENCHMARK(BM_VoiceStartsAtTheLimit)->Unit(benchmark::kMicrosecond);

void BM_BusUpdateWithDuckingBuses(benchmark::State& state) {
  BankSetBuilder b;
  for (std::uint32_t i = 0; i < kVoices; ++i) {
    auto& bus = b.Bus(0x1000 + i, i == 0 ? 0 : 0x1000);
    bus.props = {{4, -1.0f}};
    bus.ducking = {{0x1000 + (i + 1) % kVoices, -12.0f, 500, 500}};
    b.Sound(0x10 + i, 0, 1).node.outputBusId = 0x1000 + i;
    b.Event(0x100 + i, {0x1 + i});
    b.Action(0x1 + i, kPlay, 0x10 + i);
  }
  auto set = b.Build();
  set->media[1] = LongMedia();
  SoundEngine engine(std::move(set));
  std::vector<float> out(512);
  for (std::uint32_t i = 0; i < kVoices; ++i) engine.PostEvent(0x100 + i, 0, nullptr);
  RenderBlock(engine, out);
  if (engine.CopyStatistics().activeVoices != kVoices) {
    state.SkipWithError("not every voice is playing");
    return;
  }
  for (auto _ : state) {
    hv::audio::SoundEngineTestAccess::UpdateBuses(engine);
    benchmark::ClobberMemory();
  }
  // Every bus counted its own voice and, below the first, the voices of the
  // buses under it; every target of a duck entry was ducked.
  for (std::uint32_t i = 0; i < kVoices; ++i) {
    const hv::audio::BusState* bus = engine.FindBus(0x1000 + i);
    if (!bus || bus->voiceCount != (i == 0 ? kVoices : 1u) || bus->ducking >= 0.0f) {
      state.SkipWithError("a bus did not count its voices or duck");
      return;
    }
  }
}
BENCHMARK(BM_BusUpdateWithDuckingBuses)->Unit(benchmark::kMicrosecond);

}  // namespace
