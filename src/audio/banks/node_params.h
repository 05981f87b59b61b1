// The parameter block that every node of a bank's sound hierarchy carries
// (NodeBaseParams), and the small blocks that the object parsers share:
// property bundles, the effect chain, aux sends, advanced settings, id lists
// and the media source description.
//
// Node base parameters, in file order (little-endian, no padding):
//   u8 effect chain overrides parent
//   u8 effect count N; when N > 0: u8 bypass bits, N x {u8 slot index,
//      u32 effect id, u8 share-set, u8 rendered}
//   u32 output bus id, u32 parent id
//   u8 priority overrides parent, u8 priority applies distance factor
//   property bundle        u8 count C, C x u8 id, C x 32-bit value
//   ranged bundle          u8 count C, C x u8 id, C x {32-bit min, 32-bit max}
//   positioning            (positioning.h)
//   aux sends              4 flag bytes; 4 x u32 aux bus id when the 4th is not 0
//   advanced settings      13 bytes (see ReadAdvancedSettings)
//   state groups, RTPC bindings (positioning.h)
//   u32 feedback bus id    only when the bank carries feedback data
// The smallest block is 38 bytes, 42 with feedback.
//
// Property values are 32-bit words: signed integers converted by value for
// the ids of IsIntegerProp, float bit patterns for every other id.
//
// Source data: u32 plugin id, u32 stream type, u32 source id (media id),
// u32 file id; u32 file offset and u32 in-memory size unless the stream type
// is 1; u8 source flags (bits 0-2 kept); when the plugin kind (low four bits
// of the plugin id) is 2 or 5: u32 parameter size P and P parameter bytes.
//
// Only running out of bytes fails (BankError); ids and codes are kept as read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/banks/bank_cursor.h"
#include "audio/banks/positioning.h"

namespace hv::audio {

struct FxSlot {
  std::uint8_t index = 0;
  std::uint32_t fxId = 0;
  bool shareSet = false;
  bool rendered = false;
};

struct FxChain {
  bool overrideParent = false;
  std::uint8_t bypassBits = 0;  // as read; 0 without effects
  std::vector<FxSlot> slots;
};

struct PropValue {
  std::uint8_t id = 0;
  float value = 0.0f;
};

// The randomisation range of a property.
struct PropRange {
  std::uint8_t id = 0;
  float min = 0.0f;
  float max = 0.0f;
};

struct AuxParams {
  bool overrideGameSends = false;
  bool useGameSends = false;
  bool overrideUserSends = false;
  bool hasUserSends = false;
  std::array<std::uint32_t, 4> userAuxBusIds{};  // 0 when absent
};

struct AdvancedSettings {
  std::uint8_t virtualQueueBehavior = 0;  // as read
  bool killNewest = false;
  bool useVirtualBehavior = false;
  std::uint16_t maxInstances = 0;
  bool limitIsGlobal = false;
  std::uint8_t belowThresholdBehavior = 0;  // as read
  bool maxInstancesOverrideParent = false;
  bool virtualVoiceOptionsOverrideParent = false;
  bool overrideHdrEnvelope = false;
  bool overrideAnalysis = false;
  bool normalizeLoudness = false;
  bool enableEnvelope = false;
};

struct NodeBaseParams {
  FxChain fxChain;
  std::uint32_t outputBusId = 0;  // 0: routed as the parent routes
  std::uint32_t parentId = 0;     // 0: top of the hierarchy
  bool priorityOverridesParent = false;
  bool priorityAppliesDistanceFactor = false;
  std::vector<PropValue> props;  // file order, duplicates kept
  std::vector<PropRange> propRanges;
  PositioningParams positioning;
  AuxParams aux;
  AdvancedSettings advanced;
  std::vector<StateGroupRef> stateGroups;
  std::vector<RtpcBinding> rtpcs;
  std::uint32_t feedbackBusId = 0;  // 0 unless the bank carries feedback data
};

struct SourceData {
  std::uint32_t pluginId = 0;  // low four bits: plugin kind
  std::uint32_t streamType = 0;
  std::uint32_t sourceId = 0;  // media id
  std::uint32_t fileId = 0;
  std::uint32_t fileOffset = 0;    // 0 when the stream type is 1
  std::uint32_t inMemorySize = 0;  // 0 when the stream type is 1
  bool sourceFlag0 = false;
  bool sourceFlag1 = false;
  bool sourceFlag2 = false;
  std::vector<std::uint8_t> pluginParams;  // only plugin kinds 2 and 5
};

NodeBaseParams ReadNodeBaseParams(BankCursor& cursor, bool feedback);
// The chain from the effect count on; the override flag is left false (the
// node reader sets it from the byte before).
FxChain ReadFxChain(BankCursor& cursor);
std::vector<PropValue> ReadProps(BankCursor& cursor);
std::vector<PropRange> ReadPropRanges(BankCursor& cursor);
AuxParams ReadAuxParams(BankCursor& cursor);
AdvancedSettings ReadAdvancedSettings(BankCursor& cursor);
// u32 count, then that many u32 ids.
std::vector<std::uint32_t> ReadIdList(BankCursor& cursor);
SourceData ReadSourceData(BankCursor& cursor);

// A stored property word as its value: converted by value from a signed
// integer for the integer property ids, else the word's bits as a float.
float PropValueFromBits(std::uint8_t id, std::uint32_t word);

}  // namespace hv::audio
