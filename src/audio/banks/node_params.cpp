/*
 * Reads the parameter block common to hierarchy nodes and the smaller blocks it is assembled from.
 * ReadNodeBaseParams calls the block readers in file order and leaves positioning, state groups
 * and RTPC bindings to those of positioning.h. The data has no field tags to resynchronise on, so
 * a reader that consumes one byte too many or too few garbles what comes after it. Counts and
 * flags read earlier decide which variable parts are present.
 */
#include "audio/banks/node_params.h"

#include <bit>

#include "audio/media/audio_names.h"

namespace hv::audio {

// An integer id with word 0xFFFFFFFF gives -1.0, and a float id with 0x3F800000 gives 1.0.
// Integers beyond 2^24 in magnitude may be rounded, as a float holds 24 significant bits.
float PropValueFromBits(std::uint8_t id, std::uint32_t word) {
  if (IsIntegerProp(id)) return static_cast<float>(static_cast<std::int32_t>(word));
  return std::bit_cast<float>(word);
}

FxChain ReadFxChain(BankCursor& cursor) {
  FxChain chain;
  const std::uint8_t count = cursor.ReadU8();
  // An empty chain has no bypass byte; reading one here would take the first byte of the output
  // bus id.
  if (count == 0) return chain;
  chain.bypassBits = cursor.ReadU8();
  chain.slots = cursor.ReadList(count, 7, [](BankCursor& c) {
    FxSlot slot;
    slot.index = c.ReadU8();
    slot.fxId = c.ReadU32();
    slot.shareSet = c.ReadBool();
    slot.rendered = c.ReadBool();
    return slot;
  });
  return chain;
}

std::vector<PropValue> ReadProps(BankCursor& cursor) {
  const std::uint8_t count = cursor.ReadU8();
  // The ids are stored together ahead of the values, so they wait here. 255 entries cover the
  // largest u8 count.
  std::array<std::uint8_t, 255> ids{};
  for (std::uint8_t i = 0; i < count; ++i) ids[i] = cursor.ReadU8();
  std::size_t i = 0;
  return cursor.ReadList(count, 4, [&](BankCursor& c) {
    // Pairs by position, which relies on ReadList running this once per element in order: with ids
    // 3 and 7, the second word belongs to 7.
    const std::uint8_t id = ids[i++];
    return PropValue{id, PropValueFromBits(id, c.ReadU32())};
  });
}

std::vector<PropRange> ReadPropRanges(BankCursor& cursor) {
  const std::uint8_t count = cursor.ReadU8();
  std::array<std::uint8_t, 255> ids{};
  for (std::uint8_t i = 0; i < count; ++i) ids[i] = cursor.ReadU8();
  std::size_t i = 0;
  return cursor.ReadList(count, 8, [&](BankCursor& c) {
    PropRange r;
    r.id = ids[i++];
    r.min = PropValueFromBits(r.id, c.ReadU32());
    r.max = PropValueFromBits(r.id, c.ReadU32());
    return r;
  });
}

AuxParams ReadAuxParams(BankCursor& cursor) {
  AuxParams aux;
  aux.overrideGameSends = cursor.ReadBool();
  aux.useGameSends = cursor.ReadBool();
  aux.overrideUserSends = cursor.ReadBool();
  aux.hasUserSends = cursor.ReadBool();
  if (aux.hasUserSends)
    for (auto& id : aux.userAuxBusIds) id = cursor.ReadU32();
  return aux;
}

AdvancedSettings ReadAdvancedSettings(BankCursor& cursor) {
  AdvancedSettings a;
  a.virtualQueueBehavior = cursor.ReadU8();
  a.killNewest = cursor.ReadBool();
  a.useVirtualBehavior = cursor.ReadBool();
  a.maxInstances = cursor.ReadU16();
  a.limitIsGlobal = cursor.ReadBool();
  a.belowThresholdBehavior = cursor.ReadU8();
  a.maxInstancesOverrideParent = cursor.ReadBool();
  a.virtualVoiceOptionsOverrideParent = cursor.ReadBool();
  a.overrideHdrEnvelope = cursor.ReadBool();
  a.overrideAnalysis = cursor.ReadBool();
  a.normalizeLoudness = cursor.ReadBool();
  a.enableEnvelope = cursor.ReadBool();
  return a;
}

std::vector<std::uint32_t> ReadIdList(BankCursor& cursor) {
  return cursor.ReadList(cursor.ReadU32(), 4, [](BankCursor& c) { return c.ReadU32(); });
}

SourceData ReadSourceData(BankCursor& cursor) {
  SourceData s;
  s.pluginId = cursor.ReadU32();
  s.streamType = cursor.ReadU32();
  s.sourceId = cursor.ReadU32();
  s.fileId = cursor.ReadU32();
  if (s.streamType != 1) {
    s.fileOffset = cursor.ReadU32();
    s.inMemorySize = cursor.ReadU32();
  }
  const std::uint8_t flags = cursor.ReadU8();
  s.sourceFlag0 = (flags & 0x01) != 0;
  s.sourceFlag1 = (flags & 0x02) != 0;
  s.sourceFlag2 = (flags & 0x04) != 0;
  // The low four bits select the kind: 0x12 gives 2 and has a parameter block, 0x11 gives 1 and
  // has none.
  const std::uint32_t kind = s.pluginId & 0xF;
  if (kind == 2 || kind == 5) {
    const std::uint32_t size = cursor.ReadU32();
    s.pluginParams = cursor.ReadBytes(size);
  }
  return s;
}

NodeBaseParams ReadNodeBaseParams(BankCursor& cursor, bool feedback) {
  NodeBaseParams n;
  const bool overrideFx = cursor.ReadBool();
  n.fxChain = ReadFxChain(cursor);
  // ReadFxChain returns a fresh chain with this flag false, so it has to be set after the
  // assignment.
  n.fxChain.overrideParent = overrideFx;
  n.outputBusId = cursor.ReadU32();
  n.parentId = cursor.ReadU32();
  n.priorityOverridesParent = cursor.ReadBool();
  n.priorityAppliesDistanceFactor = cursor.ReadBool();
  n.props = ReadProps(cursor);
  n.propRanges = ReadPropRanges(cursor);
  n.positioning = ReadPositioning(cursor);
  n.aux = ReadAuxParams(cursor);
  n.advanced = ReadAdvancedSettings(cursor);
  n.stateGroups = ReadStateGroups(cursor);
  n.rtpcs = ReadRtpcs(cursor);
  if (feedback) n.feedbackBusId = cursor.ReadU32();
  return n;
}

}  // namespace hv::audio
