// Whole-file fixtures: DEMO streams, motion archives, rigs and help-bone
// tables, built from the node-tree, event-block and key-run writers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "support/anim/byte_writer.h"
#include "support/anim/event_block_writer.h"
#include "support/anim/node_tree_writer.h"

namespace hv::test::anim {

// ---------------------------------------------------------------------------
// DEMO streams: chunks padded to multiples of 16, so that every header
// packet's tree starts on a multiple of 16.

struct KeyPacketSpec {
  double time = 0.0;
  std::uint32_t startFrame = 0;
  std::uint32_t frameCount = 0;
  // Per slot its key run, or none (offset 0).
  std::vector<std::optional<std::vector<std::uint8_t>>> runs;
  std::optional<glm::vec3> offset;               // flag bit 2
  std::optional<std::vector<std::uint16_t>> slotFlags;  // flag bit 1
  std::uint32_t kept[2] = {0, 0};
  // Claims this many slots instead of runs.size() (for overrun tests).
  std::optional<std::uint32_t> slotCountOverride;
  // This many slots all point at one copy of runs[0] (for key floods).
  std::optional<std::uint32_t> sharedRun;
};

class DemoStreamWriter {
 public:
  // A chunk with `payload` from +16 (size padded to 16 unless `exactSize`).
  void Chunk(std::string_view tag, double time, const std::vector<std::uint8_t>& payload, bool pad = true);
  void Header(const std::vector<NodeSpec>& tree, double time = 0.0);
  void Events(double time, std::uint32_t id, const std::vector<EventSpec>& events);
  void Keys(const KeyPacketSpec& packet);
  // The first sound chunk (start time, total audio size, bytes from +32).
  void SoundFirst(double startTime, std::uint32_t totalSize, const std::vector<std::uint8_t>& audio);
  // A later sound chunk (bytes from +16).
  void SoundMore(const std::vector<std::uint8_t>& audio);
  void End(double time);
  // A raw chunk header with any size, for error cases.
  void RawHeader(std::string_view tag, std::uint32_t size);

  const std::vector<std::uint8_t>& Bytes() const { return w_.bytes; }
  std::vector<std::uint8_t> Take() { return std::move(w_.bytes); }

 private:
  ByteWriter w_;
};

// Events of the cutscene player's fixtures.
// A message functor ("ExecCommand" of kind 0xcee2edd67199) at `frame` whose
// "message" parameter is the name's 48-bit hash.
EventSpec MessageFunctorEvent(std::int32_t frame, std::string_view message);
// A "CreateModel" event at `frame` for the actor whose name hashes to its
// first code; `skinned` makes its second integer 1.
EventSpec CreateModelEvent(std::int32_t frame, std::string_view actor, bool skinned);

// A small whole stream: a "ROOT" node with one "MOTION" track ("MOVE" under a
// "MOTION" naming the actor) per entry of `actors`, the events at time 0, an
// end event at `frames` (the stream's frame count) and, when not empty, a
// sound stream of `audio`.
std::vector<std::uint8_t> WriteSmallDemoStream(std::uint32_t frames, const std::vector<EventSpec>& events,
                                               const std::vector<std::string>& actors = {},
                                               const std::vector<std::uint8_t>& audio = {});

// A stream of many slots and many small packets: one "MOVE" track whose
// groups of 255 hold `slots` translation channels (slots 0 to slots - 1), and
// `packets` key packets, packet i at frame i for one frame with an offset
// table of one slot (even i) or two (odd i); slot 0 has the key (i, i, i, 0)
// in each, slot 1 no keys.
std::vector<std::uint8_t> WriteWideDemoStream(std::uint16_t slots, std::uint32_t packets);

// ---------------------------------------------------------------------------
// Motion archives

struct MotionSpec {
  std::uint64_t pathCode = 0;
  std::vector<NodeSpec> tree;
  std::uint32_t magic = 0x0BFCA2D2;
  std::optional<std::uint32_t> sizeOverride;
};

std::vector<std::uint8_t> WriteMotionArchive(const std::vector<MotionSpec>& motions,
                                             std::uint32_t magic = 0x0C012B72);

// A "UNIT" node with a key layout: motion flags, frame count and divisor.
NodeSpec UnitNode(std::uint32_t flags, std::uint32_t frameCount, std::uint32_t divisor,
                  std::vector<GroupSpec> groups);

// The raw block of a motion's event node: outer id, then event lists.
std::vector<std::uint8_t> GaniEventBlock(std::uint32_t outerId,
                                         const std::vector<std::pair<std::uint32_t, std::vector<EventSpec>>>& lists);

// ---------------------------------------------------------------------------
// Rigs

struct RigUnitSpec {
  std::uint32_t type = 0;
  std::uint16_t slotRun = 0;  // +4 (type 11)
  std::uint16_t boneRun = 0;  // +6 (type 11)
  std::int16_t extra[2] = {0, 0};
  std::vector<std::pair<std::uint32_t, std::int16_t>> fields;  // s16 at offset
  glm::vec3 axis{0.0f};                                        // f32 at 32, 36, 40
};

RigUnitSpec RigRoot(std::int16_t rotationSlot, std::int16_t translationSlot);
// Types 2 and 4.
RigUnitSpec RigBoneUnit(std::uint32_t type, std::int16_t bone, std::int16_t slot);
RigUnitSpec RigType7(std::int16_t bone, std::int16_t rotationSlot, std::int16_t translationSlot);
RigUnitSpec RigTwoBone(std::int16_t upper, std::int16_t lower, std::int16_t end, std::int16_t targetSlot,
                       std::int16_t poleSlot, glm::vec3 axis);
RigUnitSpec RigThreeBone(std::int16_t first, std::int16_t upper, std::int16_t lower, std::int16_t end,
                         std::int16_t rotationSlot, std::int16_t targetSlot, std::int16_t poleSlot, glm::vec3 axis);
RigUnitSpec RigChain(std::int16_t firstBone, std::uint16_t boneCount, std::int16_t firstSlot, std::uint16_t slotCount);

struct RigParamSpec {
  std::uint32_t id = 0;
  std::string name;
  std::vector<float> values;
};

struct RigSpec {
  std::string name = "rig";
  std::uint32_t slotCount = 0;
  std::vector<RigUnitSpec> units;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bones;  // (kept, code)
  bool hasBoneTable = true;
  std::uint32_t paramValueCount = 0;
  std::vector<RigParamSpec> params;
  std::optional<std::uint32_t> unitCountOverride;
};

std::vector<std::uint8_t> WriteRig(const RigSpec& rig);

// ---------------------------------------------------------------------------
// Help-bone tables

struct HelpBoneSpec {
  std::uint16_t kind = 0;
  std::int16_t target = 0, driver = 0, parent = 0, reference = -1;
  float weight = 0.0f, minimum = 0.0f, maximum = 0.0f;
  std::uint32_t axis = 3;
  float secondScale = 0.0f, secondMinimum = 0.0f, secondMaximum = 0.0f;
  std::uint32_t secondAxis = 3;
  glm::vec3 a{0.0f}, b{0.0f};
};

std::vector<std::uint8_t> WriteFrdv(const std::vector<HelpBoneSpec>& entries);

}  // namespace hv::test::anim
