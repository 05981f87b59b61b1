/*
 * Turns a tick's stamps into millisecond parts, keeps them in one list and writes that list as
 * text at process exit. TickIoLine needs only t0 and t3, while RecordTickTiming needs all five
 * stamps.
 */
#include "app/loop/tick_diagnostics.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/io_accounting.h"
#include "settings/settings.h"

namespace hv {
namespace {

struct TickCsv {
  bool read = false;
  bool registered = false;
  std::string path;  // empty: HV_TICK_CSV unset
  std::vector<TickTimingRow> rows;
};

TickCsv& Csv() {
  static TickCsv csv;
  return csv;
}

// A file that cannot be written is not reported: the process is ending.
void WriteTickCsv() {
  const TickCsv& csv = Csv();
  (void)WriteTextFile(csv.path, TickCsvText(csv.rows));
}

// Equal or reversed stamps give 0 instead of a wrapped unsigned difference; 2,500,000 ns give 2.5.
float Ms(std::uint64_t from, std::uint64_t to) {
  return to > from ? static_cast<float>(static_cast<double>(to - from) / 1e6) : 0.0f;
}

}  // namespace

std::uint64_t CounterToNs(std::uint64_t count, std::uint64_t frequency) {
  constexpr std::uint64_t kNs = 1'000'000'000ull;
  if (frequency == 0) return 0;
  // Whole seconds and the remainder are scaled apart to keep the product small: 36,000,000 counts
  // give 1 s plus 12,000,000 counts, so 1,500,000,000 ns.
  if (frequency == 24'000'000ull) return (count / 24'000'000ull) * kNs + (count % 24'000'000ull) * kNs / 24'000'000ull;
  if (frequency == 10'000'000ull) return count * 100;
  return (count % frequency) * kNs / frequency + (count / frequency) * kNs;
}

std::string TickCsvText(const std::vector<TickTimingRow>& rows) {
  std::string out = "tick,game_ms,vfx_ms,ui_ms,audio_ms\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TickTimingRow& r = rows[i];
    out += fmt::format("{},{:.4f},{:.4f},{:.4f},{:.4f}\n", i, r.gameMs, r.vfxMs, r.uiMs, r.audioMs);
  }
  return out;
}

float TickIoLine(std::uint64_t frame, const TickStamps& s) {
  const float tickMs = Ms(s.t0, s.t3);
  if (IoLogEnabled()) LogFrameIo(frame, TakeMainThreadIo(), tickMs);
  return tickMs;
}

void RecordTickTiming(const TickStamps& s) {
  TickCsv& csv = Csv();
  if (!csv.read) {
    // Set even when the variable is missing, so the environment is asked only once.
    csv.read = true;
    if (const char* path = std::getenv("HV_TICK_CSV")) csv.path = path;
  }
  if (csv.path.empty()) return;
  if (!csv.registered) {
    csv.registered = true;
    // Csv() has already built its static list, so the exit handler registered here runs before
    // that list is destroyed.
    std::atexit(WriteTickCsv);
  }
  csv.rows.push_back({Ms(s.t0, s.t1), Ms(s.t1, s.t2), Ms(s.t2, s.t3), Ms(s.t3, s.t4)});
}

const std::vector<TickTimingRow>& TickTimingRows() { return Csv().rows; }

}  // namespace hv
