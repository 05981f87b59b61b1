// Accounting of game-file reads: the I/O log's switches and lines, an
// injected read latency for tests, and the reads, bytes and times of reads
// made on the main thread (which stall frames).
//
// HV_IO_LOG set at all (any value): the frame loop logs a summary per frame
// with main-thread reads; 2 or more: also one line per main-thread read.
// HV_IO_LATENCY_MS: every file read on any thread sleeps that long first.
// Both are read once, at first use. The virtual file system and the texture
// loader call these around every read.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv {

// Main-thread reads since the last hand-over.
struct MainThreadIo {
  std::uint64_t reads = 0;
  std::uint64_t bytes = 0;
  double read_ms = 0.0;  // reading, after any archive lock was taken
  double lock_ms = 0.0;  // waiting for archive file locks
};

// Sleeps the calling thread for HV_IO_LATENCY_MS milliseconds when that is
// positive (read once). Called before every loose-file or archive entry read.
void InjectIoLatency();

// On the main thread only: adds one read of `bytes` taking `readMs`, after
// waiting `lockWaitMs` for the archive's file lock (0 for loose files).
// Does nothing on other threads.
void RecordMainThreadRead(std::uint64_t bytes, double readMs, double lockWaitMs);

// Detailed per-read I/O logging is on and the caller is the main thread.
bool IoLogDetailOn();

// HV_IO_LOG is 2 or more (read once).
bool IoLogDetailEnabled();
// HV_IO_LOG is set, to any value (read once): frame summaries are wanted.
bool IoLogEnabled();
// HV_IO_LATENCY_MS as read now; 0 when unset, not a number or not positive.
int IoLatencyMs();

// The level a value of HV_IO_LOG stands for (null when unset): its decimal
// value, 0 when not a number.
long long IoLogLevelFrom(const char* value);
// The delay a value of HV_IO_LATENCY_MS stands for: positive or 0.
int IoLatencyFrom(const char* value);

// Logs "io: main thread <kind> <name> (<KB> KB) in <ms> ms".
void LogMainThreadIo(const char* kind, std::string_view name, std::uint64_t bytes, double ms);

// The counters since the last call, which are reset in the same step.
MainThreadIo TakeMainThreadIo();

// The frame loop's summary: logs "io: frame <n>: the main thread read ..."
// when the frame had main-thread reads; nothing otherwise.
void LogFrameIo(std::uint64_t frame, const MainThreadIo& io, double tickMs);

}  // namespace hv
