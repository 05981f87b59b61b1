/*
 * Each function here builds one kind of hierarchy object by pulling its fields from a shared
 * cursor strictly in file order. The format has no field tags, so a read that is missing, added or
 * moved shifts everything after it. Lists take their count from the cursor first and then run a
 * small reader per record. Objects are held by unique_ptr from the start, so one that is half read
 * is freed when a read throws.
 */
#include "audio/banks/structure_objects.h"

#include <utility>

namespace hv::audio {
namespace {

// Smallest file sizes of list records, for sizing lists from file counts.
constexpr std::uint64_t kSwitchPackageBytes = 8;
// Two u32 ids, two flag bytes and two s32 times: 4 + 1 + 1 + 4 + 4 + 4, counting the switch mode
// as the second u32.
constexpr std::uint64_t kSwitchNodeBytes = 18;
// Layer id, RTPC bindings at their smallest, crossfade parameter and association count; a layer
// with no bindings and no associations has nothing more.
constexpr std::uint64_t kLayerBytes = 4 + 2 + 4 + 4;
constexpr std::uint64_t kAssociationBytes = 8;
constexpr std::uint64_t kDuckBytes = 18;
// The scaling byte and the u16 point count of a curve without points.
constexpr std::uint64_t kAttenuationCurveBytes = 3;
// The 8 bytes are the two u16 ids and the f32 offset; the rest is for the source data that follows
// them.
constexpr std::uint64_t kFeedbackSourceBytes = 8 + 17;
constexpr std::uint64_t kFxMediaBytes = 5;

}  // namespace

// With N = 2 the body takes 1 + 2 + 8 = 11 bytes, so one loop reading id and value in pairs would
// misread it.
std::unique_ptr<HircObject> ReadState(BankCursor& c) {
  auto o = std::make_unique<StateObject>();
  const std::uint8_t count = c.ReadU8();
  o->props.resize(count);  // at most 255: all ids come before all values
  for (StateProp& p : o->props) p.id = c.ReadU8();
  for (StateProp& p : o->props) p.value = c.ReadF32();
  return o;
}

// `feedback` has to describe the bank being read, here and in the other parsers that take it,
// because it is handed on to the node parameters and decides which bytes they cover.
std::unique_ptr<HircObject> ReadSound(BankCursor& c, bool feedback) {
  auto o = std::make_unique<SoundObject>();
  o->source = ReadSourceData(c);
  o->node = ReadNodeBaseParams(c, feedback);
  return o;
}

std::unique_ptr<HircObject> ReadActorMixer(BankCursor& c, bool feedback) {
  auto o = std::make_unique<ActorMixerObject>();
  o->node = ReadNodeBaseParams(c, feedback);
  o->children = ReadIdList(c);
  return o;
}

std::unique_ptr<HircObject> ReadRanSeq(BankCursor& c, bool feedback) {
  auto o = std::make_unique<RanSeqObject>();
  o->node = ReadNodeBaseParams(c, feedback);
  o->loopCount = c.ReadU16();
  o->loopModMin = c.ReadU16();
  o->loopModMax = c.ReadU16();
  o->transitionTime = c.ReadF32();
  o->transitionTimeModMin = c.ReadF32();
  o->transitionTimeModMax = c.ReadF32();
  o->avoidRepeatCount = c.ReadU16();
  o->transitionMode = c.ReadU8();
  // Compared with 1, unlike the flags read by ReadBool below: a byte of 2 gives false here but
  // true there.
  o->shuffle = c.ReadU8() == 1;
  o->sequence = c.ReadU8() == 1;
  o->useWeight = c.ReadBool();
  o->resetPlayListAtEachPlay = c.ReadBool();
  o->restartBackward = c.ReadBool();
  o->continuous = c.ReadBool();
  o->global = c.ReadBool();
  o->children = ReadIdList(c);
  // This count is a u16, while the lists of switch and layer containers have u32 counts. It is an
  // argument of ReadList, so it is consumed before the first entry is read.
  o->playlist = c.ReadList(c.ReadU16(), 8, [](BankCursor& c) {
    PlaylistEntry e;
    e.nodeId = c.ReadU32();
    e.weight = c.ReadU32();
    return e;
  });
  return o;
}

std::unique_ptr<HircObject> ReadSwitch(BankCursor& c, bool feedback) {
  auto o = std::make_unique<SwitchObject>();
  o->node = ReadNodeBaseParams(c, feedback);
  o->groupKind = c.ReadU32();
  o->groupId = c.ReadU32();
  o->defaultSwitchId = c.ReadU32();
  o->continuousValidation = c.ReadBool();
  o->children = ReadIdList(c);
  // A package with 3 node ids takes 4 + 4 + 12 = 20 bytes; kSwitchPackageBytes is the case of an
  // empty id list.
  o->packages = c.ReadList(c.ReadU32(), kSwitchPackageBytes, [](BankCursor& c) {
    SwitchPackage p;
    p.switchId = c.ReadU32();
    p.nodeIds = ReadIdList(c);
    return p;
  });
  o->nodeParams = c.ReadList(c.ReadU32(), kSwitchNodeBytes, [](BankCursor& c) {
    SwitchNodeParams p;
    p.nodeId = c.ReadU32();
    p.firstOnly = c.ReadBool();
    p.continuePlayback = c.ReadBool();
    p.onSwitchMode = c.ReadU32();
    p.fadeOutTime = c.ReadS32();
    p.fadeInTime = c.ReadS32();
    return p;
  });
  return o;
}

std::unique_ptr<HircObject> ReadLayer(BankCursor& c, bool feedback) {
  auto o = std::make_unique<LayerObject>();
  o->node = ReadNodeBaseParams(c, feedback);
  o->children = ReadIdList(c);
  // Three levels are nested here: layers hold associations, and associations hold graph points.
  // The inner lambdas take the same cursor by reference, so each level goes on where the one
  // inside it stopped.
  o->layers = c.ReadList(c.ReadU32(), kLayerBytes, [](BankCursor& c) {
    LayerEntry layer;
    layer.layerId = c.ReadU32();
    layer.rtpcs = ReadRtpcs(c);
    layer.crossfadeGameParameterId = c.ReadU32();
    layer.associations = c.ReadList(c.ReadU32(), kAssociationBytes, [](BankCursor& c) {
      LayerAssociation assoc;
      assoc.childId = c.ReadU32();
      const std::uint32_t points = c.ReadU32();
      assoc.points = ReadGraphPoints(c, points);
      return assoc;
    });
    return layer;
  });
  return o;
}

std::unique_ptr<HircObject> ReadBus(BankCursor& c, bool feedback) {
  auto o = std::make_unique<BusObject>();
  o->parentBusId = c.ReadU32();
  o->props = ReadProps(c);
  // From here to f32Setting the record is a fixed 21 bytes: 4 flags, u16, flag, u16, 2 skipped, 2
  // flags, u32, f32. The flags are split over three places in the file but share one array.
  for (int i = 0; i < 4; ++i) o->flags[i] = c.ReadBool();
  o->firstU16 = c.ReadU16();
  o->flags[4] = c.ReadBool();
  o->secondU16 = c.ReadU16();
  c.Skip(2);
  o->flags[5] = c.ReadBool();
  o->flags[6] = c.ReadBool();
  o->u32Setting = c.ReadU32();
  o->f32Setting = c.ReadF32();
  o->ducking = c.ReadList(c.ReadU32(), kDuckBytes, [](BankCursor& c) {
    DuckEntry d;
    d.targetBusId = c.ReadU32();
    d.duckVolume = c.ReadF32();
    d.fadeOutTime = c.ReadS32();
    d.fadeInTime = c.ReadS32();
    d.fadeCurve = c.ReadU8();
    d.targetProperty = c.ReadU8();
    return d;
  });
  o->fxChain = ReadFxChain(c);
  o->rtpcs = ReadRtpcs(c);
  o->stateGroups = ReadStateGroups(c);
  // These last 4 bytes exist only in banks with feedback data; reading them in another bank would
  // run past the fields of this record.
  if (feedback) o->feedbackBusId = c.ReadU32();
  return o;
}

std::unique_ptr<HircObject> ReadAttenuation(BankCursor& c) {
  auto o = std::make_unique<AttenuationObject>();
  // Only bit 0 decides whether the 16 cone bytes follow: 0x03 reads them, 0x02 does not.
  o->coneEnabled = (c.ReadU8() & 0x01) != 0;
  if (o->coneEnabled) {
    o->insideAngle = c.ReadF32();
    o->outsideAngle = c.ReadF32();
    o->outsideVolume = c.ReadF32();
    o->outsideLowPass = c.ReadF32();
  }
  // Stored unchecked, as the curve count comes only after them; CurveAt deals with an index that
  // has no curve, such as 0xFF, which it takes as -1.
  for (std::uint8_t& index : o->curveIndices) index = c.ReadU8();
  o->curves = c.ReadList(c.ReadU8(), kAttenuationCurveBytes, [](BankCursor& c) {
    AttenuationCurve curve;
    curve.scaling = c.ReadU8();
    const std::uint16_t points = c.ReadU16();
    curve.points = ReadGraphPoints(c, points);
    return curve;
  });
  o->rtpcs = ReadRtpcs(c);
  return o;
}

// Unlike in the other node objects, the node parameters come after the list here.
std::unique_ptr<HircObject> ReadFeedbackNode(BankCursor& c, bool feedback) {
  auto o = std::make_unique<FeedbackNodeObject>();
  o->sources = c.ReadList(c.ReadU32(), kFeedbackSourceBytes, [](BankCursor& c) {
    FeedbackSource s;
    s.companyId = c.ReadU16();
    s.deviceId = c.ReadU16();
    s.volumeOffset = c.ReadF32();
    s.source = ReadSourceData(c);
    return s;
  });
  o->node = ReadNodeBaseParams(c, feedback);
  return o;
}

std::unique_ptr<HircObject> ReadFx(BankCursor& c) {
  auto o = std::make_unique<FxObject>();
  o->pluginId = c.ReadU32();
  const std::uint32_t size = c.ReadU32();
  // Kept as raw bytes, since their layout depends on the plug-in. The stored size alone determines
  // where the media count is found.
  o->params = c.ReadBytes(size);
  o->media = c.ReadList(c.ReadU8(), kFxMediaBytes, [](BankCursor& c) {
    FxMediaRef m;
    m.slotIndex = c.ReadU8();
    m.mediaId = c.ReadU32();
    return m;
  });
  o->rtpcs = ReadRtpcs(c);
  return o;
}

}  // namespace hv::audio
