// The motion track test of the animation self-test: a "motion_" reference
// lists a motion's frame count, its units (by id) with their flags and the
// keys of their tracks, rotation and translation values sampled at every
// second frame, and the motion's events. The test compares the motion that
// the motion-archive reader decoded with it.
#pragma once

#include <cstdint>

#include "tools/animtest/metric_block.h"
#include "tools/animtest/ref_document.h"

namespace hv::anim {
struct Gani;
}

namespace hv::animtest {

struct MotionTrackReport {
  MetricBlock keys;
  MetricBlock samples;
  MetricBlock events;
};

// Reference members: "frames" (number), "bones" (unit objects: "hash" as hex
// digits without "#", "unit" name, "flags", "tracks" with "keys" of
// [frame, [values]]), "perFrame" (per unit name one element per frame:
// rotation x, y, z, w then translation x, y, z; compared at even frames) and
// "events" ("type", "sections" with "start", "ints").
MotionTrackReport CompareMotionTracks(RefView root, const anim::Gani& motion);

// A reference number as an integer, truncated toward zero; NaN reads 0 and
// values past the range take its nearest end.
std::int64_t TruncateNumber(double value);

}  // namespace hv::animtest
