/*
 * Builds complete binary fixtures in memory: chunked streams, motion archives, rigs and help-bone
 * tables. The writers share one pattern: reserve a zeroed offset table, append the items, then
 * patch each offset once its position is known. What an offset is measured from differs by format
 * and even within one, so check the base before moving anything. The stream writer builds each
 * payload in a separate ByteWriter and passes it to Chunk, which makes payload offsets independent
 * of the chunk's place in the stream.
 */
#include "support/anim/file_writers.h"

#include "support/anim/key_run_writer.h"

#include <algorithm>
#include <cstring>

#include "core/name_hash.h"
#include "formats/demo/event_block.h"
#include "formats/demo/node_tree.h"

namespace hv::test::anim {

// ---------------------------------------------------------------------------
// DEMO streams

void DemoStreamWriter::Chunk(std::string_view tag, double time, const std::vector<std::uint8_t>& payload, bool pad) {
  // The size is patched last, so it covers the 16-byte header and the padding. Padding aligns the
  // stream position, not the chunk's own length: after a 36-byte unpadded chunk, an empty padded
  // one runs from 36 to 64 and states 28.
  const std::size_t c = w_.Tell();
  w_.Tag(tag);
  w_.U32(0);
  w_.F64(time);
  w_.Bytes(payload);
  if (pad) w_.Align(16);
  w_.PatchU32(c + 4, static_cast<std::uint32_t>(w_.Tell() - c));
}

void DemoStreamWriter::Header(const std::vector<NodeSpec>& tree, double time) {
  ByteWriter p;
  // The first payload word tells the packets apart: 1 here, 2 for events, 0 for keys. With the 12
  // zeros, the tree starts 32 bytes into the chunk.
  p.U32(1);
  p.Zeros(12);
  WriteNodeTree(p, tree);
  Chunk("DEMO", time, p.bytes);
}

void DemoStreamWriter::Events(double time, std::uint32_t id, const std::vector<EventSpec>& events) {
  ByteWriter p;
  p.U32(2);
  // The packet starts at payload offset 12, already a multiple of 4, so WriteEventPacket adds no
  // padding before it.
  p.Zeros(8);
  WriteEventPacket(p, id, events);
  Chunk("DEMO", time, p.bytes);
}

void DemoStreamWriter::Keys(const KeyPacketSpec& k) {
  ByteWriter p;  // payload: offset 0 is C + 16
  // The real table size and the stated count `n` are kept apart, so an override changes only the
  // claim and not the bytes written.
  const std::size_t tableSlots = k.sharedRun ? *k.sharedRun : k.runs.size();
  const std::uint32_t n = k.slotCountOverride ? *k.slotCountOverride : static_cast<std::uint32_t>(tableSlots);
  std::uint32_t flags = 0;
  if (k.slotFlags) flags |= 2;
  if (k.offset) flags |= 4;
  p.U32(0);
  p.U32(flags);
  p.U32(k.startFrame);
  p.U32(k.frameCount);
  p.U32(n);
  p.U32(k.kept[0]);
  p.U32(k.kept[1]);
  // The table follows seven words, at payload offset 28. The optional offset vector comes next,
  // then the slot flags, then the runs: two slots without either option put the first run at 36.
  const std::size_t table = p.Tell();
  p.Zeros(4 * tableSlots);
  if (k.offset) {
    p.F32(k.offset->x);
    p.F32(k.offset->y);
    p.F32(k.offset->z);
  }
  if (k.slotFlags)
    for (std::uint16_t f : *k.slotFlags) p.U16(f);
  if (k.sharedRun) {
    // All slots are patched before the run is appended, so Tell() gives each the same offset. A
    // shared run needs runs[0] to be present and to hold a value.
    for (std::size_t s = 0; s < tableSlots; ++s) p.PatchU32(table + 4 * s, static_cast<std::uint32_t>(p.Tell()));
    p.Bytes(*k.runs.at(0));
  }
  for (std::size_t s = 0; s < k.runs.size() && !k.sharedRun; ++s) {
    // The table entry stays 0, which can't be mistaken for a run because offset 0 lies in the
    // packet's head.
    if (!k.runs[s]) continue;
    p.PatchU32(table + 4 * s, static_cast<std::uint32_t>(p.Tell()));
    p.Bytes(*k.runs[s]);
  }
  Chunk("DEMO", k.time, p.bytes);
}

void DemoStreamWriter::SoundFirst(double startTime, std::uint32_t totalSize, const std::vector<std::uint8_t>& audio) {
  ByteWriter p;
  // The caller's total may be larger than `audio` when SoundMore supplies the rest. No padding is
  // added, so the chunk size gives the exact number of audio bytes.
  p.U32(totalSize);
  p.Zeros(12);
  p.Bytes(audio);
  Chunk("SND ", startTime, p.bytes, false);
}

EventSpec MessageFunctorEvent(std::int32_t frame, std::string_view message) {
  EventSpec e;
  e.type = kEventExecCommand;
  e.sections = {{frame, frame + 1}};
  // One code parameter ("message", data type 11) at code index 0; the
  // functor kind is the second code from the end.
  e.ints = FunctorInts({}, {{HashName32("message"), 11, 0}}, TailForm::kThree);
  e.codes = {HashName48(message), 0, 0, 0xcee2edd67199ull, 0};
  return e;
}

EventSpec CreateModelEvent(std::int32_t frame, std::string_view actor, bool skinned) {
  EventSpec e;
  e.type = kEventCreateModel;
  e.sections = {{frame, frame + 1}};
  e.ints = {0, skinned ? 1 : 0};
  e.codes = {HashName48(actor)};
  return e;
}

std::vector<std::uint8_t> WriteSmallDemoStream(std::uint32_t frames, const std::vector<EventSpec>& events,
                                               const std::vector<std::string>& actors,
                                               const std::vector<std::uint8_t>& audio) {
  NodeSpec root("ROOT");
  for (const std::string& actor : actors) {
    const PropertySpec target{1, kDemoTargetNameCode, "targetName", 0, 0.0f, actor};
    NodeSpec move("MOVE");
    move.hasLayout = true;
    // The child count before the push serves as the slot number, so actor i gets slot i. No key
    // packets are written for these slots.
    move.groups = {GroupSpec{1, 0, {ChannelSpec{static_cast<std::uint16_t>(root.children.size()), 3, 32}}}};
    move.properties = {target};
    NodeSpec motion("MOTION");
    motion.properties = {target};
    motion.children = {move};
    root.children.push_back(motion);
  }
  DemoStreamWriter w;
  w.Header({root});
  std::vector<EventSpec> all = events;
  EventSpec end;
  end.type = kEventDemoEnd;
  end.sections = {{static_cast<std::int32_t>(frames), static_cast<std::int32_t>(frames) + 1}};
  all.push_back(end);
  w.Events(0.0, 1, all);
  if (!audio.empty()) w.SoundFirst(0.0, static_cast<std::uint32_t>(audio.size()), audio);
  // Converts frames to seconds at 60000/1001 frames per second: 60 frames end at 1.001.
  w.End(static_cast<double>(frames) / (60000.0 / 1001.0));
  return w.Take();
}

std::vector<std::uint8_t> WriteWideDemoStream(std::uint16_t slots, std::uint32_t packets) {
  NodeSpec move("MOVE");
  move.hasLayout = true;
  // A group holds at most 255 channels.
  for (std::uint32_t s = 0; s < slots; ++s) {
    // Slot 0 opens the first group, so back() below is valid. With 256 slots, group 1 holds 255
    // channels and group 2 holds one.
    if (s % 255 == 0) move.groups.push_back(GroupSpec{s / 255 + 1, 0, {}});
    move.groups.back().channels.push_back(ChannelSpec{static_cast<std::uint16_t>(s), 3, 32});
  }
  NodeSpec root("ROOT");
  root.children = {move};
  DemoStreamWriter w;
  w.Header({root});
  for (std::uint32_t i = 0; i < packets; ++i) {
    KeyPacketSpec k{0.0, i, 1};
    const float v = static_cast<float>(i);
    k.runs = {WriteKeyRun(3, 32, glm::vec4(v, v, v, 0.0f), {})};
    // The table length alternates between one and two slots, far below the channel count when
    // `slots` is large. No end chunk follows the packets.
    if (i % 2 == 1) k.runs.push_back(std::nullopt);
    w.Keys(k);
  }
  return w.Take();
}

void DemoStreamWriter::SoundMore(const std::vector<std::uint8_t>& audio) { Chunk("SND ", 0.0, audio, false); }

void DemoStreamWriter::End(double time) { Chunk("END ", time, {}); }

// Writes just 8 bytes, without the time field or a payload.
void DemoStreamWriter::RawHeader(std::string_view tag, std::uint32_t size) {
  w_.Tag(tag);
  w_.U32(size);
}

// ---------------------------------------------------------------------------
// Motion archives

std::vector<std::uint8_t> WriteMotionArchive(const std::vector<MotionSpec>& motions, std::uint32_t magic) {
  ByteWriter w;
  w.U32(magic);
  w.U32(static_cast<std::uint32_t>(motions.size()));
  w.Zeros(24);
  const std::size_t table = w.Tell();
  w.Zeros(16 * motions.size());
  for (std::size_t i = 0; i < motions.size(); ++i) {
    // Starts each motion on a multiple of 16, and its tree too, since four words precede it. Two
    // motions have their table at 32 to 64 and the first motion at 64.
    w.Align(16);
    const std::size_t b = w.Tell();
    std::memcpy(w.bytes.data() + table + 16 * i, &motions[i].pathCode, 8);
    w.PatchU32(table + 16 * i + 8, static_cast<std::uint32_t>(b));
    w.U32(motions[i].magic);
    w.U32(16);
    w.U32(0);
    w.U32(0);
    WriteNodeTree(w, motions[i].tree);
    // Measured before the next motion's alignment, so the size leaves out the padding between
    // motions.
    w.PatchU32(b + 8, motions[i].sizeOverride ? *motions[i].sizeOverride : static_cast<std::uint32_t>(w.Tell() - b));
  }
  return std::move(w.bytes);
}

NodeSpec UnitNode(std::uint32_t flags, std::uint32_t frameCount, std::uint32_t divisor, std::vector<GroupSpec> groups) {
  NodeSpec n("UNIT");
  n.hasLayout = true;
  n.layoutWords[0] = 0;
  n.layoutWords[1] = flags;
  n.layoutWords[2] = frameCount;
  n.layoutWords[3] = divisor;
  n.groups = std::move(groups);
  return n;
}

std::vector<std::uint8_t> GaniEventBlock(std::uint32_t outerId,
                                         const std::vector<std::pair<std::uint32_t, std::vector<EventSpec>>>& lists) {
  ByteWriter w;
  w.U32(outerId);
  w.U16(static_cast<std::uint16_t>(lists.size()));
  w.U16(0);
  const std::size_t table = w.Tell();
  w.Zeros(4 * lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::size_t l = WriteEventPacket(w, lists[i].first, lists[i].second);
    // The writer started empty, so the returned position is also the offset from the block's
    // start. The event offsets inside each packet count from that packet instead.
    w.PatchU32(table + 4 * i, static_cast<std::uint32_t>(l));
  }
  return std::move(w.bytes);
}

// ---------------------------------------------------------------------------
// Rigs

RigUnitSpec RigRoot(std::int16_t rotationSlot, std::int16_t translationSlot) {
  RigUnitSpec u;
  u.type = 1;
  u.fields = {{16, rotationSlot}, {18, translationSlot}};
  return u;
}

RigUnitSpec RigBoneUnit(std::uint32_t type, std::int16_t bone, std::int16_t slot) {
  RigUnitSpec u;
  u.type = type;
  u.fields = {{16, bone}, {18, slot}};
  return u;
}

RigUnitSpec RigType7(std::int16_t bone, std::int16_t rotationSlot, std::int16_t translationSlot) {
  RigUnitSpec u;
  u.type = 7;
  u.fields = {{16, bone}, {18, rotationSlot}, {20, translationSlot}};
  return u;
}

RigUnitSpec RigTwoBone(std::int16_t upper, std::int16_t lower, std::int16_t end, std::int16_t targetSlot,
                       std::int16_t poleSlot, glm::vec3 axis) {
  RigUnitSpec u;
  u.type = 3;
  // The fields don't follow the parameter order: the end bone goes last, after both slots. They
  // start at 48 because the axis fills bytes 32 to 43.
  u.fields = {{48, upper}, {50, lower}, {52, targetSlot}, {54, poleSlot}, {56, end}};
  u.axis = axis;
  return u;
}

RigUnitSpec RigThreeBone(std::int16_t first, std::int16_t upper, std::int16_t lower, std::int16_t end,
                         std::int16_t rotationSlot, std::int16_t targetSlot, std::int16_t poleSlot, glm::vec3 axis) {
  RigUnitSpec u;
  u.type = 8;
  u.fields = {{48, first}, {50, upper}, {52, lower}, {54, rotationSlot}, {56, targetSlot}, {58, poleSlot}, {60, end}};
  u.axis = axis;
  return u;
}

RigUnitSpec RigChain(std::int16_t firstBone, std::uint16_t boneCount, std::int16_t firstSlot, std::uint16_t slotCount) {
  RigUnitSpec u;
  u.type = 11;
  u.boneRun = boneCount;
  u.slotRun = slotCount;
  u.fields = {{16, firstBone}, {18, firstSlot}};
  return u;
}

// Lays out an eight-word header, the unit table, 64-byte units, the name, then the optional bone
// and parameter tables. The header's offsets are patched as each part is reached, and stay 0 for a
// table that isn't written. With two units, the table is at 32 and the units at 40 and 104.
std::vector<std::uint8_t> WriteRig(const RigSpec& rig) {
  ByteWriter w;
  const std::uint32_t unitCount =
      rig.unitCountOverride ? *rig.unitCountOverride : static_cast<std::uint32_t>(rig.units.size());
  w.U32(0x21EA256C);
  w.U32(0);  // name offset
  w.U32(0);
  w.U32(unitCount);
  w.U32(rig.slotCount);
  w.U32(0);
  w.U32(0);  // bone table
  w.U32(0);  // parameter table
  const std::size_t table = w.Tell();
  w.Zeros(4 * rig.units.size());
  for (std::size_t i = 0; i < rig.units.size(); ++i) {
    const RigUnitSpec& u = rig.units[i];
    const std::size_t o = w.Tell();
    w.PatchU32(table + 4 * i, static_cast<std::uint32_t>(o));
    w.Zeros(64);
    w.PatchU32(o, u.type);
    w.PatchU16(o + 4, u.slotRun);
    w.PatchU16(o + 6, u.boneRun);
    w.PatchU16(o + 8, static_cast<std::uint16_t>(u.extra[0]));
    w.PatchU16(o + 10, static_cast<std::uint16_t>(u.extra[1]));
    // Field offsets must be at most 62 to stay inside the unit, and must avoid 32 to 43, which the
    // axis overwrites just below.
    for (const auto& [at, value] : u.fields) w.PatchU16(o + at, static_cast<std::uint16_t>(value));
    std::memcpy(w.bytes.data() + o + 32, &u.axis.x, 4);
    std::memcpy(w.bytes.data() + o + 36, &u.axis.y, 4);
    std::memcpy(w.bytes.data() + o + 40, &u.axis.z, 4);
  }
  w.PatchU32(4, static_cast<std::uint32_t>(w.Tell()));
  w.CString(rig.name);
  w.Align(4);
  // An empty bone list still gets a table with count 0, which differs from having no table.
  if (rig.hasBoneTable) {
    w.PatchU32(24, static_cast<std::uint32_t>(w.Tell()));
    w.U32(static_cast<std::uint32_t>(rig.bones.size()));
    for (const auto& [kept, code] : rig.bones) {
      w.U32(kept);
      w.U32(code);
    }
  }
  if (!rig.params.empty()) {
    const std::size_t q = w.Tell();
    w.PatchU32(28, static_cast<std::uint32_t>(q));
    w.U32(rig.paramValueCount);
    w.U32(static_cast<std::uint32_t>(rig.params.size()));
    const std::size_t offsets = w.Tell();
    w.Zeros(4 * rig.params.size());
    for (std::size_t i = 0; i < rig.params.size(); ++i) {
      const std::size_t e = w.Tell();
      // Relative to the parameter table, unlike the unit offsets, which count from the file's
      // start. A single parameter's entry is at 12.
      w.PatchU32(offsets + 4 * i, static_cast<std::uint32_t>(e - q));
      w.U32(rig.params[i].id);
      w.Zeros(12);
      // Names are cut at 12 bytes, and one of exactly 12 has no terminating zero. Missing values
      // are written as 0 and extra ones are dropped, so all entries have the same size.
      std::memcpy(w.bytes.data() + e + 4, rig.params[i].name.data(), std::min<std::size_t>(rig.params[i].name.size(), 12));
      for (std::uint32_t k = 0; k < rig.paramValueCount; ++k)
        w.F32(k < rig.params[i].values.size() ? rig.params[i].values[k] : 0.0f);
    }
  }
  return std::move(w.bytes);
}

// ---------------------------------------------------------------------------
// Help-bone tables

std::vector<std::uint8_t> WriteFrdv(const std::vector<HelpBoneSpec>& entries) {
  ByteWriter w;
  w.Tag("FRDV");
  w.U32(0);
  w.U32(static_cast<std::uint32_t>(entries.size()));
  w.U32(0);
  const std::size_t table = w.Tell();
  w.Zeros(4 * entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HelpBoneSpec& h = entries[i];
    const std::size_t e = w.Tell();
    // Counted from the file's start. With two entries, the first is at 16 + 8 = 24 and the second
    // 128 bytes later, at 152.
    w.PatchU32(table + 4 * i, static_cast<std::uint32_t>(e));
    w.U16(h.kind);
    // The cast keeps the bits of a negative index, so -1 is stored as 0xFFFF.
    w.U16(static_cast<std::uint16_t>(h.target));
    w.U16(static_cast<std::uint16_t>(h.driver));
    w.U16(0);
    w.U16(static_cast<std::uint16_t>(h.parent));
    w.U16(static_cast<std::uint16_t>(h.reference));
    w.Zeros(4);
    w.F32(h.weight);
    w.Zeros(4);
    w.F32(h.minimum);
    w.F32(h.maximum);
    w.U32(h.axis);
    w.F32(h.secondScale);
    w.Zeros(4);
    w.F32(h.secondMinimum);
    w.F32(h.secondMaximum);
    w.U32(h.secondAxis);
    w.Zeros(8);
    w.F32(h.a.x);
    w.F32(h.a.y);
    w.F32(h.a.z);
    w.Zeros(4);
    w.F32(h.b.x);
    w.F32(h.b.y);
    w.F32(h.b.z);
    // The fields end at byte 92 of the entry, so adding or resizing one means changing this number
    // to keep entries at 128 bytes.
    w.Zeros(128 - 92);
  }
  return std::move(w.bytes);
}

}  // namespace hv::test::anim
