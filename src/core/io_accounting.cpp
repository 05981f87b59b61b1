/*
 * Reads the I/O switches from the environment and adds up main-thread reads between hand-overs.
 * RecordMainThreadRead adds to shared counters under one mutex, TakeMainThreadIo copies and clears
 * them under the same mutex, and LogFrameIo formats such a copy without locking.
 */
#include "core/io_accounting.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/env_number.h"
#include "core/log.h"
#include "core/process.h"

namespace hv {
namespace {

// Allocated once and not destroyed, so reads during static destruction can still lock it.
std::mutex& IoMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

MainThreadIo& Counters() {
  static MainThreadIo* const io = new MainThreadIo();
  return *io;
}

}  // namespace

long long IoLogLevelFrom(const char* value) { return DecimalPrefixValue(value); }

int IoLatencyFrom(const char* value) {
  const long long ms = DecimalPrefixValue(value);
  if (ms <= 0) return 0;
  // Clamped before the narrowing cast: "3000000000" gives 2147483647.
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

int IoLatencyMs() { return IoLatencyFrom(std::getenv("HV_IO_LATENCY_MS")); }

bool IoLogDetailEnabled() {
  static const bool enabled = IoLogLevelFrom(std::getenv("HV_IO_LOG")) >= 2;
  return enabled;
}

bool IoLogEnabled() {
  // Only presence counts: HV_IO_LOG=0 gives true here but false in IoLogDetailEnabled.
  static const bool enabled = std::getenv("HV_IO_LOG") != nullptr;
  return enabled;
}

void InjectIoLatency() {
  static const int ms = IoLatencyMs();
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void RecordMainThreadRead(std::uint64_t bytes, double readMs, double lockWaitMs) {
  // Tested before locking, so reads on other threads don't contend for the mutex.
  if (!OnMainThread()) return;
  std::lock_guard lock(IoMutex());
  MainThreadIo& io = Counters();
  io.reads += 1;
  io.bytes += bytes;
  io.read_ms += readMs;
  io.lock_ms += lockWaitMs;
}

bool IoLogDetailOn() { return IoLogDetailEnabled() && OnMainThread(); }

void LogMainThreadIo(const char* kind, std::string_view name, std::uint64_t bytes, double ms) {
  LogInfo("io: main thread {} {} ({:.1f} KB) in {:.1f} ms", kind ? kind : "", name,
          static_cast<double>(bytes) / 1024.0, ms);
}

MainThreadIo TakeMainThreadIo() {
  // Copy and reset share one lock, so a read recorded meanwhile is neither lost nor counted twice.
  std::lock_guard lock(IoMutex());
  MainThreadIo taken = Counters();
  Counters() = MainThreadIo{};
  return taken;
}

void LogFrameIo(std::uint64_t frame, const MainThreadIo& io, double tickMs) {
  if (io.reads == 0) return;
  LogInfo("io: frame {}: the main thread read {} files, {:.1f} KB in {:.1f} ms (archive locks {:.1f} ms); tick {:.1f} ms",
          frame, io.reads, static_cast<double>(io.bytes) / 1024.0, io.read_ms, io.lock_ms, tickMs);
}

}  // namespace hv
