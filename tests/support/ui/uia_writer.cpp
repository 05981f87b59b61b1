/*
 * Turns a tree of node specs into the bytes of a UIA animation. WriteUia works in two passes: the
 * first lays the whole tree down and remembers where each node landed, the second appends the
 * animation blocks behind the tree and patches their offsets into the nodes. Offsets can only be
 * filled in once their target's position is known, so fields are first written as zero and patched
 * later.
 */
#include <bit>
#include <functional>

#include "support/anim/byte_writer.h"
#include "support/ui/ui_writers.h"

namespace hv::test::ui {
namespace {

using anim::ByteWriter;

// Types 1 to 4 give their own number and 6 gives 3, looking at the low nibble alone: 0x14 gives 4,
// 0x26 gives 3. Other types give 0, and such a track then holds no value bytes.
int ComponentCount(std::uint8_t type) {
  const int t = type & 0x0F;
  if (t >= 1 && t <= 4) return t;
  return t == 6 ? 3 : 0;
}

// A width other than 32 or 16 writes nothing, so the keys of such a track consist of their delta
// bytes alone.
void Value(ByteWriter& w, const UiaTrackSpec& track, glm::vec4 v) {
  const int count = ComponentCount(track.typeByte);
  for (int c = 0; c < count; ++c) {
    if (track.width == 32) w.F32(v[c]);
    else if (track.width == 16) w.U16(UiaHalfBits(v[c]));
  }
}

}  // namespace

// Moves the exponent from the float bias 127 to the half bias 15 (a difference of 112) and cuts
// the mantissa to 10 bits without rounding. For 128 the quotient is 1.0, exponent 127 becomes 15,
// and the result is 0x3C00. Apart from zero, the quotient must lie in the normal range of a half,
// from 2^-14 to below 65536.
std::uint16_t UiaHalfBits(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value / 128.0f);
  const std::uint32_t sign = bits >> 31;
  const std::uint32_t exponent = (bits >> 23) & 0xFF;
  const std::uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent == 0) return static_cast<std::uint16_t>(sign << 15);
  return static_cast<std::uint16_t>((sign << 15) | ((exponent - 112) << 10) | (mantissa >> 13));
}

UiaWritten WriteUia(const std::vector<UiaNodeSpec>& roots) {
  UiaWritten out;
  ByteWriter w;
  w.U32(0x0BFCA2D2);
  w.U32(16);
  w.Zeros(8);

  // The tree in preorder: a node, its subtree, then its next sibling.
  struct Placed {
    const UiaNodeSpec* fixture;
    std::uint64_t pos;
  };
  std::vector<Placed> placed;
  std::function<void(const std::vector<UiaNodeSpec>&)> place = [&](const std::vector<UiaNodeSpec>& siblings) {
    std::uint64_t previous = 0;
    for (const UiaNodeSpec& node : siblings) {
      const std::uint64_t pos = w.Tell();
      placed.push_back({&node, pos});
      // Sibling offsets count from the previous sibling. Zero can stand for "no previous" because
      // the 16-byte header keeps a node from starting at 0.
      if (previous) w.PatchI32(previous + 32, static_cast<std::int32_t>(pos - previous));
      w.U32(node.key);
      w.Zeros(44);
      if (!node.children.empty()) {
        // A node takes 48 bytes and its first child follows at once, so this offset comes out as
        // 48.
        w.PatchI32(pos + 24, static_cast<std::int32_t>(w.Tell() - pos));
        place(node.children);
      }
      previous = pos;
    }
  };
  place(roots);

  for (const Placed& p : placed) {
    out.nodes.push_back(p.pos);
    if (!p.fixture->block) continue;
    const UiaBlockSpec& block = *p.fixture->block;
    const std::uint64_t blockPos = w.Tell();
    w.PatchU32(p.pos + 8, 1);
    w.PatchI32(p.pos + 12, static_cast<std::int32_t>(blockPos - p.pos));
    w.U32(block.unitCount.value_or(static_cast<std::uint32_t>(block.units.size())));
    w.Zeros(8);
    w.U32(block.frameCount);
    w.Zeros(4);
    const std::uint64_t table = w.Tell();
    // One u32 per unit really written, even when unitCount puts another number in the block's
    // count field.
    w.Zeros(4 * block.units.size());
    for (std::size_t u = 0; u < block.units.size(); ++u) {
      const UiaUnitSpec& unit = block.units[u];
      const std::uint64_t unitPos = w.Tell();
      w.PatchU32(table + 4 * u, static_cast<std::uint32_t>(unitPos - blockPos));
      w.U32(unit.key);
      w.U8(static_cast<std::uint8_t>(unit.tracks.size()));
      w.U8(unit.flags);
      w.Zeros(2);
      const std::uint64_t descriptors = w.Tell();
      for (const UiaTrackSpec& track : unit.tracks) {
        w.U32(0);
        w.Zeros(2);
        w.U8(track.typeByte);
        w.U8(track.width);
      }
      for (std::size_t t = 0; t < unit.tracks.size(); ++t) {
        const UiaTrackSpec& track = unit.tracks[t];
        const std::uint64_t descriptor = descriptors + 8 * t;
        // The descriptor's offset stays 0, and the track adds no key data.
        if (track.unused) continue;
        // Counted from the descriptor itself, not from the unit: with two tracks, the first one's
        // data starts 16 bytes after its descriptor.
        w.PatchI32(descriptor, static_cast<std::int32_t>(w.Tell() - descriptor));
        for (std::size_t k = 0; k < track.keys.size(); ++k) {
          // The first key has no delta byte. Two keys of four 16-bit components give 8 + 1 + 8
          // bytes, plus the closing zero.
          if (k > 0) w.U8(track.keys[k].delta);
          Value(w, track, track.keys[k].value);
        }
        if (track.endWithZeroDelta) w.U8(0);
      }
    }
  }
  out.bytes = std::move(w.bytes);
  return out;
}

}  // namespace hv::test::ui
