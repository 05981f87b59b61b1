// A cutscene stream for the self-test's stream tests, written by the landed
// stream and event-block writers, and its reference written from what the
// landed reader decodes (so an unmutated reference passes).
//
// Actors in stream order: 0 camera, 1 camera parameters, 2 locator "door",
// 3 unnamed locator, 4 model root "Hero", 5 skeleton "Hero" with three bone
// bindings. Channels: 0 camera rotation, 1 camera position, 2 focal length,
// 3 door, 4 unnamed locator, 5 model root, 6 and 7 the first bone's rotation
// and translation, 8 the second bone's rotation (kind 5), 9 the third bone's
// three-component value. Blocks of 10 frames start at 0, 10 and 20; the door
// is inactive in the second. Events: CreateModel, an unknown type with
// lists, ExecCommand with parameters, DemoEnd at frame 30.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "formats/demo/event_block.h"
#include "support/anim/event_block_writer.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "tools/animtest/demo_stream_test.h"
#include "tools/animtest/ref_json.h"

namespace hv::test {

// An event type the reader has no name for.
inline const std::uint32_t kUnknownEvent = HashName32("Glow");

// The command's parameters by name, as a reference names them.
inline std::string ParamName(std::uint32_t code) {
  // Compares hashes instead of reversing them, so only these five names come back as text. A code
  // matching none of them becomes its hex form, for example #1f for 0x1f. A parameter newly added
  // to the fixture's command needs its name in this list to appear by name in the reference.
  for (const char* name : {"count", "flag", "door", "speed", "where"})
    if (HashName32(name) == code) return name;
  return fmt::format("#{:x}", code);
}

// Builds one track node with its channel groups. The target property is attached only for a
// non-empty target, so the unnamed locator and the camera tracks carry no such property at all,
// rather than one holding an empty string.
inline anim::NodeSpec DemoTrackNode(const std::string& cls, std::vector<anim::GroupSpec> groups, const std::string& target = "") {
  anim::NodeSpec n(cls);
  n.hasLayout = true;
  n.groups = std::move(groups);
  if (!target.empty()) n.properties = {anim::PropertySpec{1, kDemoTargetNameCode, "targetName", 0, 0.0f, target}};
  return n;
}

// Declares which channels exist and how each is stored. Each ChannelSpec is channel number, key
// type, bit width, and the last two must agree with the run that DemoFixtureStream writes at the
// same position: channel 8 is declared as type 5 at 16 bits here and written by WriteKeyRun(5, 16,
// ...) there. Channel numbers run from 0 to 9 without gaps across the whole tree, not per track.
inline std::vector<anim::NodeSpec> DemoFixtureTree(std::uint32_t bone0, std::uint32_t bone1, std::uint32_t bone2) {
  using anim::ChannelSpec;
  using anim::GroupSpec;
  using anim::NodeSpec;
  NodeSpec camera("CAMERA");
  // Rotation comes before position within this group. DemoReference relies on that order when it
  // reads slots[0] as the camera's rotation and slots[1] as its position.
  camera.children = {DemoTrackNode("MOVE", {GroupSpec{1, 0, {ChannelSpec{0, 0, 16}, ChannelSpec{1, 3, 32}}}}),
                     DemoTrackNode("CameraParam", {GroupSpec{2, 0, {ChannelSpec{2, 1, 32}}}})};
  NodeSpec door("LOCATOR");
  door.children = {DemoTrackNode("MOVE", {GroupSpec{3, 0, {ChannelSpec{3, 3, 32}}}}, "door")};
  NodeSpec plain("LOCATOR");
  plain.children = {DemoTrackNode("MOVE", {GroupSpec{4, 0, {ChannelSpec{4, 3, 32}}}})};
  NodeSpec motion("MOTION");
  // The name sits on the MOTION node and again on both of its children, so the model root and the
  // skeleton each carry the target "Hero" themselves.
  motion.properties = {anim::PropertySpec{1, kDemoTargetNameCode, "targetName", 0, 0.0f, std::string("Hero")}};
  motion.children = {DemoTrackNode("MOVE", {GroupSpec{5, 0, {ChannelSpec{5, 3, 32}}}}, "Hero"),
                     DemoTrackNode("SKEL",
                                   {GroupSpec{bone0, 0, {ChannelSpec{6, 0, 16}, ChannelSpec{7, 3, 32}}},
                                    GroupSpec{bone1, 0, {ChannelSpec{8, 5, 16}}},
                                    GroupSpec{bone2, 0, {ChannelSpec{9, 6, 32}}}},
                                   "Hero")};
  NodeSpec root("ROOT");
  root.children = {camera, door, plain, motion};
  return {root};
}

// The first key only supplies the run's starting value and its frame byte is dropped, so the list
// needs at least one key and that byte is written as 0. Each later byte is a step from the key
// before: 0, 4, 6 puts keys on frames 0, 4 and 10 of the block.
inline std::vector<std::uint8_t> Vec3Run(std::initializer_list<std::pair<std::uint8_t, glm::vec4>> keys,
                                         unsigned type = 3) {
  auto it = keys.begin();
  const glm::vec4 first = it->second;
  std::vector<anim::RunKey> rest;
  for (++it; it != keys.end(); ++it) rest.push_back({it->first, it->second});
  return anim::WriteKeyRun(type, 32, first, rest);
}

// The three hashes bind the skeleton's groups to bones, so a caller can aim the same stream at
// another skeleton by passing other name hashes. The header goes in first, then three key packets
// in frame order, then the events, and Take hands over the finished bytes.
inline std::vector<std::uint8_t> DemoFixtureStream(std::uint32_t bone0 = HashName32("SKL_000_WAIST"),
                                                   std::uint32_t bone1 = HashName32("SKL_001_SPINE"),
                                                   std::uint32_t bone2 = HashName32("SKL_002_CHEST")) {
  using anim::KeyPacketSpec;
  using anim::WriteKeyRun;
  anim::DemoStreamWriter w;
  w.Header(DemoFixtureTree(bone0, bone1, bone2));
  // Quaternions are held as x, y, z, w here, so the identity is (0, 0, 0, 1). Both rotations are
  // normalized because their raw components do not have unit length.
  const glm::vec4 turn = glm::normalize(glm::vec4(0.0f, 0.4f, 0.0f, 1.0f));
  const glm::vec4 tilt = glm::normalize(glm::vec4(0.3f, 0.0f, 0.1f, 1.0f));
  for (std::uint32_t b = 0; b < 3; ++b) {
    const float s = static_cast<float>(b);
    // Block b starts at frame 10 * b and spans 10 frames, so the last one covers 20 to 30 and ends
    // on the frame of the DemoEnd event.
    KeyPacketSpec p{0.0, 10 * b, 10};
    // Runs are listed by channel number, so the position in this list is what ties a run to its
    // ChannelSpec. Mixing in s makes the blocks differ: the camera's x goes 0, 0.5, 1 in the first
    // block and 1, 1.5, 2 in the second. Not every channel joins up at the seam, though: the focal
    // length ends the first block at 42 and starts the second at 41.
    p.runs = {WriteKeyRun(0, 16, b == 1 ? turn : glm::vec4(0, 0, 0, 1), {{10, b == 1 ? tilt : turn}}),
              Vec3Run({{0, glm::vec4(s, 1.6f, -2.0f, 0)}, {4, glm::vec4(s + 0.5f, 1.6f, -1.5f, 0)}, {6, glm::vec4(s + 1, 1.7f, -1, 0)}}),
              WriteKeyRun(1, 32, glm::vec4(40.0f + s, 0, 0, 0), {{10, glm::vec4(42.0f + s, 0, 0, 0)}}),
              Vec3Run({{0, glm::vec4(1, 0, s, 0)}, {10, glm::vec4(1, 0, s + 1, 0)}}),
              Vec3Run({{0, glm::vec4(0, 2, s, 0)}}),
              // A block's last key and the next block's first share a frame.
              Vec3Run({{0, glm::vec4(s, 0, 0, 0)}, {5, glm::vec4(s + 0.25f, 0, 0, 0)}, {5, glm::vec4(s + 1, 0, 0, 0)}}),
              WriteKeyRun(0, 16, glm::vec4(0, 0, 0, 1), {{10, tilt}}),
              Vec3Run({{0, glm::vec4(0, 1, 0, 0)}, {10, glm::vec4(0, 1.1f, 0, 0)}}),
              WriteKeyRun(5, 16, turn, {{10, glm::vec4(0, 0, 0, 1)}}),
              Vec3Run({{0, glm::vec4(0.5f, 0.25f, 0.125f, 0)}, {10, glm::vec4(1, 0.5f, 0.25f, 0)}}, 6)};
    // One flag word per channel. The 2 stands at index 3, the door's only channel, and is set for
    // the middle block alone.
    if (b == 1) p.slotFlags = std::vector<std::uint16_t>{0, 0, 0, 2, 0, 0, 0, 0, 0, 0};
    w.Keys(p);
  }

  anim::EventSpec create;
  create.type = kEventCreateModel;
  create.sections = {{0, 30}};
  // The cast keeps the hash's 32 bits, so a hash above 0x7FFFFFFF is stored as a negative number.
  create.ints = {static_cast<std::int32_t>(HashName32("Hero")), 1};
  create.codes = {HashName48("Hero")};
  anim::EventSpec unknown;
  unknown.type = kUnknownEvent;
  unknown.sections = {{5, 8}, {12 | 0x40000000, 14}};
  unknown.ints = {7, -3};
  unknown.floats = {0.5f, -2.25f};
  unknown.codes = {HashName48("lamp"), 0x123456789ABCull};
  anim::EventSpec command;
  command.type = kEventExecCommand;
  command.sections = {{10, 20}};
  // Each entry is name hash, parameter type and index into the value list of that type. So count
  // and flag take ints 0 and 1 (3 and 1), door takes code 0 (doorA), speed takes float 0 (2.5),
  // and where starts at float 1 and takes three (1, 2, 3). Reordering ints, floats or codes below
  // means changing these indices too.
  const std::vector<anim::FunctorParamSpec> params = {
      {HashName32("count"), 4, 0}, {HashName32("flag"), 10, 1}, {HashName32("door"), 11, 0},
      {HashName32("speed"), 8, 0}, {HashName32("where"), 14, 1}};
  command.ints = anim::FunctorInts({3, 1}, params, anim::TailForm::kFour, 1, 0, 25);
  command.floats = {2.5f, 1.0f, 2.0f, 3.0f};
  command.codes = {HashName48("doorA"), 0, 0, HashName48("OpenDoor"), 0};
  anim::EventSpec end;
  end.type = kEventDemoEnd;
  end.sections = {{30, 30}};
  w.Events(0.0, 1, {create, unknown, command, end});
  return w.Take();
}

inline RefJson Numbers(const glm::vec4& v, int n) { return RefJson::Numbers(v, static_cast<std::size_t>(n)); }

inline std::string IdText(std::uint64_t id) { return fmt::format("#{:x}", id); }

// The reference of a parsed stream, sampling `frames` frames and taking keys
// up to `limit`.
inline RefJson DemoReference(const DemoStream& stream, std::uint32_t limit, std::uint32_t frames) {
  // The two bounds work differently: limit is the last frame whose keys are kept, while frames is
  // a count, so sampling stops at frames - 1. Covering frame 30 by both takes a limit of 30 and 31
  // frames.
  const DemoStreamFile& file = stream.file;
  RefJson root = RefJson::Object();
  root["length"] = file.firstEndFrame;
  root["sampledFrames"] = limit;
  root["loops"] = file.endCount;
  root["streamFrames"] = file.lastFrame;

  // One curve per slot, in slot order, so a slot number from a track group indexes this list
  // directly.
  std::vector<DemoCurve> curves(file.slots.size());
  for (std::size_t s = 0; s < curves.size(); ++s) stream.BuildCurve(static_cast<std::int32_t>(s), limit, curves[s]);
  // Returns false for a negative slot or one past the end and then leaves v as the caller set it.
  // The wide signed parameter lets both the groups' slot numbers and a negative "none" pass
  // through unchanged.
  const auto sample = [&](std::int64_t slot, std::uint32_t f, glm::vec4& v) {
    return slot >= 0 && static_cast<std::size_t>(slot) < curves.size() && curves[static_cast<std::size_t>(slot)].Sample(f, v);
  };

  RefJson actors = RefJson::Array();
  RefJson transforms = RefJson::Object();
  RefJson skinned = RefJson::Object();
  for (std::size_t a = 0; a < file.tracks.size(); ++a) {
    const DemoTrack& t = file.tracks[a];
    RefJson actor = RefJson::Object();
    actor["kind"] = animtest::ActorKindName(t.kind);
    // An unnamed actor gets an empty value here, but the word None in the keys of the transforms
    // object further down.
    actor["target"] = t.name.empty() ? RefJson() : RefJson(t.name);
    RefJson units = RefJson::Array();
    for (std::size_t g = 0; g < t.groups.size(); ++g) units.Push(static_cast<int>(g));
    actor["units"] = units;
    RefJson inactive = RefJson::Array();
    // Activity is asked one frame into the block because neighbouring blocks share their boundary
    // frame. Frame 10 belongs to the first block as well as the second, while frame 11 lies in the
    // second alone.
    for (const DemoKeyPacket& p : file.keyPackets)
      if (!stream.IsTrackActive(static_cast<std::int32_t>(a), std::int64_t{p.startFrame} + 1))
        inactive.Push(RefJson::Array({p.startFrame}));
    actor["inactiveBlocks"] = inactive;
    actors.Push(actor);

    if (t.kind == kTrackSkel) {
      RefJson list = RefJson::Array();
      for (std::uint32_t f = 0; f < frames; ++f) {
        RefJson bones = RefJson::Array();
        for (const DemoTrackGroup& g : t.groups) {
          // Every bone gives seven entries, four for the rotation and three for the translation,
          // with empty values for a part it has no channel for. The fixture's second bone has a
          // rotation only, so its last three stay empty.
          glm::vec4 q(0.0f), v(0.0f);
          const bool hasQ = sample(g.firstRotationSlot, f, q);
          const bool hasT = sample(g.firstOtherSlot, f, v);
          RefJson bone = RefJson::Array();
          for (int c = 0; c < 4; ++c) bone.Push(hasQ ? RefJson(q[c]) : RefJson());
          for (int c = 0; c < 3; ++c) bone.Push(hasT ? RefJson(v[c]) : RefJson());
          bones.Push(bone);
        }
        list.Push(bones);
      }
      RefJson entry = RefJson::Object();
      entry["frames"] = list;
      skinned[t.name] = entry;
    } else if (t.kind != kTrackCameraMove && t.kind != kTrackCameraParam && t.kind != kTrackOther) {
      RefJson list = RefJson::Array();
      for (std::uint32_t f = 0; f < frames; ++f) {
        // A row is the frame number followed by one entry per slot, in group order and then slot
        // order.
        RefJson e = RefJson::Array({f});
        for (const DemoTrackGroup& g : t.groups)
          for (std::uint16_t slot : g.slots) {
            glm::vec4 v(0.0f);
            // The key type is looked up only after sample succeeded, which also proves that slot
            // is a valid index into curves.
            e.Push(sample(slot, f, v) ? Numbers(v, KeyComponentCount(curves[slot].keyType)) : RefJson());
          }
        list.Push(e);
      }
      RefJson entry = RefJson::Object();
      entry["frames"] = list;
      transforms[fmt::format("{}:{}", animtest::ActorKindName(t.kind), t.name.empty() ? "None" : t.name)] = entry;
    }
  }
  root["actors"] = actors;

  RefJson tracks = RefJson::Array();
  for (std::size_t s = 0; s < curves.size(); ++s) {
    // Absent slots are left out, so a track's place in the list can differ from its slot number.
    // That is why the number is written as index.
    if (!file.slots[s].present) continue;
    RefJson keys = RefJson::Array();
    const DemoKey* last = nullptr;
    for (const DemoCurveSegment& seg : curves[s].segments)
      for (const DemoKey& k : curves[s].SegmentKeys(seg)) {
        // Drops keys past the limit, and a key on the same frame as the one kept just before it.
        // The channel 5 run ends the first block on frame 10 and the next begins there, so the
        // frame is listed once, with the earlier key's value.
        if (k.frame > limit || (last && last->frame == k.frame)) continue;
        last = &k;
        keys.Push(RefJson::Array({k.frame, Numbers(k.value, KeyComponentCount(curves[s].keyType))}));
      }
    RefJson track = RefJson::Object();
    track["index"] = static_cast<int>(s);
    track["keys"] = keys;
    tracks.Push(track);
  }
  root["tracks"] = tracks;

  const std::int32_t cam = file.FindTrack(kTrackCameraMove, "");
  const std::int32_t param = file.FindTrack(kTrackCameraParam, "");
  if (cam >= 0) {
    RefJson list = RefJson::Array();
    for (std::uint32_t f = 0; f < frames; ++f) {
      glm::vec4 q(0.0f), p(0.0f), focal(0.0f);
      const auto& slots = file.tracks[static_cast<std::size_t>(cam)].groups[0].slots;
      // The results for rotation and position are not looked at: with no such slot the zeros set
      // above are written. A missing focal length becomes an empty value instead.
      sample(slots[0], f, q);
      sample(slots[1], f, p);
      const bool hasFocal = param >= 0 && sample(file.tracks[static_cast<std::size_t>(param)].groups[0].slots[0], f, focal);
      list.Push(RefJson::Array({f, p.x, p.y, p.z, q.x, q.y, q.z, q.w, hasFocal ? RefJson(focal.x) : RefJson()}));
    }
    RefJson camera = RefJson::Object();
    camera["frames"] = list;
    root["camera"] = camera;
  }
  root["transforms"] = transforms;
  root["skinned"] = skinned;

  RefJson events = RefJson::Array();
  for (const DemoEvent* e : stream.EventsInOrder()) {
    RefJson r = RefJson::Object();
    const std::string_view name = DemoEventName(e->type);
    // A type without a name, such as the fixture's "Glow", is identified by its hex code.
    r["type"] = name.empty() ? IdText(e->type) : std::string(name);
    RefJson sections = RefJson::Array();
    for (const DemoEventSection& s : e->sections) {
      RefJson q = RefJson::Object();
      q["start"] = s.start;
      q["end"] = s.end;
      q["startOutsideBlock"] = s.startFlag;
      q["endOutsideBlock"] = s.endFlag;
      sections.Push(q);
    }
    r["sections"] = sections;
    if (e->type == kEventExecCommand) {
      r["functor"] = IdText(e->functorCode);
      r["length"] = e->length;
      RefJson interp = RefJson::Object();
      interp["count"] = e->interpolatedCount;
      r["interpolated"] = interp;
      RefJson raw = RefJson::Array();
      // Lists only the first rawIntCount ints, whereas events of other types list all of theirs.
      for (std::uint32_t i = 0; i < e->rawIntCount; ++i) raw.Push(e->ints[i]);
      r["rawInts"] = raw;
      RefJson params = RefJson::Object();
      for (const DemoEventParam& p : e->params) {
        RefJson v = RefJson::Object();
        switch (p.paramType) {
          // valueIndex counts within the list the type selects: ints, strings or floats. A bool is
          // written as the stored integer, not as true or false.
          case kParamInt: v["type"] = "int"; v["value"] = e->ints[p.valueIndex]; break;
          case kParamBool: v["type"] = "bool"; v["value"] = e->ints[p.valueIndex]; break;
          case kParamCode:
          case kParamCode2: v["type"] = "string"; v["value"] = IdText(e->strings[p.valueIndex]); break;
          case kParamFloat: v["type"] = "float"; v["value"] = e->floats[p.valueIndex]; break;
          default: {
            v["type"] = "vector";
            RefJson list = RefJson::Array();
            // A vector's components lie next to each other. For where, valueIndex 1 with three
            // components reads floats 1, 2 and 3.
            for (std::uint32_t c = 0; c < p.components; ++c) list.Push(e->floats[p.valueIndex + c]);
            v["value"] = list;
          }
        }
        params[ParamName(p.code)] = v;
      }
      r["params"] = params;
    } else {
      RefJson ints = RefJson::Array(), floats = RefJson::Array(), strings = RefJson::Array();
      for (std::int32_t i : e->ints) ints.Push(i);
      for (float f : e->floats) floats.Push(f);
      for (std::uint64_t s : e->strings) strings.Push(IdText(s));
      r["ints"] = ints;
      r["floats"] = floats;
      r["strings"] = strings;
    }
    events.Push(r);
  }
  root["events"] = events;
  return root;
}

}  // namespace hv::test
