/*
 * Turns plain audio records into the byte layout of a sound bank. The block writers append to the
 * caller's ByteWriter and nest: the music head writes the node block, which in turn writes
 * effects, properties, positioning and the rest in a fixed order. Chunk payloads are built in a
 * writer of their own first, so that Chunk knows the size it has to store ahead of them. Counts
 * are narrowed to the width of their field, so a list must fit it, for example 255 entries for a
 * one-byte count. BankWriter appends chunks in call order and doesn't check that order.
 */
#include "support/audio/bank_writer.h"

#include <bit>

namespace hv::test::audio {
namespace {

// The property ids whose values the format stores as signed integers.
bool StoredAsInteger(std::uint8_t id) {
  for (std::uint8_t i : {7, 14, 15, 17, 29, 40, 41, 43, 44})
    if (id == i) return true;
  return false;
}

std::uint32_t PropWord(std::uint8_t id, float value) {
  // The step through a signed integer keeps negative values: -2.0 is stored as 0xFFFFFFFE.
  // Fractions are cut off here, while the other ids keep their exact float bits, 1.0 being
  // 0x3F800000.
  if (StoredAsInteger(id)) return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  return std::bit_cast<std::uint32_t>(value);
}

void Flag(ByteWriter& w, bool b) { w.U8(b ? 1 : 0); }

}  // namespace

// The caller writes the count, because its width differs: 16 bits for RTPC bindings and
// environment curves, 32 bits for switch group curves.
void WriteGraphPoints(ByteWriter& w, const std::vector<hv::audio::GraphPoint>& points) {
  for (const auto& p : points) {
    w.F32(p.x);
    w.F32(p.y);
    w.U32(p.interpolation);
  }
}

void WritePositioning(ByteWriter& w, const hv::audio::PositioningParams& p) {
  w.U8(static_cast<std::uint8_t>((p.overrideParent ? 0x01 : 0) | (p.secondFlag ? 0x02 : 0)));
  // Without the override the block is this single byte, though secondFlag is still kept in bit 1.
  if (!p.overrideParent) return;
  Flag(w, p.has2D);
  Flag(w, p.has3D);
  if (p.has2D) Flag(w, p.pannerEnabled);
  if (!p.has3D) return;
  w.U32(p.positioningType);
  w.U32(p.attenuationId);
  Flag(w, p.spatialized);
  // Only the low two bits decide, so types 1 and 5 both end after the dynamic flag. Other types
  // carry the path data below and leave `dynamic` unwritten.
  if ((p.positioningType & 3) == 1) {
    Flag(w, p.dynamic);
    return;
  }
  w.U32(p.pathMode);
  Flag(w, p.looping);
  w.U32(p.transitionTime);
  Flag(w, p.followOrientation);
  w.U32(static_cast<std::uint32_t>(p.vertices.size()));
  for (const auto& v : p.vertices) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
    w.I32(v.duration);
  }
  w.U32(static_cast<std::uint32_t>(p.paths.size()));
  for (const auto& item : p.paths) {
    w.U32(item.firstVertex);
    w.U32(item.vertexCount);
  }
  // The ranges get no count of their own, unlike the vertices and paths before them.
  for (const auto& r : p.pathRanges) {
    w.F32(r.xRange);
    w.F32(r.yRange);
  }
}

void WriteStateGroups(ByteWriter& w, const std::vector<hv::audio::StateGroupRef>& groups) {
  w.U32(static_cast<std::uint32_t>(groups.size()));
  for (const auto& g : groups) {
    w.U32(g.groupId);
    w.U8(g.syncType);
    // The state count takes 16 bits, while the group count above takes 32.
    w.U16(static_cast<std::uint16_t>(g.states.size()));
    for (const auto& s : g.states) {
      w.U32(s.stateId);
      w.U32(s.stateObjectId);
    }
  }
}

void WriteRtpcs(ByteWriter& w, const std::vector<hv::audio::RtpcBinding>& bindings) {
  w.U16(static_cast<std::uint16_t>(bindings.size()));
  for (const auto& b : bindings) {
    w.U32(b.gameParameterId);
    w.U32(b.parameterId);
    w.U32(b.curveId);
    w.U8(b.scaling);
    w.U16(static_cast<std::uint16_t>(b.points.size()));
    WriteGraphPoints(w, b.points);
  }
}

