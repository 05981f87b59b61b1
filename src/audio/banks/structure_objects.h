// The hierarchy objects that describe what plays and how it is routed: states,
// sounds, random/sequence, switch and layer containers, actor-mixers, buses,
// attenuations, feedback nodes and effects. Each parser reads one object body
// after its id (little-endian, no padding; "flag" = u8, true when not 0):
//
//   State (1)        u8 count N, N x u8 property id, N x f32 value (taken as
//                    float bits whatever the id)
//   Sound (2)        source data, node parameters
//   RanSeqCntr (5)   node parameters; u16 loop count, u16 loop modifier min,
//                    u16 loop modifier max; f32 transition time, f32 modifier
//                    min, f32 modifier max; u16 avoid-repeat count;
//                    u8 transition mode; u8 shuffle, u8 sequence (both true
//                    only when the byte is 1); flags use weight, reset play
//                    list at each play, restart backward, continuous, global;
//                    id list of children; u16 play list count, that many
//                    {u32 node id, u32 weight}
//   SwitchCntr (6)   node parameters; u32 group kind, u32 group id, u32
//                    default switch id, flag continuous validation; children;
//                    u32 package count, per package {u32 switch id, u32 count,
//                    that many u32 node ids}; u32 count of node entries, each
//                    {u32 node id, flag first only, flag continue playback,
//                    u32 on-switch mode, s32 fade-out time, s32 fade-in time}
//   ActorMixer (7)   node parameters, children
//   Bus (8), FeedbackBus (16), AuxBus (20)
//                    u32 parent bus id; property bundle; 4 flags; u16; flag;
//                    u16; 2 bytes skipped; 2 flags; u32; f32; u32 ducking
//                    count, each {u32 target bus, f32 volume, s32 fade-out,
//                    s32 fade-in, u8 curve, u8 target property}; effect chain
//                    from its count on; RTPC bindings; state groups; u32
//                    feedback bus id when the bank carries feedback data
//   LayerCntr (9)    node parameters; children; u32 layer count, per layer
//                    {u32 layer id, RTPC bindings, u32 crossfade game
//                    parameter, u32 association count, each {u32 child id,
//                    u32 point count, graph points}}
//   Attenuation (14) u8 cone flag (bit 0 only); when set 4 x f32 inside angle,
//                    outside angle, outside volume, outside low-pass; 5 x u8
//                    curve indices; u8 curve count, each {u8 scaling, u16 point
//                    count, graph points}; RTPC bindings
//   FeedbackNode (17) u32 source count, each {u16 company id, u16 device id,
//                    f32 volume offset, source data}; node parameters
//   FxShareSet (18), FxCustom (19)
//                    u32 plug-in id; u32 parameter size and that many bytes;
//                    u8 media count, each {u8 slot index, u32 media id}; RTPC
//                    bindings
//
// The parsers give the fields no meaning: they convert where said above and
// store. Only running out of bytes fails (BankError "read past end at 0x{:X}");
// a failed parser leaves nothing behind.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/node_params.h"
#include "audio/banks/positioning.h"

namespace hv::audio {

struct StateProp {
  std::uint32_t id = 0;  // the file's u8, widened
  float value = 0.0f;
};

struct StateObject : HircObject {
  std::vector<StateProp> props;

