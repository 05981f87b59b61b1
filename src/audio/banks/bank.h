// Reader of sound banks (bank format version 88): the container, the media
// index, the hierarchy objects framed and dispatched by type id, and the
// global settings, environment curves and bank-name chunks.
//
// A bank is a run of chunks with no padding (little-endian; offsets count from
// the bank's first byte):
//   4 bytes tag, u32 payload size, payload
// Known tags (every other chunk is skipped; the last chunk of a tag wins):
//   BKHD  required, at least 20 bytes: u32 version (must be 88), u32 bank id,
//         u32 language id, u8 flags (bit 0 = the bank carries feedback data),
//         3 bytes unread, u32 fifth header word
//   DIDX  media index, size / 12 entries {u32 media id, u32 offset in DATA,
//         u32 size}; used only together with DATA
//   DATA  media bytes, never copied: entries keep offsets into the bank
//   HIRC  u32 object count, then per object u8 type id, u32 body size, body
//         (the body begins with the u32 object id)
//   STMG  f32 volume threshold, u16 max voices;
//         u32 state group count, per group {u32 group id, u32 default
//           transition time, u32 count, count x {u32 from, u32 to, u32 time}};
//         u32 switch group count, per group {u32 switch group id, u32 game
//           parameter id, u32 point count, that many graph points};
//         u32 RTPC ramping count, per entry {u32 game parameter id, f32 value}
//   ENVS  four curves {u8 enabled, u8 scaling, u16 point count, graph points}
//   STID  u32 unread, u32 entry count, per entry {u32 id, u8 length, name}
// Fewer than 8 bytes after the last chunk and bytes after the known fields of
// STMG, ENVS and STID are ignored.
//
// What is checked: every chunk lies inside the bank, every media entry inside
// DATA (and within 32-bit bank offsets), every object inside HIRC, and every
// field read inside its chunk or object. Lists are sized from file counts only
// as far as the bytes left can hold them. Hierarchy objects of type 0 and of
// types 21 and above are skipped whole; every other object must be read to
// exactly its end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/banks/bank_cursor.h"
#include "audio/banks/positioning.h"

namespace hv::audio {

// One embedded media: `offset` counts from the bank's first byte.
struct MediaEntry {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// The base of every hierarchy object. Subclasses are plain records; `type`
// (the HIRC type id) and `id` are set by the bank reader.
struct HircObject {
  virtual ~HircObject() = default;
  std::uint8_t type = 0;
  std::uint32_t id = 0;
};

struct StateTransition {
  std::uint32_t fromStateId = 0;
  std::uint32_t toStateId = 0;
  std::uint32_t transitionTime = 0;
};

struct StateGroupSettings {
  std::uint32_t groupId = 0;
  std::uint32_t defaultTransitionTime = 0;
  std::vector<StateTransition> transitions;

  // The time of the first transition from `fromState` to `toState`, else the
  // group's default transition time.
  std::uint32_t TransitionTime(std::uint32_t fromState, std::uint32_t toState) const;
};

struct SwitchGroupCurve {
  std::uint32_t switchGroupId = 0;
  std::uint32_t gameParameterId = 0;
  std::vector<GraphPoint> points;
};

struct RtpcRamping {
  std::uint32_t gameParameterId = 0;
  float value = 0.0f;
};

// STMG.
struct GlobalSettings {
  float volumeThreshold = 0.0f;
  std::uint16_t maxVoices = 0;
  std::vector<StateGroupSettings> stateGroups;
  std::vector<SwitchGroupCurve> switchGroupCurves;
  std::vector<RtpcRamping> rtpcRamping;
};

struct EnvironmentCurve {
  bool enabled = false;
  std::uint8_t scaling = 0;
  std::vector<GraphPoint> points;
};

// ENVS: four curves in file order.
struct EnvironmentCurves {
  std::array<EnvironmentCurve, 4> curves;
};

// One parsed bank. Shares its storage with the media made from it; nothing
// of the bank is copied except the small records of its objects.
struct Bank {
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> storage;
  std::uint64_t offset = 0;  // where the bank begins in the storage
  std::uint64_t size = 0;
  std::uint32_t bankId = 0;
  std::uint32_t version = 0;  // 88 after a successful parse
  std::uint32_t languageId = 0;
  std::uint32_t fifthHeaderWord = 0;                 // kept, not interpreted
  bool feedback = false;                             // objects carry the extra feedback fields
  std::uint64_t dataOffset = 0;                      // DATA payload; 0 unless both DIDX and DATA exist
  std::vector<MediaEntry> media;                     // DIDX order
  std::vector<std::unique_ptr<HircObject>> objects;  // HIRC order
  std::optional<GlobalSettings> globalSettings;
  std::optional<EnvironmentCurves> environmentCurves;
  std::unordered_map<std::uint32_t, std::string> bankNames;  // STID

  // Reads the bank at [offset, offset + size) of the storage into this empty
  // record. False when the bank is damaged or unsupported, with the reason in
  // `error` when given: "{name}: {message}", or "bank range outside its
  // storage" alone when the range does not lie in the storage. Records filled
  // before a failure stay; the caller drops the bank. Thread: any, touches only
  // this record.
  bool Parse(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> storage, std::uint64_t offset,
             std::uint64_t size, std::string* error);

  // The bank's bytes inside the storage; empty before a parse.
  std::span<const std::uint8_t> Bytes() const;
  // The bytes of one media entry of this bank; empty when the entry does not
  // lie inside the bank.
  std::span<const std::uint8_t> MediaBytes(const MediaEntry& entry) const;
};

// Builds one hierarchy object from a cursor just after its id, bounded by the
// object's body, with the parser of its type id (hirc_objects.h has the
// records); null for type 0 and types 21 and above. Throws BankError.
std::unique_ptr<HircObject> ReadHircObject(std::uint8_t type, BankCursor& cursor, bool feedback);
GlobalSettings ReadGlobalSettings(BankCursor& cursor);
EnvironmentCurves ReadEnvironmentCurves(BankCursor& cursor);

}  // namespace hv::audio