void WriteFxChain(ByteWriter& w, const hv::audio::FxChain& chain) {
  w.U8(static_cast<std::uint8_t>(chain.slots.size()));
  // An empty chain is one zero byte, and its bypass bits are not stored.
  if (chain.slots.empty()) return;
  w.U8(chain.bypassBits);
  for (const auto& s : chain.slots) {
    w.U8(s.index);
    w.U32(s.fxId);
    Flag(w, s.shareSet);
    Flag(w, s.rendered);
  }
}

void WriteProps(ByteWriter& w, const std::vector<hv::audio::PropValue>& props) {
  w.U8(static_cast<std::uint8_t>(props.size()));
  // All ids come first, then the values in the same order, so a value belongs to an id by position
  // alone. Two properties take 1 + 2 + 8 = 11 bytes.
  for (const auto& p : props) w.U8(p.id);
  for (const auto& p : props) w.U32(PropWord(p.id, p.value));
}

void WritePropRanges(ByteWriter& w, const std::vector<hv::audio::PropRange>& ranges) {
  w.U8(static_cast<std::uint8_t>(ranges.size()));
  for (const auto& r : ranges) w.U8(r.id);
  // The ids are grouped as in WriteProps, but minimum and maximum stay together for each id. One
  // range takes 1 + 1 + 8 = 10 bytes.
  for (const auto& r : ranges) {
    w.U32(PropWord(r.id, r.min));
    w.U32(PropWord(r.id, r.max));
  }
}

void WriteAuxParams(ByteWriter& w, const hv::audio::AuxParams& aux) {
  Flag(w, aux.overrideGameSends);
  Flag(w, aux.useGameSends);
  Flag(w, aux.overrideUserSends);
  Flag(w, aux.hasUserSends);
  // No count precedes the ids; with the flag clear the block ends after its four flag bytes.
  if (aux.hasUserSends)
    for (std::uint32_t id : aux.userAuxBusIds) w.U32(id);
}

void WriteAdvancedSettings(ByteWriter& w, const hv::audio::AdvancedSettings& a) {
  w.U8(a.virtualQueueBehavior);
  Flag(w, a.killNewest);
  Flag(w, a.useVirtualBehavior);
  w.U16(a.maxInstances);
  Flag(w, a.limitIsGlobal);
  w.U8(a.belowThresholdBehavior);
  Flag(w, a.maxInstancesOverrideParent);
  Flag(w, a.virtualVoiceOptionsOverrideParent);
  Flag(w, a.overrideHdrEnvelope);
  Flag(w, a.overrideAnalysis);
  Flag(w, a.normalizeLoudness);
  Flag(w, a.enableEnvelope);
}

void WriteIdList(ByteWriter& w, const std::vector<std::uint32_t>& ids) {
  w.U32(static_cast<std::uint32_t>(ids.size()));
  for (std::uint32_t id : ids) w.U32(id);
}

void WriteSourceData(ByteWriter& w, const hv::audio::SourceData& s) {
  w.U32(s.pluginId);
  w.U32(s.streamType);
  w.U32(s.sourceId);
  w.U32(s.fileId);
  // Stream type 1 has no offset and size, which makes the part up to the flag byte 17 bytes long
  // instead of 25.
  if (s.streamType != 1) {
    w.U32(s.fileOffset);
    w.U32(s.inMemorySize);
  }
  w.U8(static_cast<std::uint8_t>((s.sourceFlag0 ? 1 : 0) | (s.sourceFlag1 ? 2 : 0) | (s.sourceFlag2 ? 4 : 0)));
  // The low four bits of the plugin id select the kind. 0x00040005 gives 5, so a size and the
  // parameter bytes follow; 0x00010001 gives 1, and the block ends at the flags.
  const std::uint32_t kind = s.pluginId & 0xF;
  if (kind == 2 || kind == 5) {
    w.U32(static_cast<std::uint32_t>(s.pluginParams.size()));
    w.Bytes(s.pluginParams);
  }
}

