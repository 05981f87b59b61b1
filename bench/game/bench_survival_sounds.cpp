// The survival sounds in one run, each beside a reference written here:
// - LoadSound of a 10 s stereo 16-bit file against reading the same file and
//   a plain int16-to-float loop over its samples (at most 1.5 times);
// - VariedReader's Read of 256 stereo frames at rate 1.37 against a plain
//   linear-interpolation loop over the same samples (at most 1.5 times).
// Read each pair as a ratio of their times. The log is silenced: LoadSound's
// one line per file would otherwise go to the terminal on every iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/support/scratch_folder.h"
#include "core/log.h"
#include "game/survival/sounds/survival_sounds.h"
#include "mods/modset/override_file.h"
#include "support/audio/riff_writer.h"
#include "support/common/scratch.h"

namespace {

namespace ss = hv::game::survival_sounds;

constexpr std::uint64_t kFileFrames = 480000;  // 10 s at 48 kHz
constexpr std::uint32_t kBlock = 256;
constexpr float kRate = 1.37f;

std::vector<std::int16_t> Noise(std::size_t count) {
  std::vector<std::int16_t> s(count);
  std::uint32_t x = 1;
  for (auto& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::int16_t>(x >> 16);
  }
  return s;
}

// A scratch working folder holding survival/sounds/long.wav.
struct SoundFolder {
  hv::bench::ScratchFolder dir{"hv-bench-survival-sounds"};
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::path file;
  SoundFolder() {
    std::filesystem::create_directories(dir / "survival/sounds");
    hv::test::WaveFormat format;
    format.channels = 2;
    format.blockAlign = 4;
    format.bytesPerSecond = 192000;
    file = dir / "survival/sounds/long.wav";
    const hv::test::Bytes data = hv::test::Pcm16Bytes(Noise(kFileFrames * 2));
    hv::test::WriteFileBytes(file, hv::test::WriteRiffWave({hv::test::FmtChunk(format), hv::test::DataChunk(data)}));
    std::filesystem::current_path(dir.path());
    hv::SetLogSilenced(true);
  }
  ~SoundFolder() {
    hv::SetLogSilenced(false);
    std::filesystem::current_path(before);
  }
};

void BM_ReadAndConvert(benchmark::State& state) {
  SoundFolder folder;
  for (auto _ : state) {
    const auto bytes = hv::mods::ReadOverrideFile(folder.file);
    if (!bytes || bytes->size() < 44 + kFileFrames * 4) {
      state.SkipWithError("the file could not be read");
      break;
    }
    const std::size_t count = kFileFrames * 2;
    std::vector<float> samples(count);
    const std::uint8_t* src = bytes->data() + 44;
    for (std::size_t i = 0; i < count; ++i) {
      std::int16_t v;
      std::memcpy(&v, src + i * 2, 2);
      samples[i] = static_cast<float>(v) * (1.0f / 32768.0f);
    }
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
}

void BM_LoadSound(benchmark::State& state) {
  SoundFolder folder;
  for (auto _ : state) {
    const ss::MediaPtr media = ss::LoadSound("long");
    if (!media || media->FrameCount() != kFileFrames || media->Wave().channels != 2) {
      state.SkipWithError("LoadSound did not give the 10 s stereo media");
      break;
    }
    benchmark::DoNotOptimize(media.get());
  }
}

// Two seconds of stereo, decoded as a take.
const ss::Take& Take() {
  static const ss::Take take = [] {
    const std::vector<std::int16_t> noise = Noise(96000 * 2);
    std::vector<float> s(noise.size());
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(noise[i]) / 32768.0f;
    return ss::MakeTake(ss::Make(std::move(s), 2), true);
  }();
  return take;
}

// Output frames a block may start at and still be whole.
std::uint64_t Blocks() { return static_cast<std::uint64_t>((96000 - 2) / static_cast<double>(kRate)) - kBlock; }

// The reference loop: `kBlock` frames from output frame `at`.
void PlainBlock(const std::vector<float>& s, std::uint64_t at, float gain, float* out) {
  const double rate = kRate;
  for (std::uint32_t i = 0; i < kBlock; ++i) {
    const double d = static_cast<double>(at + i) * rate;
    const auto e = static_cast<std::size_t>(d);
    const float f = static_cast<float>(d - static_cast<double>(e));
    out[i * 2] = (s[e * 2] + (s[e * 2 + 2] - s[e * 2]) * f) * gain;
    out[i * 2 + 1] = (s[e * 2 + 1] + (s[e * 2 + 3] - s[e * 2 + 1]) * f) * gain;
  }
}

void BM_PlainInterpolation(benchmark::State& state) {
  const std::vector<float>& s = *Take().samples;
  std::vector<float> out(kBlock * 2);
  std::uint64_t at = 0;
  for (auto _ : state) {
    PlainBlock(s, at, 0.8f, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    at += kBlock;
    if (at > Blocks()) at = 0;
  }
}

void BM_VariedRead(benchmark::State& state) {
  const ss::MediaPtr media = ss::Varied(Take(), 0.8f, kRate);
  auto reader = media ? media->OpenReader() : nullptr;
  if (!reader) {
    state.SkipWithError("no varied reader");
    return;
  }
  // Both loops compute the same frames: the reader's last block before the
  // end of the stretch against the reference's.
  std::vector<float> out(kBlock * 2);
  std::vector<float> plain(kBlock * 2);
  reader->Seek(Blocks());
  PlainBlock(*Take().samples, Blocks(), 0.8f, plain.data());
  if (reader->Read(out.data(), kBlock) != kBlock) {
    state.SkipWithError("the varied reader ended early");
    return;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::fabs(out[i] - plain[i]) > 1e-6f) {
      state.SkipWithError("the varied reader and the reference differ");
      return;
    }
  }
  reader->Seek(0);
  for (auto _ : state) {
    if (reader->Read(out.data(), kBlock) != kBlock) {
      state.SkipWithError("the varied reader ended");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    if (reader->Position() > Blocks()) reader->Seek(0);
  }
}

BENCHMARK(BM_ReadAndConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInterpolation);
BENCHMARK(BM_VariedRead);

}  // namespace
