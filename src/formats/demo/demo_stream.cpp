/*
 * Turns a cutscene file into curves that can be sampled and a sorted event list. Load takes the
 * audio out first, then Parse walks the chunks, reads the node tree, finds the end frames and
 * calls BuildTracks, whose slot table tells BuildCurves how to decode each slot's keys. Slot
 * numbers tie the parts together: they index the slot table, the curves and the offset table of a
 * key packet. SampleCurve and the pose samplers built on it read those curves, so they have
 * nothing to work on before a successful Load.
 */
#include "formats/demo/demo_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "formats/demo/sound_stream.h"

namespace hv {

namespace {

constexpr std::uint32_t kTagDemo = FourCC('D', 'E', 'M', 'O');
constexpr std::uint32_t kTagSound = FourCC('S', 'N', 'D', ' ');
constexpr std::uint32_t kTagEnd = FourCC('E', 'N', 'D', ' ');
constexpr std::uint32_t kTagSys = FourCC('S', 'Y', 'S', ' ');

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Keys the key packets may decode in total. A well-formed file stores every
// key in bits of its own (at least 9 per key), so twice the packets' bytes
// leaves room for runs that two channels share.
std::uint64_t KeyBudget(const DemoStreamFile& file) {
  std::uint64_t bytes = 0;
  for (const DemoKeyPacket& k : file.keyPackets) bytes += k.chunkEnd - k.payloadStart;
  // Packets with 1000 payload bytes in total give 67536 keys. Key packets come only from chunks of
  // 32 bytes or more, so chunkEnd is at least 16 past payloadStart and the subtraction cannot
  // wrap.
  return 2 * bytes + 65536;
}

}  // namespace

bool DemoTimeToFrame(double seconds, std::int32_t& frame) {
  if (std::isnan(seconds)) return false;
  const double f = std::round(seconds * kDemoFramesPerSecond);
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  // Clamped before the cast, since converting a double outside the i32 range is undefined;
  // infinities land on the limits too. 10 seconds is 599.4 and gives frame 599.
  frame = f <= lo ? std::numeric_limits<std::int32_t>::min()
                  : f >= hi ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(f);
  return true;
}

bool DemoStreamFile::Parse(std::vector<std::uint8_t> file, std::string* error) {
  // The object keeps the whole file, because AppendSegment later reads the key runs from these
  // bytes through the packets' absolute offsets.
  bytes = std::move(file);
  chunks.clear();
  nodes.clear();
  keyPackets.clear();
  eventPackets.clear();
  slots.clear();
  tracks.clear();
  firstEndFrame = lastFrame = endCount = 0;
  endTime = 0.0;
  soundChunkCount = 0;

  const ByteSpan all(bytes);
  bool haveHeader = false;
  std::uint64_t headerOffset = 0;
  // The offset vector the next key packet inherits, when there is one.
  bool inheritedOffset = false;
  glm::vec3 inherited{0.0f};

  std::uint64_t c = 0;
  while (SpanHas(all.size(), c, 8)) {
    const std::uint32_t tag = ReadU32(all, c);
    const std::uint32_t size = ReadU32(all, c + 4);
    // Tested before the size check, which would otherwise report a zero size as bad instead of
    // ending the walk.
    if (size == 0) break;
    if (size < 8 || !SpanHas(all.size(), c, size)) {
      SetError(error, fmt::format("chunk at {:#x} has bad size {:#x}", c, size));
      return false;
    }
    DemoChunk chunk{tag, c, size, 0.0};
    if (size >= 16 && tag != kTagSys) chunk.time = ReadF64(all, c + 8);
    chunks.push_back(chunk);

    // The span begins at the file's start and ends with the chunk, so offsets stay absolute while
    // the chunk's end is the limit.
    const ByteSpan inChunk = all.first(c + size);
    if (tag == kTagEnd) {
      endTime = chunk.time;
    } else if (tag == kTagSound) {
      ++soundChunkCount;
    } else if (tag == kTagDemo && size >= 32) {
      const std::uint32_t packetType = ReadU32(inChunk, c + 16);
      if (packetType == 1) {
        if (!haveHeader) {
          haveHeader = true;
          headerOffset = c;
        }
      } else if (packetType == 2) {
        DemoEventPacket packet;
        packet.time = chunk.time;
        if (DemoTimeToFrame(chunk.time, packet.frame)) {
          // The result is not looked at: a packet whose reading stopped early is kept with the
          // events it has so far.
          ReadDemoEventPacket(inChunk, c + 28, packet.id, packet.events);
          eventPackets.push_back(std::move(packet));
        }
      } else if (packetType == 0) {
        const std::uint32_t n = ReadU32(inChunk, c + 32);
        // n comes from the file, so the table must fit before anything is sized by it; the check
        // also covers the direct reads of the offsets below. With n = 10 the table ends at C+84.
        if (SpanHas(c + size, c + 44, 4ull * n)) {
          DemoKeyPacket packet;
          packet.time = chunk.time;
          packet.flags = ReadU32(inChunk, c + 20);
          packet.startFrame = ReadU32(inChunk, c + 24);
          packet.frameCount = ReadU32(inChunk, c + 28);
          packet.slotCount = n;
          packet.kept[0] = ReadU32(inChunk, c + 36);
          packet.kept[1] = ReadU32(inChunk, c + 40);
          packet.keyOffsets.resize(n);
          for (std::uint32_t i = 0; i < n; ++i) packet.keyOffsets[i] = ReadU32LE(all.data() + c + 44 + 4ull * i);
          // p moves past the optional parts that are present. For n = 10 the slot flags sit at
          // C+96 after an offset vector, or at C+84 without one.
          std::uint64_t p = c + 44 + 4ull * n;
          if (packet.flags & 4) {
            packet.hasOwnOffset = true;
            packet.ownOffset = glm::vec3(ReadF32(inChunk, p), ReadF32(inChunk, p + 4), ReadF32(inChunk, p + 8));
            p += 12;
          }
          if (packet.hasOwnOffset) {
            packet.hasOffset = true;
            packet.offset = packet.ownOffset;
          } else if (inheritedOffset) {
            packet.hasOffset = true;
            packet.offset = inherited;
          }
          // Passed on in file order: once a stored key packet has an offset, every later one has
          // one too.
          inheritedOffset = packet.hasOffset;
          inherited = packet.offset;
          if (packet.flags & 2) {
            packet.slotFlags.resize(n);
            for (std::uint32_t i = 0; i < n; ++i) packet.slotFlags[i] = ReadU16(inChunk, p + 2ull * i);
          }
          // Key offsets count from here; together with chunkEnd this bounds what a key run may
          // read.
          packet.payloadStart = c + 16;
          packet.chunkEnd = c + size;
          keyPackets.push_back(std::move(packet));
        }
      }
    }
    c += size;
  }

  if (!haveHeader) {
    SetError(error, "no DEMO header packet");
    return false;
  }
  if (!ReadDemoNodeTree(all, headerOffset + 32, nodes)) {
    SetError(error, "bad node tree");
    return false;
  }

  // Summed in 64 bits, as start plus count can exceed 32 bits; the result is capped afterwards.
  std::uint64_t last = 0;
  for (const DemoKeyPacket& k : keyPackets)
    last = std::max<std::uint64_t>(last, std::uint64_t{k.startFrame} + k.frameCount);
  lastFrame = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, std::numeric_limits<std::uint32_t>::max()));

  bool haveEnd = false;
  endCount = 0;
  for (const DemoEventPacket& packet : eventPackets) {
    for (const DemoEvent& event : packet.events) {
      if (event.type != kEventDemoEnd) continue;
      for (const DemoEventSection& s : event.sections) {
        // A negative start counts as frame 0. The first section met in packet order sets
        // firstEndFrame, even if a later one starts earlier, and endCount counts sections, not
        // events.
        const std::uint32_t start = s.start > 0 ? static_cast<std::uint32_t>(s.start) : 0;
        if (!haveEnd) {
          firstEndFrame = start;
          haveEnd = true;
        }
        ++endCount;
      }
    }
  }
  // Without an end section the limit is the last key frame, so Load still decodes every key
  // packet.
  if (!haveEnd) firstEndFrame = lastFrame;
  // EventsInOrder subtracts one from this count, so it must not be zero.
  if (endCount == 0) endCount = 1;

  BuildTracks();
  return true;
}

