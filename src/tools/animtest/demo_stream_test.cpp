/*
 * Rebuilds the stream's animation curves and compares them with the reference: the header, then
 * the stored keys, then values sampled at the reference's frames, and last the events.
 * CompareDemoStream runs these steps in turn; camera, transforms and skinned bones add to one
 * shared metric block. The key and sample steps also share one CurveCache, so a channel that
 * several of them use is built once, up to the frame limit the reference names. The reference
 * decides which frames are looked at.
 */
#include "tools/animtest/demo_stream_test.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/vec4.hpp>

#include "formats/demo/demo_stream.h"
#include "tools/animtest/demo_event_test.h"
#include "tools/animtest/motion_track_test.h"

namespace hv::animtest {

namespace {

// A sample that could not be made: far from any reference value, so that it
// fails.
constexpr float kNoSample = -1e9f;

std::int64_t Int(RefView value) { return TruncateNumber(value.Number()); }

// A reference frame: a 32-bit integer, sampled as an unsigned one.
double SampleTime(RefView value) {
  // The casts keep the low 32 bits and read them as unsigned: a reference frame of -1 is sampled
  // at 4294967295.
  return static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int32_t>(Int(value))));
}

// Holds kNoSample in all four components until a sampling succeeds, so callers can compare `value`
// without asking first: a failed sample lies about 1e9 away from the reference and misses the
// tolerance.
struct Sample {
  bool ok = false;
  glm::vec4 value{kNoSample};
};

// A negative channel means there is no such slot, and returns before the cache is asked. The curve
// writes into a local, so whatever a failed Sample leaves there does not reach the caller.
Sample SampleChannel(CurveCache& cache, std::int64_t channel, double time) {
  Sample s;
  if (channel < 0) return s;
  glm::vec4 v;
  if (cache.Get(static_cast<std::uint64_t>(channel)).Sample(time, v)) {
    s.ok = true;
    s.value = v;
  }
  return s;
}

void CompareHeader(const DemoStream& stream, RefView root, MetricBlock& block) {
  const DemoStreamFile& file = stream.file;
  const std::int64_t length = Int(root.Member("length"));
  block.CheckWith(file.firstEndFrame == length,
                  [&] { return fmt::format("length mine {} ref {}", file.firstEndFrame, length); });
  block.Check(file.endCount == Int(root.Member("loops")), "loops");
  block.Check(file.lastFrame == Int(root.Member("streamFrames")), "stream frames");
  const RefView actors = root.Member("actors");
  block.CheckWith(file.tracks.size() == actors.Count(),
                  [&] { return fmt::format("actor count mine {} ref {}", file.tracks.size(), actors.Count()); });
  const std::size_t n = std::min<std::size_t>(file.tracks.size(), actors.Count());
  for (std::size_t a = 0; a < n; ++a) {
    const DemoTrack& actor = file.tracks[a];
    const RefView r = actors.Element(static_cast<std::uint32_t>(a));
    block.CheckWith(ActorKindName(actor.kind) == r.Member("kind").Text(),
                    [&] { return fmt::format("actor {} kind", a); });
    const RefView target = r.Member("target");
    const bool targetMatches = target.IsNull() ? actor.name.empty() : actor.name == target.Text();
    block.CheckWith(targetMatches, [&] { return fmt::format("actor {} target", a); });
    block.CheckWith(actor.groups.size() == r.Member("units").Count(), [&] { return fmt::format("actor {} units", a); });
    const RefView inactive = r.Member("inactiveBlocks");
    const std::uint32_t blocks = inactive.Count();
    for (std::uint32_t i = 0; i < blocks; ++i) {
      // A reference frame is a 32-bit integer; the one after it is asked in 64 bits.
      const std::int64_t frame = static_cast<std::int32_t>(Int(inactive.Element(i).Element(0)));
      // Tests one frame per inactive block, the one after its first number: a block that begins
      // with 100 is asked at 101.
      block.CheckWith(!stream.IsTrackActive(static_cast<std::int32_t>(a), frame + 1),
                      [&] { return fmt::format("actor {} inactive block", a); });
    }
  }
}

