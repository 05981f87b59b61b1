// Motions for the self-test's motion tests, written by the landed motion
// archive writer and decoded by the landed reader, and references written
// from what the reader decoded (so an unmutated reference passes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "core/name_hash.h"
#include "formats/anim/motion.h"
#include "formats/demo/track_keys.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "tools/animtest/ref_json.h"

namespace hv::test {

inline constexpr std::uint32_t kNeckId = 0x1A2B3C4D;
inline constexpr std::uint32_t kArmId = 0x00000055;
inline constexpr std::uint32_t kToeId = 0xC0FFEE01;

// A rig-driven motion of `frames` frames: "neck" with a translation track of
// three keys and a rotation track, "arm" with a scalar and a four-component
// track, "toe" without tracks; two events with sections and integers.
inline anim::MotionSpec TrackMotion(std::uint64_t id, std::uint32_t frames) {
  using namespace test::anim;
  const glm::vec4 turn = glm::normalize(glm::vec4(0.0f, 0.3f, 0.0f, 1.0f));
  GroupSpec neck{kNeckId, ::hv::anim::kUnitLoop,
                 {ChannelSpec{0, 3, 32, false,
                              WriteKeyRun(3, 32, glm::vec4(0.1f, 1.5f, 0.2f, 0.0f),
                                          {{3, glm::vec4(0.2f, 1.25f, 0.5f, 0.0f)}, {4, glm::vec4(0.3f, 1.0f, 0.75f, 0.0f)}})},
                  ChannelSpec{1, 0, 16, false, WriteKeyRun(0, 16, glm::vec4(0, 0, 0, 1), {{7, turn}})}}};
  GroupSpec arm{kArmId, 0,
                {ChannelSpec{2, 1, 32, false, WriteKeyRun(1, 32, glm::vec4(2.0f, 0, 0, 0), {{5, glm::vec4(4.0f, 0, 0, 0)}})},
                 ChannelSpec{3, 4, 32, false, WriteKeyRun(4, 32, glm::vec4(1, 2, 3, 4), {})}}};
  GroupSpec toe{kToeId, 0, {}};
  NodeSpec unit = UnitNode(::hv::anim::kGaniRigDriven, frames, 5, {neck, arm, toe});

  EventSpec step;
  step.type = HashName32("Footstep");
  step.sections = {{2, 3}, {5, 6}};
  step.ints = {7, -9};
  EventSpec sound;
  sound.type = 0x12345678;
  sound.sections = {{4, 4}};
  sound.ints = {1};
  NodeSpec events;
  events.classCode = 0x1622762D;
  events.raw = GaniEventBlock(0xAABBCCDD, {{0x11111, {step, sound}}});

  NodeSpec root("ROOT");
  root.children = {unit, events};
  return anim::MotionSpec{id, {root}};
}

inline const char* UnitLabel(std::uint32_t id) {
  return id == kNeckId ? "neck" : id == kArmId ? "arm" : id == kToeId ? "toe" : "unit";
}

// The reference of `motion` as the landed reader decodes it, "perFrame" with
// one element per frame.
inline RefJson TrackReference(const ::hv::anim::Gani& motion) {
  RefJson root = RefJson::Object();
  root["frames"] = motion.frameCount;
  RefJson bones = RefJson::Array();
  RefJson perFrame = RefJson::Object();
  for (const ::hv::anim::GaniUnit& unit : motion.units) {
    RefJson u = RefJson::Object();
    u["hash"] = fmt::format("{:08x}", unit.id);
    u["unit"] = UnitLabel(unit.id);
    u["flags"] = static_cast<int>(unit.flags);
    RefJson tracks = RefJson::Array();
    for (const ::hv::anim::KeyTrack& track : unit.tracks) {
      RefJson keys = RefJson::Array();
      const auto n = static_cast<std::size_t>(KeyComponentCount(track.kind));
      for (const ::hv::anim::Key& key : track.keys) keys.Push(RefJson::Array({key.frame, RefJson::Numbers(key.value, n)}));
      RefJson t = RefJson::Object();
      t["keys"] = keys;
      tracks.Push(t);
    }
    u["tracks"] = tracks;
    bones.Push(u);
    RefJson frames = RefJson::Array();
    for (std::uint32_t f = 0; f < motion.frameCount; ++f) {
      RefJson e = RefJson::Array();
      const glm::vec4 q = ::hv::anim::Gani::SampleTrack(unit, unit.firstRotationTrack, f);
      const glm::vec4 t = ::hv::anim::Gani::SampleTrack(unit, unit.firstOtherTrack, f);
      for (int c = 0; c < 4; ++c) e.Push(unit.firstRotationTrack >= 0 ? RefJson(q[c]) : RefJson());
      for (int c = 0; c < 3; ++c) e.Push(unit.firstOtherTrack >= 0 ? RefJson(t[c]) : RefJson());
      frames.Push(e);
    }
    perFrame[UnitLabel(unit.id)] = frames;
  }
  root["bones"] = bones;
  root["perFrame"] = perFrame;
  RefJson events = RefJson::Array();
  for (const ::hv::anim::GaniEvent& ge : motion.events) {
    RefJson e = RefJson::Object();
    e["type"] = fmt::format("#{:x}", ge.event.type);
    RefJson sections = RefJson::Array();
    for (const auto& s : ge.event.sections) {
      RefJson section = RefJson::Object();
      section["start"] = s.start;
      sections.Push(section);
    }
    RefJson ints = RefJson::Array();
    for (std::int32_t v : ge.event.ints) ints.Push(v);
    e["sections"] = sections;
    e["ints"] = ints;
    events.Push(e);
  }
  root["events"] = events;
  return root;
}

}  // namespace hv::test