  // The value of the first property of that id, or null.
  const float* FindProp(std::uint32_t id) const;
};

struct SoundObject : HircObject {
  SourceData source;
  NodeBaseParams node;
};

struct ActorMixerObject : HircObject {
  NodeBaseParams node;
  std::vector<std::uint32_t> children;
};

// One entry of a random/sequence container's play list.
struct PlaylistEntry {
  std::uint32_t nodeId = 0;
  std::uint32_t weight = 0;
};

struct RanSeqObject : HircObject {
  NodeBaseParams node;
  std::uint16_t loopCount = 0;
  std::uint16_t loopModMin = 0;
  std::uint16_t loopModMax = 0;
  float transitionTime = 0.0f;
  float transitionTimeModMin = 0.0f;
  float transitionTimeModMax = 0.0f;
  std::uint16_t avoidRepeatCount = 0;
  std::uint8_t transitionMode = 0;  // as read
  bool shuffle = false;             // byte == 1
  bool sequence = false;            // byte == 1
  bool useWeight = false;
  bool resetPlayListAtEachPlay = false;
  bool restartBackward = false;
  bool continuous = false;
  bool global = false;
  std::vector<std::uint32_t> children;
  std::vector<PlaylistEntry> playlist;
};

// The nodes that play for one switch value.
struct SwitchPackage {
  std::uint32_t switchId = 0;
  std::vector<std::uint32_t> nodeIds;
};

struct SwitchNodeParams {
  std::uint32_t nodeId = 0;
  bool firstOnly = false;
  bool continuePlayback = false;
  std::uint32_t onSwitchMode = 0;
  std::int32_t fadeOutTime = 0;
  std::int32_t fadeInTime = 0;
};

struct SwitchObject : HircObject {
  NodeBaseParams node;
  std::uint32_t groupKind = 0;  // switch group or state group, as read
  std::uint32_t groupId = 0;
  std::uint32_t defaultSwitchId = 0;
  bool continuousValidation = false;
  std::vector<std::uint32_t> children;
  std::vector<SwitchPackage> packages;
  std::vector<SwitchNodeParams> nodeParams;
};

struct LayerAssociation {
  std::uint32_t childId = 0;
  std::vector<GraphPoint> points;
};

struct LayerEntry {
  std::uint32_t layerId = 0;
  std::vector<RtpcBinding> rtpcs;
  std::uint32_t crossfadeGameParameterId = 0;
  std::vector<LayerAssociation> associations;
};

struct LayerObject : HircObject {
  NodeBaseParams node;
  std::vector<std::uint32_t> children;
  std::vector<LayerEntry> layers;
};

struct DuckEntry {
  std::uint32_t targetBusId = 0;
  float duckVolume = 0.0f;
  std::int32_t fadeOutTime = 0;
  std::int32_t fadeInTime = 0;
  std::uint32_t fadeCurve = 0;  // the file's u8, widened
  std::uint8_t targetProperty = 0;
};

// Buses, feedback buses and aux buses share this record. The fields known
// only by their place in the file keep positional names; the audio engine
// gives them their meaning.
struct BusObject : HircObject {
  std::uint32_t parentBusId = 0;
  std::vector<PropValue> props;
  std::array<bool, 7> flags{};  // bus flags 1 to 7 in file order
  std::uint16_t firstU16 = 0;   // after flag 4
  std::uint16_t secondU16 = 0;  // after flag 5
  std::uint32_t u32Setting = 0;
  float f32Setting = 0.0f;
  std::vector<DuckEntry> ducking;
  FxChain fxChain;  // override flag always false: buses have no such byte
  std::vector<RtpcBinding> rtpcs;
  std::vector<StateGroupRef> stateGroups;
  std::uint32_t feedbackBusId = 0;  // 0 unless the bank carries feedback data
};

struct AttenuationCurve {
  std::uint8_t scaling = 0;
  std::vector<GraphPoint> points;
};

struct AttenuationObject : HircObject {
  bool coneEnabled = false;  // bit 0 of the cone byte
  // Cone parameters, 0 without a cone.
  float insideAngle = 0.0f;
  float outsideAngle = 0.0f;
  float outsideVolume = 0.0f;
  float outsideLowPass = 0.0f;
  std::array<std::uint8_t, 5> curveIndices{};  // as read
  std::vector<AttenuationCurve> curves;
  std::vector<RtpcBinding> rtpcs;

  // The curve of slot 0-4 (dry volume, game-defined send, user send,
  // low-pass, spread): curves[curveIndices[slot]] with the index taken as a
  // signed byte; null past slot 4, for a negative index or one past the list.
  const AttenuationCurve* CurveAt(std::uint32_t slot) const;
};

struct FeedbackSource {
  std::uint16_t companyId = 0;
  std::uint16_t deviceId = 0;
  float volumeOffset = 0.0f;
  SourceData source;
};

struct FeedbackNodeObject : HircObject {
  std::vector<FeedbackSource> sources;
  NodeBaseParams node;
};

struct FxMediaRef {
  std::uint8_t slotIndex = 0;
  std::uint32_t mediaId = 0;
};

// Effect share sets and custom effects share this record.
struct FxObject : HircObject {
  std::uint32_t pluginId = 0;
  std::vector<std::uint8_t> params;  // the plug-in's parameter block as stored
  std::vector<FxMediaRef> media;
  std::vector<RtpcBinding> rtpcs;
};

std::unique_ptr<HircObject> ReadState(BankCursor& cursor);
std::unique_ptr<HircObject> ReadSound(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadRanSeq(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadSwitch(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadActorMixer(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadBus(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadLayer(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadAttenuation(BankCursor& cursor);
std::unique_ptr<HircObject> ReadFeedbackNode(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadFx(BankCursor& cursor);

}  // namespace hv::audio
