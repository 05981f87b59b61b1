#include "app/core/io_accounting.h"

namespace hv {

// Minimal forms until the data trace and I/O log land.
void InjectIoLatency() {}
void RecordMainThreadRead(std::uint64_t, double, double) {}
bool IoLogDetailOn() { return false; }

}  // namespace hv