std::int32_t DemoStreamFile::FindTrack(std::uint8_t kind, std::string_view name) const {
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].kind == kind && (name.empty() || tracks[i].name == name)) return static_cast<std::int32_t>(i);
  return -1;
}

void DemoStreamFile::BuildTracks() {
  slots.clear();
  tracks.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const game::DemoNode& node = nodes[i];
    // Only nodes with a layout become tracks, so track and node numbers differ; nodeIndex leads
    // back to the node.
    if (!node.layout.hasLayout) continue;

    std::string_view ancestor;
    // Parents come before their children in the list, so the walk ends.
    for (std::int32_t p = node.parent; p >= 0 && static_cast<std::size_t>(p) < i; p = nodes[p].parent) {
      const std::string& n = nodes[p].name;
      // The nearest of these ancestors decides: a "MOVE" under a "LOCATOR" that itself lies under
      // a "CAMERA" is a locator move.
      if (n == "LOCATOR" || n == "CAMERA" || n == "MOTION") {
        ancestor = n;
        break;
      }
    }

    DemoTrack track;
    track.name = node.TargetName();
    track.nodeIndex = i;
    if (node.name == "MOVE") {
      track.kind = ancestor == "CAMERA"    ? kTrackCameraMove
                   : ancestor == "LOCATOR" ? kTrackLocatorMove
                   : ancestor == "MOTION"  ? kTrackMotionMove
                                           : kTrackOther;
    } else if (node.name == "CameraParam") {
      track.kind = kTrackCameraParam;
    } else if (node.name == "SI Frame") {
      track.kind = kTrackSiFrame;
    } else if (node.name == "SKEL") {
      track.kind = kTrackSkel;
    } else if (node.name == "MTP") {
      track.kind = kTrackMtp;
    } else if (node.name == "MOTION" && !node.FindProperty(kDemoTargetNameCode)) {
      track.kind = kTrackMotion;
    } else {
      track.kind = kTrackOther;
    }

    // Taken before the track is added, so it is the index the track will get.
    const std::int32_t trackIndex = static_cast<std::int32_t>(tracks.size());
    for (const DemoLayoutGroup& g : node.layout.groups) {
      DemoTrackGroup group;
      group.groupId = g.id;
      group.groupFlag = g.flags;
      group.slots.reserve(g.entries.size());
      for (const DemoLayoutEntry& e : g.entries) {
        group.slots.push_back(e.slot);
        if (IsRotationKeyType(e.keyType)) {
          // Stays -1 when the group has no rotation slot, which SampleCurve rejects.
          if (group.firstRotationSlot < 0) group.firstRotationSlot = e.slot;
        } else if (group.firstOtherSlot < 0) {
          group.firstOtherSlot = e.slot;
        }
        // The table grows to the highest slot number seen. If slot 5 comes first there are six
        // entries, and 0 to 4 stay absent until a layout names them.
        if (slots.size() <= e.slot) slots.resize(std::size_t{e.slot} + 1);
        // A slot named again by a later entry is overwritten, so the last layout decides its key
        // type and track, though the earlier group still lists it.
        slots[e.slot] = DemoSlot{e.slot, e.keyType, e.bits, g.id, g.flags, trackIndex, true};
      }
      track.groups.push_back(std::move(group));
    }
    tracks.push_back(std::move(track));
  }
}