void CompareKeys(RefView root, CurveCache& cache, std::uint32_t limit, MetricBlock& block) {
  const RefView tracks = root.Member("tracks");
  const std::uint32_t count = tracks.Count();
  std::vector<const DemoKey*> kept;
  for (std::uint32_t ti = 0; ti < count; ++ti) {
    const RefView t = tracks.Element(ti);
    // A negative index becomes a channel above the 32-bit range, which CurveCache::Get builds as
    // an empty curve, so such a track has no keys on this side.
    const auto channel = static_cast<std::uint64_t>(Int(t.Member("index")));
    const DemoCurve& curve = cache.Get(channel);
    kept.clear();
    for (const DemoCurveSegment& segment : curve.segments) {
      for (const DemoKey& key : curve.SegmentKeys(segment)) {
        if (key.frame > limit) continue;
        // Drops a key on the same frame as the last one kept, as where one segment ends on the
        // frame the next begins with: 0, 10, 20 followed by 20, 30 give 0, 10, 20, 30. The earlier
        // segment's key stays.
        if (kept.empty() || kept.back()->frame != key.frame) kept.push_back(&key);
      }
    }
    const RefView keys = t.Member("keys");
    block.CheckWith(kept.size() == keys.Count(), [&] {
      return fmt::format("track {} key count mine {} ref {}", channel, kept.size(), keys.Count());
    });
    const int components = KeyComponentCount(curve.keyType);
    const std::size_t n = std::min<std::size_t>(kept.size(), keys.Count());
    for (std::size_t k = 0; k < n; ++k) {
      const DemoKey& key = *kept[k];
      const RefView e = keys.Element(static_cast<std::uint32_t>(k));
      // Both frames are reduced to signed 32 bits, so a frame above 2147483647 matches a reference
      // that wrote it as a negative number.
      block.CheckWith(static_cast<std::int32_t>(key.frame) == static_cast<std::int32_t>(Int(e.Element(0))),
                      [&] { return fmt::format("track {} key {} frame", channel, k); });
      const float mine[4] = {key.value.x, key.value.y, key.value.z, key.value.w};
      CompareValues(block, mine, true, e.Element(1), components, 3e-6, fmt::format("track {} key {}", channel, k));
    }
  }
}

void CompareCamera(const DemoStream& stream, RefView root, CurveCache& cache, MetricBlock& block) {
  const DemoStreamFile& file = stream.file;
  const RefView camera = root.Member("camera");
  const std::int32_t cameraActor = file.FindTrack(kTrackCameraMove, "");
  // Nothing is checked when either side has no camera. A missing parameter track is different: its
  // channel becomes -1, and each focal value in the reference then fails.
  if (camera.IsNull() || cameraActor < 0) return;
  const std::int32_t paramActor = file.FindTrack(kTrackCameraParam, "");
  const auto slotOf = [&](std::int32_t actor, std::size_t entry) -> std::int64_t {
    if (actor < 0) return -1;
    const DemoTrack& track = file.tracks[static_cast<std::size_t>(actor)];
    if (track.groups.empty() || track.groups[0].slots.size() <= entry) return -1;
    return track.groups[0].slots[entry];
  };
  // The stream has rotation in slot 0 and position in slot 1, while a reference frame has them the
  // other way round: element 0 is the frame, 1 to 3 the position, 4 to 7 the rotation, 8 the focal
  // value.
  const std::int64_t rotationChannel = slotOf(cameraActor, 0);
  const std::int64_t positionChannel = slotOf(cameraActor, 1);
  const std::int64_t focalChannel = slotOf(paramActor, 0);

  const RefView frames = camera.Member("frames");
  const std::uint32_t count = frames.Count();
  for (std::uint32_t i = 0; i < count; ++i) {
    const RefView e = frames.Element(i);
    const std::int64_t frame = Int(e.Element(0));
    const double time = SampleTime(e.Element(0));
    const Sample rotation = SampleChannel(cache, rotationChannel, time);
    const Sample position = SampleChannel(cache, positionChannel, time);
    const Sample focal = SampleChannel(cache, focalChannel, time);
    if (e.Kind() != RefKind::Array) continue;
    for (std::uint32_t c = 1; c <= 3; ++c) {
      const RefView ref = e.Element(c);
      if (ref.IsNull()) continue;
      block.NearWith(position.value[static_cast<int>(c - 1)], ref.Number(), 2e-5,
                     [&] { return fmt::format("camera {} pos", frame); });
    }
    for (std::uint32_t j = 0; j < 4; ++j) {
      const RefView ref = e.Element(4 + j);
      if (ref.IsNull()) continue;
      block.NearWith(rotation.value[static_cast<int>(j)], ref.Number(), 2e-5,
                     [&] { return fmt::format("camera {} rot", frame); });
    }
    const RefView ref = e.Element(8);
    if (!ref.IsNull()) {
      block.NearWith(focal.value.x, ref.Number(), 2e-4, [&] { return fmt::format("camera {} focal", frame); });
    }
  }
}

void CompareTransforms(const DemoStream& stream, RefView root, CurveCache& cache, MetricBlock& block) {
  const RefView transforms = root.Member("transforms");
  std::vector<std::uint16_t> channels;
  for (const DemoTrack& actor : stream.file.tracks) {
    if (actor.kind != kTrackSiFrame && actor.kind != kTrackLocatorMove && actor.kind != kTrackMotionMove &&
        actor.kind != kTrackMtp && actor.kind != kTrackMotion) {
      continue;
    }
    // The key must match the reference's spelling: an unnamed "siFrame" track is looked up as
    // "siFrame:None". A track without an entry is a failure here, whereas CompareSkinned passes
    // over it.
    const std::string key =
        fmt::format("{}:{}", ActorKindName(actor.kind), actor.name.empty() ? std::string_view("None") : actor.name);
    const RefView entry = transforms.Member(key);
    if (entry.IsNull()) {
      block.CheckWith(false, [&] { return "missing transform " + key; });
      continue;
    }
    channels.clear();
    // The slots of all groups become one flat list in group order, and entry u belongs to element
    // u + 1 of a reference frame: groups {4, 5} and {9} give channels 4, 5, 9 for elements 1, 2,
    // 3.
    for (const DemoTrackGroup& group : actor.groups) channels.insert(channels.end(), group.slots.begin(), group.slots.end());
    const RefView frames = entry.Member("frames");
    const std::uint32_t count = frames.Count();
    for (std::uint32_t i = 0; i < count; ++i) {
      const RefView e = frames.Element(i);
      const std::int64_t frame = Int(e.Element(0));
      const double time = SampleTime(e.Element(0));
      for (std::size_t u = 0; u < channels.size(); ++u) {
        const DemoCurve& curve = cache.Get(channels[u]);
        glm::vec4 v(0.0f);
        // The zeros in `v` could pass for a sampled value, so `ok` goes to CompareValues along
        // with them.
        const bool ok = curve.Sample(time, v);
        const float mine[4] = {v.x, v.y, v.z, v.w};
        CompareValues(block, mine, ok, e.Element(static_cast<std::uint32_t>(u + 1)), KeyComponentCount(curve.keyType),
                      2e-5, fmt::format("{} {} track {}", key, frame, u));
      }
    }
  }
}

