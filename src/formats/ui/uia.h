// UI animation files (".uia", magic 0x0BFCA2D2): keyed tracks that move,
// scale and tint the nodes of a UI model, change their texture parameters and
// move their vertex groups, at 60 frames per second.
//
// File layout (little-endian, unaligned; offsets absolute unless noted):
//   header     +0 u32 magic, +4 u32 root tree node
//   tree node  48 bytes: +0 u32 group key (low 32 bits of a node's, mesh's
//              or vertex group's name code), +8 u32 has units, +12 i32 unit
//              block (from the node, used when > 0), +24 i32 first child
//              (from the node, > 0), +32 i32 next sibling (from the node, > 0)
//   unit block +0 u32 unit count U (1..4096), +12 u32 frame count F,
//              +20 U x u32 unit offsets (from the block)
//   unit       +0 u32 track key, +4 u8 track count T, +5 u8 flags (4: every
//              track holds one key), +8 T track descriptors of 8 bytes:
//              +0 i32 data (from the descriptor; 0 = unused), +6 u8 whose low
//              nibble is the component count (1-4, 6 means 3, others unused),
//              +7 u8 component width (16 or 32, others unused)
//   track data a bit stream, least significant bit first: the value at frame
//              0, then {u8 frame delta (0 ends), value} until frame F. It
//              starts on a byte and every field is whole bytes, so it is read
//              bytewise.
// A 32-bit component is an IEEE single. A 16-bit component is this format's
// own half float, scaled by 128: sign to bit 31, mantissa up by 13, exponent
// field e to e + 112 (0 stays 0), no special infinities or NaNs. (The key
// runs of cutscene streams use a different 16-bit rule; the two must not be
// mixed.)
//
// The tree walk is bounded: at most 4096 nodes and a depth of 32. Unit
// blocks, units and key data that many nodes share are charged against an
// allowance proportional to the file size, so a small damaged file cannot
// expand into gigabytes of keys. Frame counts are kept below 2^31 - 255.
//
// A loaded animation is read-only and may be sampled from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/pathcode/span_read.h"

namespace hv::ui {

inline constexpr std::uint32_t kUiaMagic = 0x0BFCA2D2;
inline constexpr std::uint32_t kUiaMaxNodes = 4096;
inline constexpr std::uint32_t kUiaMaxDepth = 32;
inline constexpr std::uint32_t kUiaMaxUnits = 4096;

// Track keys with a fixed meaning; every other key names a texture parameter.
inline constexpr std::uint32_t kUiaTranslation = 0xA34AEDBA;
inline constexpr std::uint32_t kUiaScale = 0x8550FCEE;
inline constexpr std::uint32_t kUiaColour = 0x6318D107;

// The 16-bit component rule of UI animation files (see above), times 128.
float UiaHalfToFloat(std::uint16_t bits);

struct UiaTrack {
  std::uint32_t key = 0;
  std::uint32_t components = 0;
  std::vector<std::int32_t> times;  // frames, ascending
  std::vector<glm::vec4> values;    // one per time; missing components 0

  // The value at `frame`: the first value at or before the first time, the
  // last at or after the last time, else linear between the keys around it;
  // all zero without keys.
  glm::vec4 Sample(float frame) const;
};

struct UiaGroup {
  std::uint32_t key = 0;
  std::vector<UiaTrack> tracks;
};

class UiaAnimation {
 public:
  std::int32_t frameCount = 0;  // the largest frame count of the unit blocks read
  std::vector<UiaGroup> groups;  // in visiting order

  // Empties the animation, then reads a whole file. False with the reason in
  // `error` (may be null): "not a UIA file", "UIA tree out of range at
  // {:#x}", "UIA units out of range at {:#x}" (the tree node's offset).
  bool Load(ByteSpan bytes, std::string* error = nullptr);
};

}  // namespace hv::ui