bool DemoStream::Load(std::vector<std::uint8_t> bytes, std::string* error) {
  curves.clear();
  orderedEvents.clear();
  audio.clear();
  frameLimit = 0;
  hasCamera = false;
  cameraTrack = cameraParamTrack = -1;

  // Must come before Parse, which takes the bytes over by move.
  hv::audio::SoundStream extracted = hv::audio::ReadSoundStream(bytes);
  if (extracted.ok) audio = std::move(extracted.media);

  if (!file.Parse(std::move(bytes), error)) return false;
  frameLimit = file.firstEndFrame;

  // One budget serves the whole load and is drawn down by all slots together.
  std::uint64_t keyBudget = KeyBudget(file);
  if (!BuildCurves(frameLimit, &keyBudget)) {
    // Half-filled curves are dropped, while the parsed file stays.
    curves.clear();
    SetError(error, fmt::format("too many keys for a {}-byte file", file.bytes.size()));
    return false;
  }

  // These pointers lead into the file's event packets, so the packets must not change afterwards.
  // Moving the stream hands over the vectors' storage, which keeps the pointers valid.
  orderedEvents = EventsInOrder();
  // Searches the filtered list, so a create-camera event that EventsInOrder left out does not
  // count.
  hasCamera = std::any_of(orderedEvents.begin(), orderedEvents.end(),
                          [](const DemoEvent* e) { return e->type == kEventCreateCamera; });
  cameraTrack = file.FindTrack(kTrackCameraMove, {});
  cameraParamTrack = file.FindTrack(kTrackCameraParam, {});
  return true;
}

bool DemoStream::BuildCurve(std::int32_t slot, std::uint32_t limit, DemoCurve& out) const {
  // Each call starts with a full budget, whatever the load used.
  std::uint64_t keyBudget = KeyBudget(file);
  return BuildCurve(slot, limit, out, &keyBudget);
}

