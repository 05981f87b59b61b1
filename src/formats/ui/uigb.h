// UI graph files (".uigb", magic "UIGB"): the script of a cutscene's UI
// overlay. It names the UI layouts that the overlay shows and holds a node
// graph whose event nodes, when fired, run action nodes that play layout
// animations or show and hide layouts and model nodes.
//
// File layout (little-endian, unaligned; "base" is the data base):
//   header  48 bytes: +0 "UIGB", +8 u16 node count N, +16 u16 name count H,
//           +18 u16 string count S, +20 u32 first node, +36 u32 name table
//           (from base), +40 u32 string table, +44 u32 data base
//   names   H x u64, low 48 bits kept
//   strings S x {u32 maximum length, u32 text offset from base}
//   node    variable size (u8 at +4, at least 8), one after another:
//           +0 u16 class name index, +2 u16 id, +7 u8 link count,
//           +8 u32 link table (size >= 12; 8-byte links, u16 target id at +0),
//           +13 u8 parameter block size (size >= 16),
//           +16 u32 reference block (size >= 20; +0 u16 first name index,
//               +4 u32 offset from base of a u16 second name index),
//           +20 u32 parameter block (size >= 24; from base; +0 u64 name
//               code, +8 u32, +12 f32, +20 u32)
//   Fields a node is too short to hold read as 0xFFFFFFFF (offsets) or 0.
//
// An event's actions are the play and show nodes whose links name the
// event's id, in node order. Link tables that several nodes share are
// charged against an allowance proportional to the file size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/pathcode/span_read.h"

namespace hv::ui {

inline constexpr std::uint32_t kUigbMagic = 0x42474955;  // "UIGB"

// Class codes of the nodes the graph uses.
inline constexpr std::uint64_t kUigbStartEvent = 0xF48D5D63E340ULL;
inline constexpr std::uint64_t kUigbKeyedEvent = 0xC36617182039ULL;
inline constexpr std::uint64_t kUigbPlayAction = 0x61BAC8085A1CULL;
inline constexpr std::uint64_t kUigbShowAction = 0x8317F8087C1AULL;

enum UigbActionKind : std::int32_t {
  kUigbPlay = 0,
  kUigbShow = 1,
};

struct UigbAction {
  std::int32_t kind = kUigbPlay;
  // Play: the layout animation's name and the reference block's second name.
  std::uint64_t animation = 0;
  std::uint64_t secondName = 0;
  float speed = 1.0f;
  bool loop = false;
  // Show: the layout's name (0 when absent), the shown or hidden target and
  // whether it becomes visible.
  std::uint64_t layout = 0;
  std::uint64_t target = 0;
  bool visible = false;
};

struct UigbEvent {
  std::uint64_t key = 0;  // 48-bit code
  std::vector<UigbAction> actions;
};

class UigbGraph {
 public:
  std::vector<std::string> layoutPaths;  // strings ending in ".uilb", table order
  std::vector<UigbAction> startActions;  // of every start event, in node order
  std::vector<UigbEvent> events;         // keyed events, in node order

  // Empties the graph, then reads a whole file. False with the reason in
  // `error` (may be null): "not a UIGB file", "UIGB tables out of range",
  // "UIGB string out of range", "UIGB node table out of range", "UIGB node
  // out of range", "UIGB links too many for the file".
  bool Load(ByteSpan bytes, std::string* error = nullptr);

  // The first event whose key equals the low 48 bits of `key`, or null.
  const UigbEvent* FindEvent(std::uint64_t key) const;
};

}  // namespace hv::ui
