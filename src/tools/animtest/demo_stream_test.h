// The cutscene stream test of the animation self-test: a "gc_" reference
// lists a demo stream's header values, its actors (tracks), the keys of
// chosen channels, sampled camera frames, sampled transforms of the
// non-skinned actors and sampled bones of the skinned ones, and its events.
// `CompareDemoStream` walks the reference and the parsed stream side by side.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "formats/demo/track_keys.h"
#include "tools/animtest/metric_block.h"
#include "tools/animtest/ref_document.h"

namespace hv {
class DemoStream;
}

namespace hv::animtest {

struct DemoStreamReport {
  MetricBlock header;
  MetricBlock keys;
  MetricBlock samples;
  MetricBlock events;
};

// "camera", "cameraParam", "siFrame", "locator", "modelRoot", "skeleton",
// "motionPoints", "timeline" for kinds 0 to 7, "other" for any other kind.
std::string_view ActorKindName(std::uint8_t kind);

// The curves of one comparison: each channel's curve is built once, up to
// the reference's frame limit, on its first request.
class CurveCache {
 public:
  CurveCache(const DemoStream& stream, std::uint32_t frameLimit) : stream_(stream), frameLimit_(frameLimit) {}

  // The channel's curve; an empty one for a channel the stream lacks.
  const DemoCurve& Get(std::uint64_t channel);
  std::uint64_t Builds() const { return builds_; }

 private:
  const DemoStream& stream_;
  std::uint32_t frameLimit_;
  std::map<std::uint64_t, DemoCurve> curves_;
  std::uint64_t builds_ = 0;
};

// `stream` is a parsed stream (its file filled by DemoStreamFile::Parse); its
// length is the first end frame, its loop value the end count and its frame
// count the last key frame. `curveBuilds`, when given, receives how many
// curves were built.
DemoStreamReport CompareDemoStream(const DemoStream& stream, RefView root, std::uint64_t* curveBuilds = nullptr);

}  // namespace hv::animtest
