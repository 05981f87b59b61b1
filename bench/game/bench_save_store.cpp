// The durable slot write (temporary file, flush, rename, folder flush) beside
// an in-place write of the same 128 bytes (truncate, write, close: no flush),
// both into a scratch folder: the ratio is the price of the crash safety.
// The store's whole Write (with its log line) gives the p99 that a game tick
// meets when a save falls into it: each write is timed on its own, and the
// "p99_us" counter is the 99th percentile of those single writes (a mean over
// many writes would hide a slow flush or rename).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/scratch_folder.h"
#include "game/save/save_store.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  hv::bench::ScratchFolder scratch{"hv-bench-save"};
  fs::path dir = scratch.path();
};

Folder& Scratch() {
  static Folder folder;
  return folder;
}

// The 99th percentile of single write times, as the benchmark's "p99_us"
// counter (microseconds).
class WriteTimes {
 public:
  explicit WriteTimes(benchmark::State& state) : state_(state) {
    seconds_.reserve(static_cast<std::size_t>(state.max_iterations));
  }
  ~WriteTimes() {
    if (seconds_.empty()) return;
    std::sort(seconds_.begin(), seconds_.end());
    const std::size_t at =
        std::min(seconds_.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(seconds_.size())));
    state_.counters["p99_us"] = seconds_[at] * 1e6;
  }
  WriteTimes(const WriteTimes&) = delete;
  WriteTimes& operator=(const WriteTimes&) = delete;

  // Runs write() and keeps how long it took.
  template <typename Write>
  bool Time(Write&& write) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = write();
    seconds_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return ok;
  }

 private:
  benchmark::State& state_;
  std::vector<double> seconds_;
};

void BM_DurableSlotWrite(benchmark::State& state) {
  const fs::path path = Scratch().dir / "durable_slot";
  const fs::path temp = Scratch().dir / "durable_slot.tmp";
  hv::game::SaveData data;
  data.floor = "f050";
  std::uint32_t sequence = 0;
  WriteTimes times(state);
  for (auto _ : state) {
    const auto bytes = hv::game::EncodeSlot(data, ++sequence);
    if (!times.Time([&] { return hv::WriteFileDurably(path, temp, bytes).ok; })) {
      state.SkipWithError("the durable write failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hv::game::kSlotBytes));
}

// The store's whole Write as the game tick calls it (with its log line).
void BM_StoreWrite(benchmark::State& state) {
  hv::game::SaveFailPlan noFailures;
  hv::game::SaveStore store(hv::game::SystemSaveFiles(), &noFailures);
  store.folder = Scratch().dir / "durable";
  hv::game::SaveData data;
  data.floor = "f050";
  WriteTimes times(state);
  for (auto _ : state) {
    if (!times.Time([&] { return store.Write(data); })) {
      state.SkipWithError("the slot write failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hv::game::kSlotBytes));
}

void BM_InPlaceSlotWrite(benchmark::State& state) {
  const fs::path path = Scratch().dir / "in_place_slot";
  hv::game::SaveData data;
  data.floor = "f050";
  std::uint32_t sequence = 0;
  WriteTimes times(state);
  for (auto _ : state) {
    const auto bytes = hv::game::EncodeSlot(data, ++sequence);
    const bool written = times.Time([&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const ssize_t n = fd < 0 ? -1 : ::write(fd, bytes.data(), bytes.size());
      const bool closed = fd >= 0 && ::close(fd) == 0;
      return n == static_cast<ssize_t>(bytes.size()) && closed;
    });
    if (!written) {
      state.SkipWithError("the in-place write failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hv::game::kSlotBytes));
}

BENCHMARK(BM_StoreWrite)->Repetitions(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DurableSlotWrite)->Repetitions(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InPlaceSlotWrite)->Repetitions(20)->Unit(benchmark::kMicrosecond);

}  // namespace
