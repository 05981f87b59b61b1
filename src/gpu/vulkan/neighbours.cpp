#include "gpu/vulkan/neighbours.h"

#include <fmt/format.h>

// Weak: the owning subsystem's definitions win when they are linked.
#define HV_NEIGHBOUR_STANDIN __attribute__((weak))

namespace hv {

HV_NEIGHBOUR_STANDIN WindowsHdrState QueryWindowsHdr(void*) { return {}; }

}  // namespace hv

namespace hv::streamline {

HV_NEIGHBOUR_STANDIN bool Loaded() { return false; }

HV_NEIGHBOUR_STANDIN bool FrameGenerationLoaded(bool&) { return false; }

}  // namespace hv::streamline