bool DemoStream::BuildCurve(std::int32_t slot, std::uint32_t limit, DemoCurve& out,
                            std::uint64_t* keyBudget) const {
  // Reset before the checks, so a refused slot leaves an empty curve.
  out = DemoCurve{};
  if (slot < 0 || static_cast<std::size_t>(slot) >= file.slots.size() || !file.slots[slot].present) return false;
  const DemoSlot& entry = file.slots[slot];
  out.keyType = entry.keyType;
  const std::uint32_t s = static_cast<std::uint32_t>(slot);

  // Reserve for the most keys the runs can hold: a run has at most frame
  // count + 1 keys and needs 8 + stride bits for each after the first.
  const std::uint64_t stride = KeyStrideBits(entry.keyType, entry.bits) + 8;
  std::uint64_t most = 0;
  std::size_t segments = 0;
  for (const DemoKeyPacket& packet : file.keyPackets) {
    // The first packet past the limit ends the walk, so this relies on packets being in order of
    // start frame.
    if (packet.startFrame > limit) break;
    if (s >= packet.slotCount) continue;
    // Counted before the offset test, because AppendSegment adds a segment even when the packet
    // holds no keys for the slot.
    ++segments;
    const std::uint64_t payloadBits = (packet.chunkEnd - packet.payloadStart) * 8;
    const std::uint64_t at = std::uint64_t{packet.keyOffsets[s]} * 8;
    if (packet.keyOffsets[s] == 0 || at >= payloadBits) continue;
    // With 100 frames, 400 bits left and a stride of 40 this adds min(100, 10) + 1 = 11 keys.
    most += std::min<std::uint64_t>(packet.frameCount, (payloadBits - at) / stride) + 1;
  }
  if (keyBudget) most = std::min(most, *keyBudget);
  out.keys.reserve(most);
  out.segments.reserve(segments);

  for (const DemoKeyPacket& packet : file.keyPackets) {
    if (packet.startFrame > limit) break;
    if (s >= packet.slotCount) continue;
    if (!AppendSegment(packet, s, out, keyBudget)) return false;
  }
  return true;
}

// One walk over the packets for all slots: a packet hands each slot of its
// offset table its segment, so the work follows the packets' own size and not
// the slot count times the packet count (a file of many slots and many small
// packets would otherwise take minutes).
bool DemoStream::BuildCurves(std::uint32_t limit, std::uint64_t* keyBudget) {
  // Absent slots get an empty curve too, so a slot number indexes the curves directly.
  curves.assign(file.slots.size(), DemoCurve{});
  for (std::size_t s = 0; s < file.slots.size(); ++s) {
    if (file.slots[s].present) curves[s].keyType = file.slots[s].keyType;
  }
  for (const DemoKeyPacket& packet : file.keyPackets) {
    if (packet.startFrame > limit) break;
    // A packet may list fewer or more slots than the layouts name; numbers beyond either table are
    // passed over.
    const std::size_t count = std::min<std::size_t>(packet.slotCount, file.slots.size());
    for (std::size_t s = 0; s < count; ++s) {
      if (!file.slots[s].present) continue;
      if (!AppendSegment(packet, static_cast<std::uint32_t>(s), curves[s], keyBudget)) return false;
    }
  }
  return true;
}

bool DemoStream::AppendSegment(const DemoKeyPacket& packet, std::uint32_t s, DemoCurve& out,
                               std::uint64_t* keyBudget) const {
  const DemoSlot& entry = file.slots[s];
  const int components = KeyComponentCount(entry.keyType);
  const std::uint32_t flags = s < packet.slotFlags.size() ? packet.slotFlags[s] : 0;
  // The keys of all packets share one list, so the segment notes where its own begin.
  const std::uint32_t first = static_cast<std::uint32_t>(out.keys.size());
  if (!(flags & 8) && packet.keyOffsets[s] != 0) {
    const ByteSpan payload = ByteSpan(file.bytes).subspan(packet.payloadStart, packet.chunkEnd - packet.payloadStart);
    // A failed decode ends the build only when the budget is used up. Otherwise the walk goes on,
    // and whatever keys the list gained belong to this segment.
    if (!DecodeKeys(payload, packet.keyOffsets[s], entry.keyType, entry.bits, (flags & 1) != 0, packet.frameCount,
                    packet.startFrame, out.keys, keyBudget) &&
        keyBudget && *keyBudget == 0) {
      return false;
    }
    if ((flags & 4) && packet.hasOffset) {
      // Starts at first, since earlier keys belong to other packets whose offset may differ. A
      // value with two components moves in x and y only, and w is never shifted.
      for (std::size_t k = first; k < out.keys.size(); ++k) {
        glm::vec4& v = out.keys[k].value;
        v.x += packet.offset.x;
        if (components >= 2) v.y += packet.offset.y;
        if (components >= 3) v.z += packet.offset.z;
      }
    }
  }
  // Added after decoding, so the count is what really arrived; it is zero when the slot has no
  // keys here.
  out.segments.push_back(DemoCurveSegment{packet.startFrame, packet.frameCount, flags, first,
                                          static_cast<std::uint32_t>(out.keys.size()) - first});
  return true;
}

