// Accounting of game-file reads: injected read latency for tests, and the
// reads, bytes and times of reads made on the main thread (which stall frames).
// The virtual file system and texture loader call these around every read.
#pragma once

#include <cstdint>

namespace hv {

// Sleeps the calling thread for HV_IO_LATENCY_MS milliseconds when that is
// positive (read once). Called before every loose-file or archive entry read.
void InjectIoLatency();

// On the main thread only: adds one read of `bytes` taking `readMs`, after
// waiting `lockWaitMs` for the archive's file lock (0 for loose files).
void RecordMainThreadRead(std::uint64_t bytes, double readMs, double lockWaitMs);

// Detailed per-read I/O logging is on and the caller is the main thread.
bool IoLogDetailOn();

}  // namespace hv
