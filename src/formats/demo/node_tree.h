// The binary node tree of cutscene streams and motion files.
//
// A node at offset N (little-endian; signed offsets are sign-extended):
//   +0  u32  class code (low 32 bits of HashName48 of the class name)
//   +4  u32  name offset from N, 0 = none (the header is then 48 bytes long,
//            else 64; the node's data starts right after it)
//   +8  u32  key-layout marker     +12 i32 data offset from N
//   +16 u32  string-table marker   +24 i32 first-child offset from N, 0 = none
//   +32 i32  next-sibling offset from N, 0 = last
//   +36 u32  property-block size, counted from the end of the header
// Key layout at D: u32 group count G, four kept words, G u32 group offsets
// from D; a group: u32 id, u8 entry count, u8 flag, then 8-byte channel
// entries (i32 data offset from the entry, 0 = none; u16 slot; u8 key type in
// bits 0-3 and a flag in bit 7; u8 bits per component).
// String table at D: u32 count, then min(count, 4096) entries of u32 code and
// u32 string offset from the entry.
// Property entries (at least 16 bytes, at most 64 per node): u16 type (1 int
// and string, 2 float), u16 next offset (0 = last), u32 code, u32 name offset
// from +4, then the int or float at +12 and, for type 1, a string offset from
// +12 at +16.
// Strings end at a zero byte, the end of the span, or 256 characters.
//
// Limits that fail a read: a header that does not fit, depth above 64, more
// than 65536 siblings in one list, more than 100000 nodes, and more decoded
// records than the span can hold (headers that share bytes). A layout that
// cannot be read is not a failure: the node keeps its raw data offset or no
// layout. Offsets that point outside the span read as zeros and empty strings.
// The reader keeps no state; the node list owns everything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pathcode/read_budget.h"
#include "formats/pathcode/span_read.h"

namespace hv {

struct DemoLayoutEntry {
  std::uint16_t slot = 0;
  std::uint8_t keyType = 0;  // 0..15
  std::uint8_t bits = 0;
  bool channelFlag = false;
  std::int64_t dataOffset = -1;  // absolute, -1 when the entry has no key data
};

struct DemoLayoutGroup {
  std::uint32_t id = 0;
  std::uint8_t flags = 0;
  std::vector<DemoLayoutEntry> entries;
};

struct DemoKeyLayout {
  std::uint32_t header[5] = {};  // group count, then the four kept words
  std::vector<DemoLayoutGroup> groups;
  std::uint64_t endOffset = 0;  // just past the last group's entries
  bool hasLayout = false;
};

struct DemoProperty {
  std::uint32_t code = 0;
  std::string name;
  std::uint16_t type = 0;
  std::uint32_t intValue = 0;
  std::string stringValue;
  float floatValue = 0.0f;
};

struct DemoStringEntry {
  std::uint32_t code = 0;
  std::string text;
};

inline constexpr std::uint32_t kDemoTargetNameCode = 0x9932327B;
inline constexpr int kDemoNodeMaxDepth = 64;
inline constexpr std::uint32_t kDemoNodeMaxSiblings = 65536;
inline constexpr std::size_t kDemoNodeMaxNodes = 100000;
inline constexpr std::size_t kDemoStringMaxLength = 256;
inline constexpr std::uint32_t kDemoStringTableMax = 4096;
inline constexpr int kDemoPropertyMax = 64;
inline constexpr std::uint32_t kDemoLayoutMaxGroups = 4095;

namespace game {

struct DemoNode {
  std::uint64_t fileOffset = 0;
  std::uint32_t classCode = 0;
  std::string name;  // its own name, or the class name
  std::uint32_t layoutMarker = 0;
  std::int32_t dataOffset = 0;
  std::uint32_t stringTableMarker = 0;
  std::int32_t depth = 0;
  std::int32_t parent = -1;
  std::vector<std::uint32_t> children;
  DemoKeyLayout layout;
  std::vector<DemoProperty> properties;
  std::vector<DemoStringEntry> stringTable;
  // N + data offset when the layout marker is set but no layout was read
  // (data offset 0, group count 0 or above 4095, or an offset table that does
  // not fit); 0 otherwise.
  std::uint64_t rawDataOffset = 0;

  const DemoProperty* FindProperty(std::uint32_t code) const;
  // The string of the target-name property, or "".
  std::string TargetName() const;
};

}  // namespace game

// Reads the tree whose top sibling list starts at `offset`, replacing the
// list's contents. On false the list holds the nodes read so far.
bool ReadDemoNodeTree(ByteSpan span, std::uint64_t offset, std::vector<game::DemoNode>& nodes);

// Reads one sibling list (and the subtrees below it) at `offset`, appending
// to `nodes`. `budget` bounds the records decoded from the span; null gives a
// fresh one for this call.
bool ReadDemoNodeList(ByteSpan span, std::uint64_t offset, int depth, std::int32_t parent,
                      std::vector<game::DemoNode>& nodes, ReadBudget* budget = nullptr);

// The class-table name of a class code, or "".
std::string_view DemoNodeClassName(std::uint32_t code);

// The budget a tree read of `span` starts with.
ReadBudget DemoNodeTreeBudget(ByteSpan span);

}  // namespace hv