bool DemoStream::SampleCurve(std::int32_t slot, double time, glm::vec4& out) const {
  if (slot < 0 || static_cast<std::size_t>(slot) >= curves.size()) return false;
  return curves[slot].Sample(time, out);
}

bool DemoStream::SamplePoseCurve(std::int32_t slot, double time, glm::vec4& out) const {
  // A NaN key, or keys so far apart that their interpolation overflows,
  // gives no sample: the caller's value stays, so a cutscene never places
  // the camera, the player or a bone at NaN.
  glm::vec4 value;
  if (!SampleCurve(slot, time, value)) return false;
  if (!(std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) && std::isfinite(value.w)))
    return false;
  out = value;
  return true;
}

bool DemoStream::SampleTrackPose(std::int32_t track, double time, glm::vec4& rotation,
                                 glm::vec3& translation) const {
  if (track < 0 || static_cast<std::size_t>(track) >= file.tracks.size()) return false;
  const DemoTrack& t = file.tracks[track];
  if (t.groups.empty()) return false;
  const DemoTrackGroup& g = t.groups[0];
  glm::vec4 value;
  const bool rotationOk = SamplePoseCurve(g.firstRotationSlot, time, value);
  if (rotationOk) rotation = value;
  const bool translationOk = SamplePoseCurve(g.firstOtherSlot, time, value);
  if (translationOk) translation = glm::vec3(value);
  // True when either sample worked, so the result alone does not tell which of the two outputs was
  // written.
  return translationOk ? true : rotationOk;
}

std::vector<const DemoEvent*> DemoStream::EventsInOrder() const {
  std::vector<const DemoEvent*> out;
  for (const DemoEventPacket& packet : file.eventPackets) {
    if (file.firstEndFrame != 0) {
      // Counts how many end frames have gone by, at most endCount - 1. With firstEndFrame 1000 and
      // two ends, a packet at frame 999 gives 0 and is kept, while one at 1000 gives 1 and is
      // dropped. With a single end the result is 0 for every packet, so none is dropped.
      const std::int64_t afterEnds = packet.frame < 0 ? 0 : packet.frame / std::int64_t{file.firstEndFrame};
      if (std::min<std::int64_t>(std::int64_t{file.endCount} - 1, afterEnds) != 0) continue;
    }
    for (const DemoEvent& e : packet.events)
      if (e.sections.empty() || !e.sections[0].startFlag) out.push_back(&e);
  }
  // Events with equal starts keep the packets' order, and those without sections sort ahead of
  // frame 0.
  std::stable_sort(out.begin(), out.end(), [](const DemoEvent* a, const DemoEvent* b) {
    const std::int32_t sa = a->sections.empty() ? -1 : a->sections[0].start;
    const std::int32_t sb = b->sections.empty() ? -1 : b->sections[0].start;
    return sa < sb;
  });
  return out;
}

bool DemoStream::IsTrackActive(std::int32_t track, std::int64_t frame) const {
  if (track < 0 || static_cast<std::size_t>(track) >= file.tracks.size()) return true;
  const DemoTrack& t = file.tracks[track];
  if (t.groups.empty() || t.groups[0].slots.empty() || file.keyPackets.empty()) return true;
  const std::uint16_t slot = t.groups[0].slots[0];
  // Stands when the frame lies past the end of every packet.
  const DemoKeyPacket* packet = &file.keyPackets.back();
  for (const DemoKeyPacket& k : file.keyPackets) {
    // Only the end is compared, and it is inclusive: with packets for 0 to 100 and 100 to 200,
    // frame 100 takes the first.
    if (static_cast<std::int64_t>(std::uint64_t{k.startFrame} + k.frameCount) >= frame) {
      packet = &k;
      break;
    }
  }
  return !(slot < packet->slotFlags.size() && (packet->slotFlags[slot] & 2));
}

}  // namespace hv
