// Motion archives (".mtar") and the motions ("gani") they hold.
//
// Archive, little-endian:
//   0   u32 magic 0x0C012B72        4  u32 motion count N (0 is valid)
//   32 + 16 i: u64 path code of motion i, u32 byte offset of motion i at +8
// Motion at offset B:
//   B+0 u32 magic 0x0BFCA2D2
//   B+4 u32 offset of its node tree from B (the tree reader of the cutscene
//       streams, over the whole file)
//   B+8 u32 byte size; key and event data are read from a view that ends at
//       min(B + size, end of file)
// What the tree yields:
//   "UNIT" nodes with a key layout: flags, frame count and frame-time divisor
//     from layout words 2..4; each group a unit, each channel a track whose
//     key run is decoded at load (a unit with flag bit 2 keeps one key)
//   "SKL_LIST" nodes: the unit name table (their string table)
//   nodes of class 0x1622762D with raw data R: u32 outer id, u16 list count,
//     u32 list offsets from R at R+8; each an event packet of the event-block
//     format
//   a node named "MOTION": two motion parameters (float properties
//     0xCC39A1F6, 0x021922A7)
// A motion's frame rate is 299.7003 / divisor frames per second (divisor 0
// counts as 5; the default 5 gives 59.94).
//
// Loading decodes everything once; sampling does a binary search and
// allocates nothing. A loaded archive is not changed afterwards and may be
// read from several threads. Motions that share bytes get no more records in
// total than the archive's size allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/demo/event_block.h"
#include "formats/demo/track_keys.h"
#include "formats/pathcode/span_read.h"

namespace hv::anim {

inline constexpr std::uint32_t kMotionArchiveMagic = 0x0C012B72;
inline constexpr std::uint32_t kGaniMagic = 0x0BFCA2D2;
inline constexpr std::uint32_t kGaniRigDriven = 1u << 0;
inline constexpr std::uint8_t kUnitLoop = 1u << 0;
// The unit that carries a motion's root travel.
inline constexpr std::uint32_t kRootUnitId = 0xD3C3FF90;
inline constexpr std::uint8_t kUnitConstant = 1u << 2;
inline constexpr std::uint32_t kGaniParamCode0 = 0xCC39A1F6;
inline constexpr std::uint32_t kGaniParamCode1 = 0x021922A7;

using Key = DemoKey;

struct KeyTrack {
  std::uint16_t slot = 0;  // the rig value slot it feeds
  std::uint8_t kind = 0;   // key type
  std::uint8_t bits = 0;
  std::vector<Key> keys;
};

struct GaniUnit {
  std::uint32_t id = 0;  // name code of the bone or rig part it drives
  std::uint8_t flags = 0;
  std::vector<KeyTrack> tracks;
  std::int32_t firstRotationTrack = -1;
  std::int32_t firstOtherTrack = -1;
};

struct GaniEvent {
  std::uint32_t outerId = 0;
  std::uint32_t listId = 0;
  DemoEvent event;
};

struct GaniUnitName {
  std::uint32_t id = 0;
  std::string name;
};

struct MotionReadBudget;

struct Gani {
  std::uint64_t pathCode = 0;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t frameCount = 0;
  std::uint32_t frameDivisor = 5;
  std::uint32_t flags = 0;
  float params[2] = {0.0f, 0.0f};
  std::vector<GaniUnitName> unitNames;
  std::vector<GaniUnit> units;
  std::vector<GaniEvent> events;

  // Reads the motion at `offset` of `file` into `gani` (its path code is
  // left alone). Errors: "no gani at {:#x}", "bad gani tree at {:#x}",
  // "gani at {:#x} holds more records than its bytes".
  static bool Read(ByteSpan file, std::uint64_t offset, Gani& gani, std::string* error = nullptr);
  static bool Read(ByteSpan file, std::uint64_t offset, Gani& gani, std::string* error, MotionReadBudget& budget);

  const GaniUnit* FindUnit(std::uint32_t id) const;
  // Name of the first unit-name entry with `id`, or "".
  std::string UnitName(std::uint32_t id) const;
  // A time in frames brought into the motion: 0 without frames or for NaN;
  // clamped to [0, frames] without loop; wrapped into [0, frames) with loop
  // (0 for an infinite time).
  double TimeToFrame(double time, bool loop) const;
  // The track's keys at `frame`; (0, 0, 0, 1) for an index out of range.
  static glm::vec4 SampleTrack(const GaniUnit& unit, std::int32_t track, double frame);

  bool RigDriven() const { return (flags & kGaniRigDriven) != 0; }
  double FrameRate() const { return 299.7003 / static_cast<double>(frameDivisor == 0 ? 5 : frameDivisor); }
};

struct MotionArchive {
  std::vector<std::uint8_t> bytes;
  std::vector<Gani> motions;

  // Takes `file` over and decodes every motion in order. Errors: "not a
  // motion archive", or the first failing motion's (the motions before it
  // stay).
  bool Load(std::vector<std::uint8_t> file, std::string* error = nullptr);

  // First motion with `pathCode`, or null.
  const Gani* Find(std::uint64_t pathCode) const;
};

}  // namespace hv::anim
