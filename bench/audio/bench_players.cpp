// The cost of scheduling beside the voices it starts: one 256-frame block in
// which 32 container players and 4 music players each start one item, and
// the same block in which the same 36 sounds start through plain Play
// actions. Read the first as a ratio to the second (at most 1.3).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "audio/media/media.h"
#include "support/audio/bank_set_builder.h"
#include "support/audio/test_media.h"

namespace {

using hv::audio::SoundEngine;
using hv::test::audio::BankSetBuilder;

constexpr std::uint16_t kPlay = 0x0403;
constexpr std::uint32_t kContainers = 32;
constexpr std::uint32_t kMusic = 4;
constexpr std::uint32_t kSounds = kContainers + kMusic;

// A sound without a known end through a real reader: a voice whose reader
// cannot be opened ends at once and would leave the block starting nothing.
std::shared_ptr<const hv::audio::Media> LongMedia() {
  return hv::test::audio::SilentMedia(1, std::uint64_t{1} << 40);
}

// Sounds 0x1000 + i; event 0x100 + i plays sound i directly, event 0x200 + i
// plays it through a continuous sequence container (i < 32) or as the clip
// of a music segment's track (the last four).
std::unique_ptr<SoundEngine> MakeEngine() {
  BankSetBuilder b;
  for (std::uint32_t i = 0; i < kSounds; ++i) {
    const std::uint32_t sound = 0x1000 + i;
    b.Event(0x100 + i, {0x10000 + i});
    b.Action(0x10000 + i, kPlay, sound);
    b.Event(0x200 + i, {0x20000 + i});
    if (i < kContainers) {
      auto& container = b.Add<hv::audio::RanSeqObject>(5, 0x3000 + i);
      container.continuous = true;
      container.sequence = true;
      container.playlist = {{sound, 1}};
      b.Sound(sound, 0x3000 + i, 1);
      b.Action(0x20000 + i, kPlay, 0x3000 + i);
    } else {
      b.Sound(sound, 0, 1);
      auto& segment = b.Add<hv::audio::MusicSegmentObject>(10, 0x4000 + i);
      segment.duration = 1000.0;
      segment.music.children = {0x5000 + i};
      auto& track = b.Add<hv::audio::MusicTrackObject>(11, 0x5000 + i);
      track.node.parentId = 0x4000 + i;
      hv::audio::TrackSourceInfo clip;
      clip.sourceId = 1;
      clip.sourceDuration = 1000.0;
      track.playlist = {clip};
      b.Action(0x20000 + i, kPlay, 0x4000 + i);
    }
  }
  auto set = b.Build();
  set->media[1] = LongMedia();
  return std::make_unique<SoundEngine>(std::move(set));
}

// Each iteration starts from an engine with nothing playing, posts the 36
// events outside the timing and times the block that starts them.
void StartBlock(benchmark::State& state, std::uint32_t firstEvent, std::uint32_t players) {
  const std::unique_ptr<SoundEngine> engine = MakeEngine();
  std::vector<float> out(512);
  for (auto _ : state) {
    state.PauseTiming();
    engine->QueueStopAll(0.0f);
    engine->Render(out.data(), 256, 2);
    for (std::uint32_t i = 0; i < kSounds; ++i) engine->PostEvent(firstEvent + i, i, nullptr);
    state.ResumeTiming();
    engine->Render(out.data(), 256, 2);
    state.PauseTiming();
    const hv::audio::EngineStatistics stats = engine->CopyStatistics();
    if (stats.playingIds != kSounds || stats.containerPlayers + stats.musicPlayers != players) {
      state.SkipWithError("the block did not start every sound");
      break;
    }
    state.ResumeTiming();
  }
}

void BM_BlockStartingPlainPlays(benchmark::State& state) { StartBlock(state, 0x100, 0); }
BENCHMARK(BM_BlockStartingPlainPlays)->Unit(benchmark::kMicrosecond);

void BM_BlockStartingPlayers(benchmark::State& state) { StartBlock(state, 0x200, kSounds); }
BENCHMARK(BM_BlockStartingPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
