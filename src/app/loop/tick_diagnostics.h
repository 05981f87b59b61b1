// What one fixed tick costs: the time stamps of a tick's parts, the I/O line
// of a tick in which the main thread read files (HV_IO_LOG), and the tick
// timing file of HV_TICK_CSV, written when the process exits.
//
// The timing rows are one process-wide list in tick order; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv {

// A performance-counter reading in nanoseconds, exact in 64 bits for the
// usual counter frequencies (24 MHz, 10 MHz) and without overflow for others.
std::uint64_t CounterToNs(std::uint64_t count, std::uint64_t frequency);

// One tick's parts in milliseconds.
struct TickTimingRow {
  float gameMs = 0.0f;
  float vfxMs = 0.0f;
  float uiMs = 0.0f;
  float audioMs = 0.0f;
};

// The file's text: "tick,game_ms,vfx_ms,ui_ms,audio_ms", then one line per row.
std::string TickCsvText(const std::vector<TickTimingRow>& rows);

// The time stamps of one tick (ns): before the game's update, after it,
// after the effects, after the UI, after the I/O line and the audio.
struct TickStamps {
  std::uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
};

// After t3: the I/O line of the tick when HV_IO_LOG is on (reads since the
// previous line, including those between ticks). Returns the tick's
// milliseconds for the frame's tick time.
float TickIoLine(std::uint64_t frame, const TickStamps& stamps);

// After t4: with HV_TICK_CSV set (read at the first call), appends the row;
// the first row registers the writer that runs at process exit. The file is
// replaced; when it cannot be opened nothing is written.
void RecordTickTiming(const TickStamps& stamps);

// The rows kept so far (for tests).
const std::vector<TickTimingRow>& TickTimingRows();

}  // namespace hv
