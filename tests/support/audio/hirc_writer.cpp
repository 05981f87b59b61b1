/*
 * Turns one typed object record into the bytes of a bank entry. ObjectEntry dispatches on the type
 * id, checks the record's class and hands a fresh ByteWriter to the matching writer, which appends
 * the fields in order. Nothing in a body names its fields, so the order and width of the calls are
 * the layout and must match the reader. List counts are cast down to their field's width, and a
 * test's lists must stay within it.
 */
#include "support/audio/hirc_writer.h"

#include <stdexcept>
#include <utility>

namespace hv::test::audio {
namespace {

using namespace hv::audio;

void Flag(ByteWriter& w, bool b) { w.U8(b ? 1 : 0); }

// Checked downcast: the type id is plain data and does not prove the class. On a mismatch the
// pointer form of dynamic_cast gives null and this throws, where a static_cast would read a
// foreign object.
template <class T>
const T& As(const HircObject& o) {
  const T* t = dynamic_cast<const T*>(&o);
  if (!t) throw std::logic_error("object record does not match its type id");
  return *t;
}

}  // namespace

// Ids and values form two runs, not pairs: two properties give the count, two id bytes, then two
// floats, 11 bytes in all. Count and ids are single bytes, so neither may exceed 255.
void WriteState(ByteWriter& w, const StateObject& o) {
  w.U8(static_cast<std::uint8_t>(o.props.size()));
  for (const auto& p : o.props) w.U8(static_cast<std::uint8_t>(p.id));
  for (const auto& p : o.props) w.F32(p.value);
}

void WriteSound(ByteWriter& w, const SoundObject& o, bool feedback) {
  WriteSourceData(w, o.source);
  WriteNodeBaseParams(w, o.node, feedback);
}

void WriteRanSeq(ByteWriter& w, const RanSeqObject& o, bool feedback) {
  WriteNodeBaseParams(w, o.node, feedback);
  w.U16(o.loopCount);
  w.U16(o.loopModMin);
  w.U16(o.loopModMax);
  w.F32(o.transitionTime);
  w.F32(o.transitionTimeModMin);
  w.F32(o.transitionTimeModMax);
  w.U16(o.avoidRepeatCount);
  w.U8(o.transitionMode);
  Flag(w, o.shuffle);
  Flag(w, o.sequence);
  Flag(w, o.useWeight);
  Flag(w, o.resetPlayListAtEachPlay);
  Flag(w, o.restartBackward);
  Flag(w, o.continuous);
  Flag(w, o.global);
  WriteIdList(w, o.children);
  w.U16(static_cast<std::uint16_t>(o.playlist.size()));
  for (const auto& e : o.playlist) {
    w.U32(e.nodeId);
    w.U32(e.weight);
  }
}

void WriteSwitch(ByteWriter& w, const SwitchObject& o, bool feedback) {
  WriteNodeBaseParams(w, o.node, feedback);
  w.U32(o.groupKind);
  w.U32(o.groupId);
  w.U32(o.defaultSwitchId);
  Flag(w, o.continuousValidation);
  WriteIdList(w, o.children);
  w.U32(static_cast<std::uint32_t>(o.packages.size()));
  for (const auto& p : o.packages) {
    w.U32(p.switchId);
    WriteIdList(w, p.nodeIds);
  }
  w.U32(static_cast<std::uint32_t>(o.nodeParams.size()));
  for (const auto& p : o.nodeParams) {
    w.U32(p.nodeId);
    Flag(w, p.firstOnly);
    Flag(w, p.continuePlayback);
    w.U32(p.onSwitchMode);
    w.I32(p.fadeOutTime);
    w.I32(p.fadeInTime);
  }
}

void WriteActorMixer(ByteWriter& w, const ActorMixerObject& o, bool feedback) {
  WriteNodeBaseParams(w, o.node, feedback);
  WriteIdList(w, o.children);
}

void WriteBus(ByteWriter& w, const BusObject& o, bool feedback) {
  w.U32(o.parentBusId);
  WriteProps(w, o.props);
  // The seven flags are not contiguous: four come first, the fifth sits between the two 16-bit
  // values, and the last two follow the discarded bytes.
  for (int i = 0; i < 4; ++i) Flag(w, o.flags[i]);
  w.U16(o.firstU16);
  Flag(w, o.flags[4]);
  w.U16(o.secondU16);
  // BusObject has no field for these, so a round trip writes them afresh. Being non-zero and
  // unequal, they turn up as wrong values if a reader is a byte off here.
  w.U8(0xD1);  // two bytes the reader discards
  w.U8(0xD2);
  Flag(w, o.flags[5]);
  Flag(w, o.flags[6]);
  w.U32(o.u32Setting);
  w.F32(o.f32Setting);
  w.U32(static_cast<std::uint32_t>(o.ducking.size()));
  for (const auto& d : o.ducking) {
    w.U32(d.targetBusId);
    w.F32(d.duckVolume);
    w.I32(d.fadeOutTime);
    w.I32(d.fadeInTime);
    w.U8(static_cast<std::uint8_t>(d.fadeCurve));
    w.U8(d.targetProperty);
  }
  WriteFxChain(w, o.fxChain);
  WriteRtpcs(w, o.rtpcs);
  WriteStateGroups(w, o.stateGroups);
  // Nothing in the body marks whether this last field is present, so writer and reader must be
  // given the same flag; otherwise they disagree by four bytes at the end.
  if (feedback) w.U32(o.feedbackBusId);
}

void WriteLayer(ByteWriter& w, const LayerObject& o, bool feedback) {
  WriteNodeBaseParams(w, o.node, feedback);
  WriteIdList(w, o.children);
  w.U32(static_cast<std::uint32_t>(o.layers.size()));
  for (const auto& layer : o.layers) {
    w.U32(layer.layerId);
    WriteRtpcs(w, layer.rtpcs);
    w.U32(layer.crossfadeGameParameterId);
    w.U32(static_cast<std::uint32_t>(layer.associations.size()));
    for (const auto& a : layer.associations) {
      w.U32(a.childId);
      // The caller writes the point count because its width depends on the block: 32 bits here and
      // in WriteMusicTrack, 16 in WriteAttenuation.
      w.U32(static_cast<std::uint32_t>(a.points.size()));
      WriteGraphPoints(w, a.points);
    }
  }
}

void WriteAttenuation(ByteWriter& w, const AttenuationObject& o) {
  Flag(w, o.coneEnabled);
  // Values left in a record whose cone is off are not written, so they do not survive a round
  // trip.
  if (o.coneEnabled) {
    w.F32(o.insideAngle);
    w.F32(o.outsideAngle);
    w.F32(o.outsideVolume);
    w.F32(o.outsideLowPass);
  }
  for (std::uint8_t index : o.curveIndices) w.U8(index);
  w.U8(static_cast<std::uint8_t>(o.curves.size()));
  for (const auto& c : o.curves) {
    w.U8(c.scaling);
    w.U16(static_cast<std::uint16_t>(c.points.size()));
    WriteGraphPoints(w, c.points);
  }
  WriteRtpcs(w, o.rtpcs);
}

void WriteFeedbackNode(ByteWriter& w, const FeedbackNodeObject& o, bool feedback) {
  w.U32(static_cast<std::uint32_t>(o.sources.size()));
  for (const auto& s : o.sources) {
    w.U16(s.companyId);
    w.U16(s.deviceId);
    w.F32(s.volumeOffset);
    WriteSourceData(w, s.source);
  }
  WriteNodeBaseParams(w, o.node, feedback);
}

void WriteFx(ByteWriter& w, const FxObject& o) {
  w.U32(o.pluginId);
  w.U32(static_cast<std::uint32_t>(o.params.size()));
  w.Bytes(o.params);
  w.U8(static_cast<std::uint8_t>(o.media.size()));
  for (const auto& m : o.media) {
    w.U8(m.slotIndex);
    w.U32(m.mediaId);
  }
  WriteRtpcs(w, o.rtpcs);
}

// Maps an action's kind, the high byte of its type, to the case in WriteAction that writes its
// parameters; the numbers serve only to link the two switches. Type 0x0403 has kind 0x04 and gets
// block 3, the one with a bank id.
int ActionBlockOfKind(std::uint8_t kind) {
  switch (kind) {
    case 0x01:
      return 0;
    case 0x02:
      return 1;
    case 0x03:
      return 2;
    case 0x04:
    case 0x05:
      return 3;
    case 0x06:
    case 0x07:
      return 4;
    case 0x10:
    case 0x11:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x1C:
    case 0x1D:
      return 6;
    case 0x12:
      return 7;
    case 0x13:
    case 0x14:
      return 8;
    case 0x19:
      return 9;
    case 0x1A:
    case 0x1B:
      return 10;
    case 0x1E:
      return 11;
    case 0x20:
    case 0x30:
      return 5;
    default:
      // Type 0x0803 has kind 0x08 and so gets block 5 here. The remaining kinds get 12, which has
      // no case in WriteAction and falls to its default, like 6.
      return kind >= 0x08 && kind <= 0x0F ? 5 : 12;
  }
}

void WriteExceptionList(ByteWriter& w, const std::vector<ExceptionEntry>& list) {
  w.U32(static_cast<std::uint32_t>(list.size()));
  for (const auto& e : list) {
    w.U32(e.objectId);
    Flag(w, e.isBus);
  }
}

void WriteAction(ByteWriter& w, const ActionObject& o) {
  w.U16(o.actionType);
  w.U32(o.targetId);
  Flag(w, o.targetIsBus);
  WriteProps(w, o.props);
  WritePropRanges(w, o.propRanges);
  // Only the low five bits are kept: a fadeCurve of 0x24 would be written as 0x04.
  const auto fade = [&] { w.U8(static_cast<std::uint8_t>(o.fadeCurve & 0x1F)); };
  // Blocks 3, 7 and 9 and the default clear this and write no list at all. That differs from an
  // empty list, which still writes a count of 0.
  bool exceptions = true;
  switch (ActionBlockOfKind(static_cast<std::uint8_t>(o.actionType >> 8))) {
    case 0:
    case 4:
      fade();
      break;
    case 1:
      fade();
      Flag(w, o.pause);
      break;
    case 2:
      fade();
      Flag(w, o.resume);
      break;
    case 3:
      fade();
      w.U32(o.bankId);
      exceptions = false;
      break;
    case 5:
    case 8:
      fade();
      w.U8(o.valueMeaning);
      w.F32(o.value);
      w.F32(o.valueMin);
      w.F32(o.valueMax);
      break;
    case 7:
      w.U32(o.stateGroupId);
      w.U32(o.stateId);
      exceptions = false;
      break;
    case 9:
      w.U32(o.switchGroupId);
      w.U32(o.switchStateId);
      exceptions = false;
      break;
    case 10:
      Flag(w, o.bypass);
      w.U8(o.bypassTarget);
      break;
    case 11:
      Flag(w, o.seekRelativeToDuration);
      w.F32(o.seekValue);
      w.F32(o.seekMin);
      w.F32(o.seekMax);
      Flag(w, o.snapToMarker);
      break;
    default:  // 6 and the unknown kinds
      exceptions = false;
      break;
  }
  if (exceptions) WriteExceptionList(w, o.exceptions);
}

void WriteEvent(ByteWriter& w, const EventObject& o) { WriteIdList(w, o.actions); }

// Level alone decides what is a leaf. A node at `depth` gets its audio node id as word and its
// children are not visited; a childless node above `depth` is still written as an inner node, with
// count 0.
std::vector<DecisionRecord> FlattenDecisionTree(const DecisionNode& root, std::uint32_t depth) {
  // Breadth first: the table index of a node is its place in `order`, and
  // the children of each node are appended as one run.
  std::vector<std::pair<const DecisionNode*, std::uint32_t>> order = {{&root, 0}};
  std::vector<DecisionRecord> table = {{root.key, 0, root.weight, root.probability}};
  for (std::size_t i = 0; i < order.size(); ++i) {
    // A copy, not a reference: the push_back below may reallocate `order` and would leave a
    // reference dangling.
    const auto [node, level] = order[i];
    if (level == depth) {
      table[i].word = node->audioNodeId;
      continue;
    }
    // The table size, taken before the children are appended, is the first child's index; it fills
    // the low half and the child count the high half. A root with two children gets 1 | 2 << 16 =
    // 0x00020001. Both must fit in 16 bits, or the index would spill into the count.
    table[i].word = static_cast<std::uint32_t>(table.size()) | static_cast<std::uint32_t>(node->children.size()) << 16;
    for (const DecisionNode& child : node->children) {
      order.push_back({&child, level + 1});
      table.push_back({child.key, 0, child.weight, child.probability});
    }
  }
  return table;
}

void WriteDecisionRecords(ByteWriter& w, const std::vector<DecisionRecord>& table) {
  for (const auto& r : table) {
    w.U32(r.key);
    w.U32(r.word);
    w.U16(r.weight);
    w.U16(r.probability);
  }
}

void WriteDialogueEvent(ByteWriter& w, std::uint8_t probability, const std::vector<DialogueArgument>& arguments,
                        std::uint8_t mode, const std::vector<DecisionRecord>& table, std::size_t extra) {
  w.U8(probability);
  w.U32(static_cast<std::uint32_t>(arguments.size()));
  for (const auto& a : arguments) w.U32(a.argumentId);
  for (const auto& a : arguments) w.U8(a.groupType);
  // Counts the records, at 4 + 4 + 2 + 2 = 12 bytes each, and the extra zeros, but not the mode
  // byte: three records and 4 extra give 40.
  w.U32(static_cast<std::uint32_t>(table.size() * 12 + extra));
  w.U8(mode);
  WriteDecisionRecords(w, table);
  w.Zeros(extra);
}

void WriteDialogueEvent(ByteWriter& w, const DialogueEventObject& o) {
  const auto depth = static_cast<std::uint32_t>(o.arguments.size());
  WriteDialogueEvent(w, o.probability, o.arguments, o.mode,
                     o.tree ? FlattenDecisionTree(*o.tree, depth) : std::vector<DecisionRecord>{});
}

void WriteMusicSegment(ByteWriter& w, const MusicSegmentObject& o, bool feedback) {
  WriteMusicNodeParams(w, o.music, feedback);
  w.F64(o.duration);
  w.U32(static_cast<std::uint32_t>(o.markers.size()));
  for (const auto& m : o.markers) {
    w.U32(m.id);
    w.F64(m.position);
    w.U32(static_cast<std::uint32_t>(m.name.size()));
    w.Bytes(std::span(reinterpret_cast<const std::uint8_t*>(m.name.data()), m.name.size()));
  }
}

void WriteMusicTrack(ByteWriter& w, const MusicTrackObject& o, bool feedback) {
  w.U32(static_cast<std::uint32_t>(o.sources.size()));
  for (const auto& s : o.sources) WriteSourceData(w, s);
  w.U32(static_cast<std::uint32_t>(o.playlist.size()));
  for (const auto& t : o.playlist) {
    w.U32(t.trackIndex);
    w.U32(t.sourceId);
    w.F64(t.playAt);
    w.F64(t.beginTrimOffset);
    w.F64(t.endTrimOffset);
    w.F64(t.sourceDuration);
  }
  // Written only behind a non-empty playlist. After an empty one, a reader that follows the same
  // rule would take these four bytes for the clip automation count.
  if (!o.playlist.empty()) w.U32(o.subTrackCount);
  w.U32(static_cast<std::uint32_t>(o.clipAutomation.size()));
  for (const auto& a : o.clipAutomation) {
    w.U32(a.clipIndex);
    w.U32(a.automationType);
    w.U32(static_cast<std::uint32_t>(a.points.size()));
    WriteGraphPoints(w, a.points);
  }
  WriteNodeBaseParams(w, o.node, feedback);
  w.U32(o.trackType);
  w.I32(o.lookAheadTime);
}

void WriteMusicSwitch(ByteWriter& w, const MusicSwitchObject& o, bool feedback, std::span<const std::uint8_t> tail) {
  WriteMusicNodeParams(w, o.music, feedback);
  WriteTransitionRules(w, o.rules);
  w.Bytes(tail);
}

// Depth first: each child is followed by its own subtree before the next sibling. A root with
// children A and B, where A holds C, gives root, A, C, B; the child counts alone carry the
// nesting.
void WritePlaylistItem(ByteWriter& w, const PlaylistItem& item) {
  w.U32(item.segmentId);
  w.U32(item.itemId);
  w.U32(static_cast<std::uint32_t>(item.children.size()));
  w.I32(item.type);
  w.U16(static_cast<std::uint16_t>(item.loopCount));
  w.U32(item.weight);
  w.U16(item.avoidRepeatCount);
  Flag(w, item.useWeight);
  Flag(w, item.shuffle);
  for (const auto& child : item.children) WritePlaylistItem(w, child);
}

void WriteMusicRanSeq(ByteWriter& w, const MusicRanSeqObject& o, bool feedback) {
  WriteMusicNodeParams(w, o.music, feedback);
  WriteTransitionRules(w, o.rules);
  // Taken from the record, not counted from the tree, so whoever builds the record must keep it in
  // step with `root`.
  w.U32(o.playlistItemCount);
  WritePlaylistItem(w, o.root);
}

HircEntry ObjectEntry(const HircObject& o, bool feedback) {
  ByteWriter w;
  switch (o.type) {
    case 1:
      WriteState(w, As<StateObject>(o));
      break;
    case 2:
      WriteSound(w, As<SoundObject>(o), feedback);
      break;
    case 3:
      WriteAction(w, As<ActionObject>(o));
      break;
    case 4:
      WriteEvent(w, As<EventObject>(o));
      break;
    case 5:
      WriteRanSeq(w, As<RanSeqObject>(o), feedback);
      break;
    case 6:
      WriteSwitch(w, As<SwitchObject>(o), feedback);
      break;
    case 7:
      WriteActorMixer(w, As<ActorMixerObject>(o), feedback);
      break;
    case 8:
    case 16:
    case 20:
      WriteBus(w, As<BusObject>(o), feedback);
      break;
    case 9:
      WriteLayer(w, As<LayerObject>(o), feedback);
      break;
    case 10:
      WriteMusicSegment(w, As<MusicSegmentObject>(o), feedback);
      break;
    case 11:
      WriteMusicTrack(w, As<MusicTrackObject>(o), feedback);
      break;
    case 12:
      WriteMusicSwitch(w, As<MusicSwitchObject>(o), feedback);
      break;
    case 13:
      WriteMusicRanSeq(w, As<MusicRanSeqObject>(o), feedback);
      break;
    case 14:
      WriteAttenuation(w, As<AttenuationObject>(o));
      break;
    case 15:
      WriteDialogueEvent(w, As<DialogueEventObject>(o));
      break;
    case 17:
      WriteFeedbackNode(w, As<FeedbackNodeObject>(o), feedback);
      break;
    case 18:
    case 19:
      WriteFx(w, As<FxObject>(o));
      break;
    default:
      throw std::logic_error("no writer for this type id");
  }
  // No writer above puts the object's own id into the body; it travels in the entry, beside the
  // type.
  return HircEntry{o.type, o.id, std::move(w.bytes)};
}

}  // namespace hv::test::audio
