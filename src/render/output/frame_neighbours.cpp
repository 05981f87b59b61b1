/*
 * Supplies empty weak bodies, so callers link with or without Streamline.
 */
#include "render/output/frame_neighbours.h"

namespace hv::streamline {

__attribute__((weak)) void BeginFrame() {}
__attribute__((weak)) void SetMarker(std::uint32_t) {}

}  // namespace hv::streamline
