// Loading the sound data (Init.bnk and four packages holding 5,000 PCM media
// of 64 KiB, 320 MiB in all) into a bank set, beside a memcpy of the same
// package bytes, in one run. The media stay offsets into each package's
// shared storage, so the load should cost well under the copy.
//
// The file reads are not part of the load: the file system hands out package
// images prepared before each timed iteration (moved out, not copied), as a
// real read would leave them in memory. Releasing the set is not timed either.
// Read the pair as a ratio of their times; each run's result is checked.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/banks/bank_set.h"
#include "audio/banks/sound_package.h"
#include "support/audio/package_writer.h"
#include "support/audio/riff_writer.h"
#include "vfs/asset_overrides.h"
#include "vfs/vfs.h"

namespace {

constexpr std::uint32_t kMedia = 5000;
constexpr std::uint32_t kMediaBytes = 64 << 10;

struct SoundData {
  std::map<std::string, std::vector<std::uint8_t>> files;  // game path -> bytes
  std::size_t packageBytes = 0;

  SoundData() {
    using namespace hv::test;
    // One 64 KiB RIFF/WAVE image of 16-bit mono PCM, repeated under new ids.
    const std::size_t header = WriteRiffWave({FmtChunk({}), DataChunk({})}).size();
    std::vector<std::uint8_t> samples(kMediaBytes - header);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> image = WriteRiffWave({FmtChunk({}), DataChunk(samples)});
    files[std::string(hv::audio::kInitBankPath)] = audio::WriteMediaBank(1, {});
    const auto& packages = hv::audio::ResidentPackages();
    const std::uint32_t perPackage = kMedia / static_cast<std::uint32_t>(packages.size());
    for (std::uint32_t p = 0; p < packages.size(); ++p) {
      std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> media;
      for (std::uint32_t i = 0; i < perPackage; ++i) media.emplace_back(1000 + p * perPackage + i, image);
      files[packages[p]] = audio::WritePackage({{"bnk", audio::WriteMediaBank(10 + p, media)}});
      packageBytes += files[packages[p]].size();
    }
  }
};

const SoundData& Data() {
  static const SoundData data;
  return data;
}

// Hands out images prepared by Prepare, each once, moving them out.
class PreparedFiles : public hv::AssetOverrides {
 public:
  void Prepare(const SoundData& data) {
    std::lock_guard lock(mutex_);
    ready_ = data.files;
  }
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view path) const override {
    std::lock_guard lock(mutex_);
    const auto it = ready_.find(std::string(path));
    if (it == ready_.end()) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out(std::move(it->second));
    ready_.erase(it);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::vector<std::uint8_t>> ready_;
};

void BM_MemcpyPackageBytes(benchmark::State& state) {
  const SoundData& data = Data();
  std::vector<std::vector<std::uint8_t>> copies;
  for (const auto& path : hv::audio::ResidentPackages()) copies.emplace_back(data.files.at(path).size());
  for (auto _ : state) {
    std::size_t i = 0;
    for (const auto& path : hv::audio::ResidentPackages()) {
      const std::vector<std::uint8_t>& from = data.files.at(path);
      std::memcpy(copies[i].data(), from.data(), from.size());
      benchmark::DoNotOptimize(copies[i].data());
      ++i;
    }
    benchmark::ClobberMemory();
    if (copies.back().back() != data.files.at(hv::audio::ResidentPackages().back()).back()) {
      state.SkipWithError("copy differs");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.packageBytes));
}
BENCHMARK(BM_MemcpyPackageBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BankSetLoadAll(benchmark::State& state) {
  const SoundData& data = Data();
  auto files = std::make_shared<PreparedFiles>();
  hv::Vfs vfs;
  vfs.SetOverrides(files);
  for (auto _ : state) {
    state.PauseTiming();
    files->Prepare(data);
    auto set = std::make_unique<hv::audio::BankSet>();
    state.ResumeTiming();
    std::string error;
    const bool ok = set->LoadAll(vfs, hv::audio::ResidentPackages(), &error);
    if (!ok || set->MediaCount() != kMedia || !set->mediaErrors.empty()) {
      state.SkipWithError(ok ? "media missing" : error.c_str());
      break;
    }
    benchmark::DoNotOptimize(set.get());
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.packageBytes));
}
BENCHMARK(BM_BankSetLoadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
