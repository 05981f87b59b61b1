// Sound media readers in the reads that voices make, 256 stereo frames at a
// time, beside the plainest conversion of the same frames:
//  - the 16-bit PCM reader against a bare int16-to-float loop over the same
//    samples;
//  - the IMA ADPCM reader (banks' layout, decoding each 64-frame block once)
//    against the same bare loop, which shows the cost of the decoding.
// The "realtime" counter is seconds of 48 kHz sound read per second: the
// readers must stay above 2000 (PCM) and 500 (IMA ADPCM).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "audio/media/media.h"
#include "support/audio/riff_writer.h"

namespace {

constexpr std::uint32_t kFrames = 256;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint64_t kSoundFrames = 48000 * 10;

std::vector<std::int16_t> Samples() {
  std::mt19937 rng(3);
  std::vector<std::int16_t> s(kSoundFrames * kChannels);
  for (auto& x : s) x = static_cast<std::int16_t>(rng());
  return s;
}

std::shared_ptr<const hv::audio::Media> MakeFrom(std::uint16_t codecTag, std::vector<std::uint8_t> data) {
  hv::test::WaveFormat f;
  f.codecTag = codecTag;
  f.channels = kChannels;
  f.bitsPerSample = codecTag == 2 ? 4 : 16;
  const auto image = hv::test::WriteRiffWave({hv::test::FmtChunk(f), hv::test::DataChunk(std::move(data))});
  return hv::audio::MakeMedia(1, std::make_shared<const std::vector<std::uint8_t>>(image), 0, image.size(), nullptr);
}

std::shared_ptr<const hv::audio::Media> PcmMedia() { return MakeFrom(1, hv::test::Pcm16Bytes(Samples())); }

std::shared_ptr<const hv::audio::Media> ImaMedia() {
  std::mt19937 rng(5);
  std::vector<std::vector<hv::test::ImaChannelBlock>> blocks(kSoundFrames / 64);
  for (auto& block : blocks) {
    for (int c = 0; c < kChannels; ++c) {
      hv::test::ImaChannelBlock b;
      b.first = static_cast<std::int16_t>(rng());
      b.stepIndex = static_cast<std::uint8_t>(rng() % 89);
      b.codes.resize(64);
      for (auto& code : b.codes) code = static_cast<std::uint8_t>(rng() & 0xF);
      block.push_back(b);
    }
  }
  return MakeFrom(2, hv::test::ImaBankData(blocks));
}

void SetCounters(benchmark::State& state) {
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  state.counters["realtime"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

void ReadLoop(benchmark::State& state, const hv::audio::Media* media) {
  if (!media) {
    state.SkipWithError("media not made");
    return;
  }
  auto reader = media->OpenReader();
  std::vector<float> out(kFrames * kChannels);
  for (auto _ : state) {
    if (reader->Position() + kFrames > media->FrameCount()) reader->Seek(0);
    if (reader->Read(out.data(), kFrames) != kFrames) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}

void BM_ReadPcm16Stereo(benchmark::State& state) {
  const auto media = PcmMedia();
  ReadLoop(state, media.get());
}
BENCHMARK(BM_ReadPcm16Stereo);

void BM_ReadImaStereo(benchmark::State& state) {
  const auto media = ImaMedia();
  ReadLoop(state, media.get());
}
BENCHMARK(BM_ReadImaStereo);

// The same number of samples turned from int16 into float by a bare loop.
void BM_ConvertReference(benchmark::State& state) {
  const std::vector<std::int16_t> samples = Samples();
  std::vector<float> out(kFrames * kChannels);
  std::size_t at = 0;
  for (auto _ : state) {
    if (at + out.size() > samples.size()) at = 0;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(samples[at + i]) * (1.0f / 32768.0f);
    at += out.size();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
BENCHMARK(BM_ConvertReference);

}  // namespace
