// Parsing a whole sound bank beside a memcpy of the same bytes, in one run:
// a writer-made bank of 20,000 hierarchy objects of every type in turn and
// 256 MiB of media in DATA (1,024 entries). The reader walks the chunks and
// the objects once and leaves the media where they lie, so the parse should
// cost well under the copy (copying the media alone would cost as much).
// Every object is one of the writer's full records (every list filled), so
// the parse makes many small allocations; releasing them afterwards is not
// part of the parse and is left out of its time.
// Read the pair as a ratio of their times; each run's result is checked.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/banks/bank.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_fixtures.h"
#include "support/audio/hirc_writer.h"

namespace {

constexpr std::uint32_t kObjects = 20000;
constexpr std::size_t kDataBytes = 256u << 20;
constexpr std::uint32_t kMediaEntries = 1024;

struct BankFixture {
  std::shared_ptr<const std::vector<std::uint8_t>> storage;

  BankFixture() {
    using namespace hv::test::audio;
    // One written body per type, given a new id per object.
    std::vector<HircEntry> byType;
    for (std::uint8_t type = 1; type <= 20; ++type) byType.push_back(ObjectEntry(*FullObject(type, 0), false));
    std::vector<HircEntry> objects;
    objects.reserve(kObjects);
    for (std::uint32_t i = 0; i < kObjects; ++i) {
      objects.push_back(byType[i % byType.size()]);
      objects.back().id = 0x10000 + i;
    }
    std::vector<MediaIndexEntry> index;
    const std::uint32_t mediaBytes = kDataBytes / kMediaEntries;
    for (std::uint32_t i = 0; i < kMediaEntries; ++i) index.push_back({0x20000 + i, i * mediaBytes, mediaBytes});
    std::vector<std::uint8_t> data(kDataBytes);
    for (std::size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<std::uint8_t>(i >> 12);
    BankWriter w;
    w.Header().MediaIndex(index).Hirc(objects).Data(data);
    storage = std::make_shared<const std::vector<std::uint8_t>>(w.Bytes());
  }
};

const BankFixture& Fixture() {
  static const BankFixture fixture;
  return fixture;
}

void BM_MemcpyBankBytes(benchmark::State& state) {
  const auto& bytes = *Fixture().storage;
  std::vector<std::uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    if (copy.back() != bytes.back() || copy[copy.size() / 2] != bytes[bytes.size() / 2]) {
      state.SkipWithError("copy differs");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpyBankBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BankParse(benchmark::State& state) {
  const auto& storage = Fixture().storage;
  for (auto _ : state) {
    auto bank = std::make_unique<hv::audio::Bank>();
    std::string error;
    const bool ok = bank->Parse("bench", storage, 0, storage->size(), &error);
    if (!ok || bank->objects.size() != kObjects || bank->media.size() != kMediaEntries) {
      state.SkipWithError(ok ? "bank parsed incompletely" : "bank did not parse");
      break;
    }
    benchmark::DoNotOptimize(bank->objects.data());
    // Releasing the bank is not part of the parse.
    state.PauseTiming();
    bank.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(storage->size()));
}
BENCHMARK(BM_BankParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
