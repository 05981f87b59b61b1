/*
 * Compares a decoded motion with its reference: frame count, units, track keys, sampled values and
 * events. Units are looked up by id, so their order is free, whereas tracks, keys and events are
 * paired by position. A differing key or event count is recorded as one failure and the common
 * leading part is still compared. All results go into three metric blocks, which keep counting
 * after a failure.
 */
#include "tools/animtest/motion_track_test.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <glm/vec4.hpp>

#include "formats/anim/motion.h"
#include "formats/demo/track_keys.h"

namespace hv::animtest {

std::int64_t TruncateNumber(double value) {
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
  // settled before the cast. 2.9 gives 2 and -2.9 gives -2.
  if (std::isnan(value)) return 0;
  // 2^63 is exact in a double; anything at or past it saturates.
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

namespace {

// Keeps the low 32 bits of the 64-bit value, so a reference that writes an integer as unsigned
// still matches: 4294967295 becomes -1.
std::int32_t AsInt32(double value) { return static_cast<std::int32_t>(TruncateNumber(value)); }

// A number element of an array, or 0 when missing or of another kind.
double NumberAt(RefView array, std::uint32_t i) { return array.Element(i).Number(); }

void CompareUnitTracks(MetricBlock& keys, RefView unitRef, const anim::GaniUnit& unit, std::string_view name) {
  const RefView tracks = unitRef.Member("tracks");
  const std::size_t trackCount = std::min<std::size_t>(tracks.Count(), unit.tracks.size());
  for (std::size_t t = 0; t < trackCount; ++t) {
    const anim::KeyTrack& track = unit.tracks[t];
    const RefView ref = tracks.Element(static_cast<std::uint32_t>(t)).Member("keys");
    const std::uint32_t r = ref.Count();
    keys.CheckWith(track.keys.size() == r,
                   [&] { return fmt::format("{} track {} key count mine {} ref {}", name, t, track.keys.size(), r); });
    // The track's kind decides how many of the four stored values are compared; the others are
    // ignored.
    const int components = KeyComponentCount(track.kind);
    const std::size_t keyCount = std::min<std::size_t>(r, track.keys.size());
    for (std::size_t k = 0; k < keyCount; ++k) {
      const anim::Key& key = track.keys[k];
      const RefView refKey = ref.Element(static_cast<std::uint32_t>(k));
      // A reference key is a pair: element 0 is the frame, element 1 the array of values.
      keys.Check(static_cast<std::int32_t>(key.frame) == AsInt32(NumberAt(refKey, 0)), "key frame");
      const float mine[4] = {key.value.x, key.value.y, key.value.z, key.value.w};
      // The program's value is passed as present, so a key whose value array is null or missing in
      // the reference counts as a failure.
      CompareValues(keys, mine, true, refKey.Element(1), components, 3e-6, fmt::format("{} key {}", name, k));
    }
  }
}

void CompareUnitSamples(MetricBlock& samples, RefView frames, const anim::GaniUnit& unit, std::string_view name) {
  // A unit without an entry under its name gives a null view here and simply has no samples to
  // compare.
  if (frames.Kind() != RefKind::Array) return;
  const std::uint32_t count = frames.Count();
  // The element index is the frame number itself, so the step of 2 visits frames 0, 2, 4 and so
  // on.
  for (std::uint32_t f = 0; f < count; f += 2) {
    const RefView e = frames.Element(f);
    // One element is a flat list: places 0 to 3 hold the rotation, 4 to 6 the translation. A null
    // in the first place of either part means the reference has no value for it, and a negative
    // track index means the unit has none.
    if (unit.firstRotationTrack >= 0 && e.Count() >= 1 && !e.Element(0).IsNull()) {
      const glm::vec4 q = anim::Gani::SampleTrack(unit, unit.firstRotationTrack, f);
      // Components are compared one by one, so here, unlike in a comparison by angle, q and -q do
      // not match.
      for (int c = 0; c < 4; ++c) {
        samples.NearWith(q[c], NumberAt(e, static_cast<std::uint32_t>(c)), 2e-5,
                         [&] { return fmt::format("{} frame {} q", name, f); });
      }
    }
    if (unit.firstOtherTrack >= 0 && e.Count() > 4 && !e.Element(4).IsNull()) {
      const glm::vec4 t = anim::Gani::SampleTrack(unit, unit.firstOtherTrack, f);
      for (int c = 0; c < 3; ++c) {
        samples.NearWith(t[c], NumberAt(e, static_cast<std::uint32_t>(4 + c)), 2e-5,
                         [&] { return fmt::format("{} frame {} t", name, f); });
      }
    }
  }
}

void CompareEvents(MetricBlock& events, RefView ref, const anim::Gani& motion) {
  const std::uint32_t r = ref.Count();
  events.CheckWith(motion.events.size() == r,
                   [&] { return fmt::format("event count mine {} ref {}", motion.events.size(), r); });
  // Pairing is by position: an event missing in the middle makes the later ones compare against
  // their neighbours.
  const std::size_t n = std::min<std::size_t>(r, motion.events.size());
  for (std::size_t i = 0; i < n; ++i) {
    const DemoEvent& event = motion.events[i].event;
    const RefView refEvent = ref.Element(static_cast<std::uint32_t>(i));
    // The reference may give the type as a name or as "#" and hex digits; both end as the same
    // kind of 32-bit id.
    events.Check(event.type == IdFromText32(refEvent.Member("type").Text()), "event type");
    const RefView sections = refEvent.Member("sections");
    events.Check(event.sections.size() == sections.Count(), "event sections");
    const std::size_t sectionCount = std::min<std::size_t>(sections.Count(), event.sections.size());
    for (std::size_t j = 0; j < sectionCount; ++j) {
      const double start = sections.Element(static_cast<std::uint32_t>(j)).Member("start").Number();
      events.Check(event.sections[j].start == AsInt32(start), "event start");
    }
    const RefView ints = refEvent.Member("ints");
    const std::size_t intCount = std::min<std::size_t>(ints.Count(), event.ints.size());
    for (std::size_t k = 0; k < intCount; ++k) {
      events.Check(event.ints[k] == AsInt32(NumberAt(ints, static_cast<std::uint32_t>(k))), "event int");
    }
  }
}

}  // namespace

MotionTrackReport CompareMotionTracks(RefView root, const anim::Gani& motion) {
  MotionTrackReport report;
  report.keys.Check(static_cast<std::int64_t>(motion.frameCount) == TruncateNumber(root.Member("frames").Number()),
                    "frames");
  const RefView bones = root.Member("bones");
  report.keys.Check(bones.Count() == motion.units.size(), "unit count");
  const RefView perFrame = root.Member("perFrame");
  const std::uint32_t boneCount = bones.Count();
  for (std::uint32_t b = 0; b < boneCount; ++b) {
    const RefView unitRef = bones.Element(b);
    const std::string_view name = unitRef.Member("unit").Text();
    // The stored hash has no "#". Without the added one it would be hashed like a name instead of
    // read as hex; "1a2b" must give 6699.
    const std::uint32_t id = IdFromText32("#" + std::string(unitRef.Member("hash").Text()));
    const anim::GaniUnit* unit = motion.FindUnit(id);
    // A missing unit costs one failure, and the remaining units are still compared.
    if (!unit) {
      report.keys.CheckWith(false, [&] { return fmt::format("unit {} missing", name); });
      continue;
    }
    // Only the low byte is kept, matching the width of the unit's flags: 257 compares as 1.
    const auto flags = static_cast<std::uint8_t>(TruncateNumber(unitRef.Member("flags").Number()) & 0xFF);
    report.keys.Check(unit->flags == flags, "unit flags");
    CompareUnitTracks(report.keys, unitRef, *unit, name);
    // Samples are keyed by the unit's name, while the unit itself was found by its hash.
    CompareUnitSamples(report.samples, perFrame.Member(name), *unit, name);
  }
  CompareEvents(report.events, root.Member("events"), motion);
  return report;
}

}  // namespace hv::animtest
