// The voice recogniser over the fake speech library, whose VAD and decoder
// answer at once:
// - ChunkThroughWorker: Feed of one 512-sample chunk and Drain, with a full
//   level history: the chunk's level, gain and segmentation plus the hand
//   over to the worker and back. Its "share_of_audio" counter is the time
//   as a share of the 32 ms of audio the chunk holds, printed in the units
//   of time (1ms reads 0.001); the bound is 0.01, printed 10ms. The hand
//   over is included, so the chunk's own work is less.
// - FeedWhileBusy: Feed of 512 samples while the worker sits in a decode,
//   beside the reference Memcpy1KiBAndLock (a 1 KiB copy plus one
//   uncontended lock and unlock): at most 3 times the reference.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/scratch_folder.h"
#include "support/speech_runtime/fake_runtime_control.h"
#include "support/speech_runtime/fake_speech_runtime.h"
#include "voice/speech_runtime.h"
#include "voice/voice_recognizer.h"

namespace {

namespace fs = std::filesystem;

// The fake library in a scratch voice folder with two model files.
struct Runtime {
  hv::bench::ScratchFolder scratch{"hv-bench-voice"};
  fs::path folder = scratch.path();
  hv::test::FakeWhisperControl* control = nullptr;
  Runtime() {
    hv::test::PlaceSpeechBase(folder);
    hv::test::PlaceCpuVariant(folder, "haswell", hv::test::FakeCpuVariant::Score3);
    for (const char* model : {hv::kVadModelFile, hv::kDefaultSpeechModel}) {
      std::ofstream(folder / model, std::ios::binary) << "model";
    }
    hv::VoiceDetail detail = hv::VoiceDetail::None;
    if (hv::LoadSpeechRuntime(folder, detail)) control = hv::test::WhisperControl(folder);
  }
};

Runtime& Fake() {
  static Runtime runtime;
  return runtime;
}

std::vector<std::int16_t> Noise(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  std::uint32_t state = 1;
  for (std::int16_t& s : out) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) % 600 - 300);
  }
  return out;
}

void BM_ChunkThroughWorker(benchmark::State& state) {
  Runtime& fake = Fake();
  if (fake.control == nullptr) {
    state.SkipWithError("the fake speech library did not load");
    return;
  }
  fake.control->script = {};  // the VAD answers 0: no segment opens
  hv::VoiceRecognizer recognizer;
  if (!recognizer.Start(fake.folder, "jack")) {
    state.SkipWithError("no start");
    return;
  }
  const std::vector<std::int16_t> chunk = Noise(hv::kVoiceChunkSamples);
  for (int i = 0; i < 100; ++i) recognizer.Feed(chunk);  // a full level history
  recognizer.Drain();
  for (auto _ : state) {
    recognizer.Feed(chunk);
    benchmark::DoNotOptimize(recognizer.Drain());
  }
  state.counters["share_of_audio"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.032,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  recognizer.Stop();
}
BENCHMARK(BM_ChunkThroughWorker)->UseRealTime();

void BM_Memcpy1KiBAndLock(benchmark::State& state) {
  std::vector<std::int16_t> from = Noise(512);
  std::vector<std::int16_t> to(512);
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    std::memcpy(to.data(), from.data(), 1024);
    mutex.unlock();
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy1KiBAndLock);

void BM_FeedWhileBusy(benchmark::State& state) {
  Runtime& fake = Fake();
  if (fake.control == nullptr) {
    state.SkipWithError("the fake speech library did not load");
    return;
  }
  // A segment opens at once and its decode waits until the recogniser stops.
  fake.control->script = {};
  fake.control->script.vadProbs.assign(64, 0.9f);
  fake.control->script.vadProbs.resize(64 + 11, 0.0f);
  hv::test::FakeDecode waits;
  waits.waitForAbort = true;
  fake.control->script.decodes = {waits};
  fake.control->seen = {};
  // Set on the worker's thread when the decode begins.
  std::atomic<bool> decoding{false};
  fake.control->script.onDecode = [](void* user) { static_cast<std::atomic<bool>*>(user)->store(true); };
  fake.control->script.onDecodeUser = &decoding;
  hv::VoiceRecognizer recognizer;
  recognizer.tuning().rescue = 0;
  // Feed of a recogniser that is not listening returns at once, and a
  // decode that ended would publish: either would time something else.
  const auto busy = [&] {
    return recognizer.state() == hv::VoiceState::Ready && decoding.load();
  };
  const auto stop = [&] {
    recognizer.Stop();
    fake.control->script.onDecode = nullptr;
    fake.control->script.onDecodeUser = nullptr;
  };
  if (!recognizer.Start(fake.folder, "jack")) {
    stop();
    state.SkipWithError("no start");
    return;
  }
  recognizer.Feed(Noise(75 * hv::kVoiceChunkSamples));
  // The segment's samples reach the worker in its own time; wait for its
  // decode to begin (10 s at most), or for it to stop listening.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!decoding.load() && std::chrono::steady_clock::now() < until &&
         (recognizer.state() == hv::VoiceState::Starting || recognizer.state() == hv::VoiceState::Ready)) {
    std::this_thread::yield();
  }
  if (!busy()) {
    stop();
    state.SkipWithError("the worker is not in a decode");
    return;
  }
  const std::vector<std::int16_t> samples = Noise(512);
  std::int64_t fed = 0;
  // Every Feed answers false: nothing can be heard while the decode waits,
  // and true would mean it ended. Gathered without a branch in the timed
  // part, checked with the state at every pause.
  bool published = false;
  for (auto _ : state) {
    published |= recognizer.Feed(samples);
    // Below the queue's limit, so that no backlog is dropped.
    if (++fed == 200) {
      state.PauseTiming();
      recognizer.Reset();
      fed = 0;
      const bool stillBusy = busy() && !published;
      state.ResumeTiming();
      if (!stillBusy) break;
    }
  }
  if (published) {
    stop();
    state.SkipWithError("a result was published while the worker should be decoding");
    return;
  }
  if (!busy()) {
    stop();
    state.SkipWithError("the worker left its decode");
    return;
  }
  stop();
  // One decode, which lasted until the stop aborted it.
  const auto& calls = fake.control->seen.calls;
  if (calls.size() != 1 || !calls[0].aborted) state.SkipWithError("the decode did not wait for the stop");
}
BENCHMARK(BM_FeedWhileBusy);

}  // namespace
