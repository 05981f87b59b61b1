// The per-frame parts file of HV_PARTS_CSV: for each frame the loop draws
// outside VR, where its time went (waiting for the frame, building the
// scene, preparing the effects, recording, ending and presenting) and the
// time between frames. Rows are kept in memory and written when the process
// exits, so that a run that ends normally leaves the file complete.
//
// Main thread only; the rows are one process-wide list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/loop/frame_timing.h"

namespace hv {

// Steady-clock readings (ns) of one drawn frame, in the order they are taken.
struct FramePartStamps {
  std::uint64_t beforeBegin = 0;  // just before the renderer's begin of frame
  std::uint64_t afterBegin = 0;
  std::uint64_t afterBuild = 0;   // scene building and the photo view settings done
  std::uint64_t afterVfx = 0;     // the effects prepared
  std::uint64_t beforeEnd = 0;    // just before the renderer's end of frame
  std::uint64_t stored = 0;       // after the end of frame and the spike check
  std::uint64_t frame = 0;        // the loop's frame counter
};

// The row of a frame; `lastRowNs` is the previous row's `stored` (none: this
// is the first row, whose loop time is 0).
PartsRow MakePartsRow(const FramePartStamps& stamps, std::optional<std::uint64_t> lastRowNs);

// For each frame drawn outside VR. The first call reads HV_PARTS_CSV and
// registers the exit writer (whether or not the variable is set); while it
// is set, appends the frame's row. At exit the file is written only when the
// variable is still set and a row exists; a file that cannot be opened is
// skipped without a message.
void RecordFrameParts(const FramePartStamps& stamps);

// The rows kept so far (for tests).
const std::vector<PartsRow>& FramePartsRows();

}  // namespace hv