void CompareSkinned(const DemoStream& stream, RefView root, CurveCache& cache, MetricBlock& block) {
  const RefView skinned = root.Member("skinned");
  for (const DemoTrack& actor : stream.file.tracks) {
    if (actor.kind != kTrackSkel) continue;
    const RefView entry = skinned.Member(actor.name);
    if (entry.IsNull()) continue;
    const RefView frames = entry.Member("frames");
    const std::uint32_t count = frames.Count();
    // Looks at every third entry. k is both the index in the frames array and the time sampled, so
    // the reference must have one entry per frame, counted from 0.
    for (std::uint32_t k = 0; k < count; k += 3) {
      const RefView e = frames.Element(k);
      if (e.Kind() != RefKind::Array) continue;
      const std::size_t bindings = std::min<std::size_t>(actor.groups.size(), e.Count());
      for (std::size_t b = 0; b < bindings; ++b) {
        const DemoTrackGroup& binding = actor.groups[b];
        const RefView p = e.Element(static_cast<std::uint32_t>(b));
        const Sample rotation = SampleChannel(cache, binding.firstRotationSlot, k);
        // A bone's entry is seven numbers, four of rotation and then three of translation. A
        // negative slot yields kNoSample and so fails wherever the reference has a number.
        const Sample translation = SampleChannel(cache, binding.firstOtherSlot, k);
        for (std::uint32_t j = 0; j < 4; ++j) {
          const RefView ref = p.Element(j);
          if (ref.IsNull()) continue;
          block.NearWith(rotation.value[static_cast<int>(j)], ref.Number(), 2e-5,
                         [&] { return fmt::format("{} {} bone {} q", actor.name, k, b); });
        }
        for (std::uint32_t j = 0; j < 3; ++j) {
          const RefView ref = p.Element(4 + j);
          if (ref.IsNull()) continue;
          block.NearWith(translation.value[static_cast<int>(j)], ref.Number(), 2e-5,
                         [&] { return fmt::format("{} {} bone {} t", actor.name, k, b); });
        }
      }
    }
  }
}

}  // namespace

// The index is the kind as the stream stores it, so the order of the names is fixed; 8 and above
// give "other". The names also begin the keys CompareTransforms looks up, so a changed spelling
// makes those lookups fail.
std::string_view ActorKindName(std::uint8_t kind) {
  static constexpr std::string_view kNames[] = {"camera",    "cameraParam",  "siFrame", "locator",
                                                "modelRoot", "skeleton", "motionPoints", "timeline"};
  return kind < std::size(kNames) ? kNames[kind] : "other";
}

// Builds a curve on the first request for a channel and returns the stored one after that. The
// channel alone is the key, which holds only while the stream and the frame limit of a cache stay
// the same.
const DemoCurve& CurveCache::Get(std::uint64_t channel) {
  const auto found = curves_.find(channel);
  if (found != curves_.end()) return found->second;
  DemoCurve& curve = curves_[channel];
  ++builds_;
  // A channel past the slot range builds as an absent one: an empty curve.
  const std::int32_t slot = channel <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                                ? static_cast<std::int32_t>(channel)
                                : -1;
  stream_.BuildCurve(slot, frameLimit_, curve);
  return curve;
}

DemoStreamReport CompareDemoStream(const DemoStream& stream, RefView root, std::uint64_t* curveBuilds) {
  DemoStreamReport report;
  // Read first because both the curve building and the cut-off in CompareKeys must use the same
  // last frame.
  const auto limit = static_cast<std::uint32_t>(Int(root.Member("sampledFrames")));
  CompareHeader(stream, root, report.header);
  CurveCache cache(stream, limit);
  CompareKeys(root, cache, limit, report.keys);
  CompareCamera(stream, root, cache, report.samples);
  CompareTransforms(stream, root, cache, report.samples);
  CompareSkinned(stream, root, cache, report.samples);
  CompareDemoEvents(stream, root.Member("events"), report.events);
  if (curveBuilds) *curveBuilds = cache.Builds();
  return report;
}

}  // namespace hv::animtest