void WriteNodeBaseParams(ByteWriter& w, const hv::audio::NodeBaseParams& n, bool feedback) {
  // Written here because WriteFxChain starts at the effect count and does not store this flag.
  Flag(w, n.fxChain.overrideParent);
  WriteFxChain(w, n.fxChain);
  w.U32(n.outputBusId);
  w.U32(n.parentId);
  Flag(w, n.priorityOverridesParent);
  Flag(w, n.priorityAppliesDistanceFactor);
  WriteProps(w, n.props);
  WritePropRanges(w, n.propRanges);
  WritePositioning(w, n.positioning);
  WriteAuxParams(w, n.aux);
  WriteAdvancedSettings(w, n.advanced);
  WriteStateGroups(w, n.stateGroups);
  WriteRtpcs(w, n.rtpcs);
  // The record can't tell whether this field is stored, so the caller decides.
  // WriteMusicNodeParams passes its own argument through.
  if (feedback) w.U32(n.feedbackBusId);
}

void WriteMusicNodeParams(ByteWriter& w, const hv::audio::MusicNodeParams& m, bool feedback) {
  WriteNodeBaseParams(w, m.node, feedback);
  WriteIdList(w, m.children);
  w.F64(m.gridPeriod);
  w.F64(m.gridOffset);
  w.F32(m.tempo);
  w.U8(m.beatsPerBar);
  w.U8(m.beatValue);
  Flag(w, m.meterOverridesParent);
  w.U32(static_cast<std::uint32_t>(m.stingers.size()));
  for (const auto& s : m.stingers) {
    w.U32(s.triggerId);
    w.U32(s.segmentId);
    w.U32(s.syncPlayAt);
    w.U32(s.cueFilterHash);
    w.I32(s.dontRepeatTime);
    w.U32(s.lookAheadCount);
  }
}

void WriteFadeParams(ByteWriter& w, const hv::audio::FadeParams& f) {
  w.I32(f.time);
  w.U32(f.curve);
  w.I32(f.offset);
}

void WriteTransitionRules(ByteWriter& w, const std::vector<hv::audio::MusicTransitionRule>& rules) {
  w.U32(static_cast<std::uint32_t>(rules.size()));
  for (const auto& r : rules) {
    WriteIdList(w, r.sourceIds);
    WriteIdList(w, r.destinationIds);
    WriteFadeParams(w, r.sourceFade);
    w.U32(r.sourceSyncType);
    w.U32(r.sourceCueFilterHash);
    Flag(w, r.playPostExit);
    WriteFadeParams(w, r.destinationFade);
    w.U32(r.destinationCueFilterHash);
    w.U32(r.jumpToId);
    w.U16(r.entryType);
    Flag(w, r.playPreEntry);
    Flag(w, r.matchSourceCueName);
    Flag(w, r.hasTransitionSegment);
    // The segment adds 30 bytes: an id, two fades of 12 bytes and two flags. With the flag clear,
    // whatever transitionSegment holds is dropped.
    if (r.hasTransitionSegment) {
      const auto& t = r.transitionSegment;
      w.U32(t.segmentId);
      WriteFadeParams(w, t.fadeIn);
      WriteFadeParams(w, t.fadeOut);
      Flag(w, t.playPreEntry);
      Flag(w, t.playPostExit);
    }
  }
}

std::vector<std::uint8_t> GlobalSettingsPayload(const hv::audio::GlobalSettings& g) {
  ByteWriter w;
  w.F32(g.volumeThreshold);
  w.U16(g.maxVoices);
  w.U32(static_cast<std::uint32_t>(g.stateGroups.size()));
  for (const auto& s : g.stateGroups) {
    w.U32(s.groupId);
    w.U32(s.defaultTransitionTime);
    w.U32(static_cast<std::uint32_t>(s.transitions.size()));
    for (const auto& t : s.transitions) {
      w.U32(t.fromStateId);
      w.U32(t.toStateId);
      w.U32(t.transitionTime);
    }
  }
  w.U32(static_cast<std::uint32_t>(g.switchGroupCurves.size()));
  for (const auto& c : g.switchGroupCurves) {
    w.U32(c.switchGroupId);
    w.U32(c.gameParameterId);
    w.U32(static_cast<std::uint32_t>(c.points.size()));
    WriteGraphPoints(w, c.points);
  }
  w.U32(static_cast<std::uint32_t>(g.rtpcRamping.size()));
  for (const auto& r : g.rtpcRamping) {
    w.U32(r.gameParameterId);
    w.F32(r.value);
  }
  // A member of a local is not moved on return by itself; without std::move the bytes would be
  // copied.
  return std::move(w.bytes);
}

