// What the frame loop of the renderer calls of NVIDIA Streamline: the frame
// token with the Reflex sleep at the start of a frame, and the latency
// markers (1 simulation end, 2 render-submit start, 3 render-submit end, 4
// present start, 5 present end).
//
// The definitions in frame_neighbours.cpp do nothing: Streamline never loads
// on this system. They are weak symbols, so the Streamline wrapper's own
// definitions replace them at link time without a change here.
#pragma once

#include <cstdint>

namespace hv::streamline {

void BeginFrame();
void SetMarker(std::uint32_t marker);

}  // namespace hv::streamline