std::vector<std::uint8_t> EnvironmentCurvesPayload(const hv::audio::EnvironmentCurves& e) {
  ByteWriter w;
  // No curve count is stored, so the number of curves in the record fixes the layout. A disabled
  // curve is still written with its points.
  for (const auto& c : e.curves) {
    Flag(w, c.enabled);
    w.U8(c.scaling);
    w.U16(static_cast<std::uint16_t>(c.points.size()));
    WriteGraphPoints(w, c.points);
  }
  return std::move(w.bytes);
}

std::vector<std::uint8_t> BankNamesPayload(const std::vector<std::pair<std::uint32_t, std::string>>& names) {
  ByteWriter w;
  w.U32(0);
  w.U32(static_cast<std::uint32_t>(names.size()));
  for (const auto& [id, name] : names) {
    w.U32(id);
    // The length takes one byte and no terminator follows the name, so a name may have at most 255
    // bytes.
    w.U8(static_cast<std::uint8_t>(name.size()));
    w.Bytes(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  }
  return std::move(w.bytes);
}

BankWriter& BankWriter::Chunk(std::string_view tag, std::span<const std::uint8_t> payload) {
  w_.Tag(tag);
  w_.U32(static_cast<std::uint32_t>(payload.size()));
  // Taken between the size and the payload, so that LastPayloadOffset gives the payload's first
  // byte, which lets a test find and patch single fields.
  lastPayload_ = w_.Tell();
  w_.Bytes(payload);
  return *this;
}

BankWriter& BankWriter::Header(const BankHeader& h) {
  ByteWriter p;
  p.U32(h.version);
  p.U32(h.bankId);
  p.U32(h.languageId);
  p.U8(h.flags);
  p.Zeros(3);
  p.U32(h.fifthWord);
  // The fields above make 20 bytes. Resizing last lets a test cut or extend them: 16 drops
  // fifthWord, 24 adds four zeros, and the chunk size follows in both cases.
  p.bytes.resize(h.payloadSize, 0);
  return Chunk("BKHD", p.bytes);
}

BankWriter& BankWriter::MediaIndex(const std::vector<MediaIndexEntry>& entries) {
  ByteWriter p;
  for (const auto& e : entries) {
    p.U32(e.id);
    p.U32(e.offset);
    p.U32(e.size);
  }
  return Chunk("DIDX", p.bytes);
}

BankWriter& BankWriter::Data(std::span<const std::uint8_t> bytes) { return Chunk("DATA", bytes); }

BankWriter& BankWriter::Hirc(const std::vector<HircEntry>& objects, std::optional<std::uint32_t> count) {
  ByteWriter p;
  // An override changes only the stored number; all the given objects are still written.
  p.U32(count.value_or(static_cast<std::uint32_t>(objects.size())));
  for (const auto& o : objects) {
    p.U8(o.type);
    // The body size covers the id and the fields but not the type byte or the size itself, so 10
    // field bytes store 14. An override leaves the bytes that follow unchanged.
    p.U32(o.bodySize.value_or(static_cast<std::uint32_t>(4 + o.fields.size())));
    p.U32(o.id);
    p.Bytes(o.fields);
  }
  return Chunk("HIRC", p.bytes);
}

BankWriter& BankWriter::GlobalSettings(const hv::audio::GlobalSettings& g) {
  return Chunk("STMG", GlobalSettingsPayload(g));
}

BankWriter& BankWriter::EnvironmentCurves(const hv::audio::EnvironmentCurves& e) {
  return Chunk("ENVS", EnvironmentCurvesPayload(e));
}

BankWriter& BankWriter::BankNames(const std::vector<std::pair<std::uint32_t, std::string>>& names) {
  return Chunk("STID", BankNamesPayload(names));
}

BankWriter& BankWriter::Raw(std::span<const std::uint8_t> bytes) {
  // Adds no tag or size, and LastPayloadOffset keeps pointing at the last real chunk.
  w_.Bytes(bytes);
  return *this;
}

}  // namespace hv::test::audio
