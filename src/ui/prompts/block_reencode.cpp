// ReencodeRegions: the painted change written into a texture's BC1 or BC3
// levels without decoding or touching anything away from the regions.
//
// The change of a texel on level i is the mean of painted minus unpainted
// over its s x s footprint on level 0 (s = 2^i, clipped to level 0). Those
// sums are kept per block as a pyramid: a level-i block's 16 texel sums are
// the sums of the 2 x 2 level-(i-1) blocks beneath it, and a block whose
// children all have zero change is skipped at once. Only blocks whose change
// reaches 0.5 somewhere are decoded and encoded. This needs the painted and
// unpainted pixels to differ only inside the regions, which is what a paint
// produces; differences elsewhere are not looked at.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "formats/texture/bc.h"
#include "ui/prompts/prompt_paint.h"

namespace hv::game {

namespace {

// Change sums of the blocks of one level inside a box of blocks.
class LevelSums {
 public:
  void Reset(std::int64_t bx0, std::int64_t by0, std::int64_t bx1, std::int64_t by1) {
    bx0_ = bx0;
    by0_ = by0;
    columns_ = std::max<std::int64_t>(0, bx1 - bx0);
    const std::int64_t blocks = columns_ * std::max<std::int64_t>(0, by1 - by0);
    rows_ = columns_ > 0 ? blocks / columns_ : 0;
    state_.assign(static_cast<std::size_t>(blocks), 0);
    if (static_cast<std::size_t>(blocks) > capacity_) {
      sums_ = std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(blocks) * 64);
      capacity_ = static_cast<std::size_t>(blocks);
    }
  }
  // Index of a block in the box, or -1 outside it.
  std::int64_t Slot(std::int64_t bx, std::int64_t by) const {
    const std::int64_t x = bx - bx0_, y = by - by0_;
    if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return -1;
    return y * columns_ + x;
  }
  // 0: not seen; 1: seen, no change; 2: seen, sums held.
  std::uint8_t& State(std::int64_t slot) { return state_[static_cast<std::size_t>(slot)]; }
  std::uint8_t State(std::int64_t slot) const { return slot < 0 ? 0 : state_[static_cast<std::size_t>(slot)]; }
  // 16 texels x 4 channels, texel k at row k / 4, column k % 4.
  std::int32_t* Sums(std::int64_t slot) { return sums_.get() + slot * 64; }
  const std::int32_t* Sums(std::int64_t slot) const { return sums_.get() + slot * 64; }

 private:
  std::int64_t bx0_ = 0, by0_ = 0, columns_ = 0, rows_ = 0;
  std::vector<std::uint8_t> state_;
  std::unique_ptr<std::int32_t[]> sums_;
  std::size_t capacity_ = 0;
};

struct BlockRange {
  std::int64_t bx0, by0, bx1, by1;
};

// The blocks of a level that a region can change: those holding texels whose
// footprint reaches into it.
BlockRange RangeOf(const PromptRegion& r, std::int64_t s, std::int64_t bw, std::int64_t bh) {
  return {std::max<std::int64_t>(0, (r.x0 / s) / 4), std::max<std::int64_t>(0, (r.y0 / s) / 4),
          std::min<std::int64_t>(bw, ((r.x1 + s - 1) / s) / 4 + 1),
          std::min<std::int64_t>(bh, ((r.y1 + s - 1) / s) / 4 + 1)};
}

// Whether a level-0 block's texels differ between the two pixel sets.
bool LevelZeroDiffers(const std::uint8_t* unpainted, const std::uint8_t* painted, std::int64_t width,
                      std::int64_t height, std::int64_t bx, std::int64_t by) {
  const std::int64_t x0 = 4 * bx;
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(4, width - x0)) * 4;
  for (std::int64_t y = 4 * by; y < std::min(4 * by + 4, height); ++y) {
    const std::size_t at = static_cast<std::size_t>(y * width + x0) * 4;
    if (n == 16) {
      std::uint64_t a[2], b[2];
      std::memcpy(a, painted + at, 16);
      std::memcpy(b, unpainted + at, 16);
      if (((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0) return true;
    } else if (std::memcmp(painted + at, unpainted + at, n) != 0) {
      return true;
    }
  }
  return false;
}

// Level-0 sums of a block: painted minus unpainted of its texels (0 for
// texels past the image).
void LevelZeroSums(const std::uint8_t* unpainted, const std::uint8_t* painted, std::int64_t width,
                   std::int64_t height, std::int64_t bx, std::int64_t by, std::int32_t* sums) {
  const std::int64_t x0 = 4 * bx;
  const std::int64_t n = std::min<std::int64_t>(4, width - x0) * 4;
  for (int row = 0; row < 4; ++row) {
    const std::int64_t y = 4 * by + row;
    std::int32_t* out = sums + row * 16;
    const std::size_t at = static_cast<std::size_t>(y * width + x0) * 4;
    if (y < height && n == 16) {
      for (std::size_t j = 0; j < 16; ++j) out[j] = int{painted[at + j]} - int{unpainted[at + j]};
      continue;
    }
    for (std::int64_t j = 0; j < 16; ++j) {
      out[j] = y < height && j < n ? int{painted[at + static_cast<std::size_t>(j)]} -
                                         int{unpainted[at + static_cast<std::size_t>(j)]}
                                   : 0;
    }
  }
}

// lroundf for the small values here (|x| below 2^30): half away from zero.
long RoundHalfAway(float x) {
  const long t = static_cast<long>(x);  // truncates
  const float frac = x - static_cast<float>(t);
  return frac >= 0.5f ? t + 1 : frac <= -0.5f ? t - 1 : t;
}

// Sums of a level-i block from the four level-(i-1) blocks beneath it. False
// when no child holds sums.
bool ParentSums(const LevelSums& children, std::int64_t bx, std::int64_t by, std::int32_t* sums) {
  std::int64_t slots[4];
  bool any = false;
  for (int c = 0; c < 4; ++c) {
    const std::int64_t slot = children.Slot(2 * bx + (c & 1), 2 * by + (c >> 1));
    slots[c] = children.State(slot) == 2 ? slot : -1;
    any = any || slots[c] >= 0;
  }
  if (!any) return false;
  std::fill(sums, sums + 64, 0);
  for (int c = 0; c < 4; ++c) {
    if (slots[c] < 0) continue;
    const std::int32_t* child = children.Sums(slots[c]);
    // The child's 4 x 4 texels fold into a 2 x 2 quarter of the parent:
    // child rows 2r and 2r + 1, columns 2q and 2q + 1 give parent texel
    // (qx + q, qy + r).
    const int qx = 2 * (c & 1), qy = 2 * (c >> 1);
    for (int r = 0; r < 2; ++r) {
      for (int q = 0; q < 2; ++q) {
        std::int32_t* out = sums + ((qy + r) * 4 + qx + q) * 4;
        const std::int32_t* a = child + ((2 * r) * 4 + 2 * q) * 4;
        const std::int32_t* b = a + 16;  // the next child row
        for (int ch = 0; ch < 4; ++ch) out[ch] += a[ch] + a[4 + ch] + b[ch] + b[4 + ch];
      }
    }
  }
  return std::any_of(sums, sums + 64, [](std::int32_t v) { return v != 0; });
}

// The texels of one block as the level stores them.
void DecodeBlock(const std::uint8_t* block, bool bc3, std::array<Rgba8, 16>& out) {
  if (bc3) {
    DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(block + 8, 8), true, out);
    DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8>(block, 8), out);
  } else {
    DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(block, 8), false, out);
  }
}

// Level-0 texels of a block from the painted pixels (edge texels repeated
// past the image).
void PaintedBlock(const std::uint8_t* painted, std::int64_t width, std::int64_t height, std::int64_t bx,
                  std::int64_t by, std::array<Rgba8, 16>& block) {
  if (4 * bx + 4 <= width && 4 * by + 4 <= height) {
    for (int row = 0; row < 4; ++row) {
      std::memcpy(&block[static_cast<std::size_t>(row) * 4],
                  painted + static_cast<std::size_t>((4 * by + row) * width + 4 * bx) * 4, 16);
    }
    return;
  }
  for (int k = 0; k < 16; ++k) {
    const std::int64_t tx = std::min(width - 1, 4 * bx + k % 4), ty = std::min(height - 1, 4 * by + k / 4);
    const std::uint8_t* p = painted + static_cast<std::size_t>(ty * width + tx) * 4;
    block[static_cast<std::size_t>(k)] = {p[0], p[1], p[2], p[3]};
  }
}

// One block of a level below 0, with its change sums and its stored bytes.
struct LowerBlock {
  const std::int32_t* sums;
  const std::uint8_t* stored;
  bool bc3;
  std::int64_t bx, by, lw, lh, s, width, height;
};

// The new texels of a lower-level block: its own texels plus the mean change
// over each texel's footprint. False, with `block` unset, when no channel of
// any texel changes by 0.5 or more: 2 |sum| >= count, exactly in integers.
bool LowerLevelBlock(const LowerBlock& b, std::array<Rgba8, 16>& block) {
  std::array<Rgba8, 16> own;
  auto* n = reinterpret_cast<std::uint8_t*>(block.data());
  const auto* o = reinterpret_cast<const std::uint8_t*>(own.data());
  if (4 * b.bx + 4 <= b.lw && 4 * b.by + 4 <= b.lh && (4 * b.bx + 4) * b.s <= b.width &&
      (4 * b.by + 4) * b.s <= b.height) {
    // Inside the level and level 0: every footprint holds s x s texels, a
    // power of two, so multiplying by its inverse is exactly the division.
    const std::int64_t count = b.s * b.s;
    bool changed = false;
    for (int j = 0; j < 64; ++j) changed |= 2 * std::abs(std::int64_t{b.sums[j]}) >= count;
    if (!changed) return false;
    DecodeBlock(b.stored, b.bc3, own);
    const float inverse = 1.0f / static_cast<float>(count);
    for (int j = 0; j < 64; ++j) {
      const float value = static_cast<float>(o[j]) + static_cast<float>(b.sums[j]) * inverse;
      n[j] = static_cast<std::uint8_t>(std::clamp<long>(RoundHalfAway(value), 0, 255));
    }
    return true;
  }
  // At the level's or level 0's edge: repeated texels, clipped footprints.
  std::array<std::int64_t, 16> counts;
  std::array<const std::int32_t*, 16> texels;
  bool changed = false;
  for (std::size_t k = 0; k < 16; ++k) {
    const std::int64_t tx = std::min(b.lw - 1, 4 * b.bx + static_cast<std::int64_t>(k % 4));
    const std::int64_t ty = std::min(b.lh - 1, 4 * b.by + static_cast<std::int64_t>(k / 4));
    counts[k] = (std::min(tx * b.s + b.s, b.width) - tx * b.s) * (std::min(ty * b.s + b.s, b.height) - ty * b.s);
    texels[k] = b.sums + ((ty - 4 * b.by) * 4 + (tx - 4 * b.bx)) * 4;
    for (int ch = 0; ch < 4; ++ch) changed |= 2 * std::abs(std::int64_t{texels[k][ch]}) >= counts[k];
  }
  if (!changed) return false;
  DecodeBlock(b.stored, b.bc3, own);
  for (std::size_t k = 0; k < 16; ++k) {
    const float count = static_cast<float>(counts[k]);
    for (std::size_t ch = 0; ch < 4; ++ch) {
      const float value = static_cast<float>(o[k * 4 + ch]) + static_cast<float>(texels[k][ch]) / count;
      n[k * 4 + ch] = static_cast<std::uint8_t>(std::clamp<long>(RoundHalfAway(value), 0, 255));
    }
  }
  return true;
}

}  // namespace

bool ReencodeRegions(FtexTexture& texture, std::span<const std::uint8_t> unpainted,
                     std::span<const std::uint8_t> painted, std::span<const PromptRegion> regions) {
  const bool bc3 = texture.format == kFtexBc3;
  if (!bc3 && texture.format != kFtexBc1) return false;
  if (texture.mipCount == 0) return true;
  const std::int64_t width = texture.width, height = texture.height;
  const std::size_t level0Bytes = static_cast<std::size_t>(width * height) * 4;
  if (unpainted.size() != level0Bytes || painted.size() != level0Bytes) return false;
  const std::size_t blockBytes = bc3 ? 16 : 8;

  LevelSums levels[2];
  const std::uint32_t levelCount = std::min<std::uint32_t>(
      std::min<std::uint32_t>(texture.mipCount, static_cast<std::uint32_t>(texture.mips.size())), 32);
  for (std::uint32_t i = 0; i < levelCount; ++i) {
    std::vector<std::uint8_t>& level = texture.mips[i];
    const std::int64_t s = std::int64_t{1} << i;
    const std::int64_t lw = std::max<std::int64_t>(1, width >> i), lh = std::max<std::int64_t>(1, height >> i);
    const std::int64_t bw = (lw + 3) / 4, bh = (lh + 3) / 4;
    // A level too short for its blocks fails before any of its blocks is
    // written. An empty level is not written, but its sums still feed the
    // levels below.
    if (!level.empty() && level.size() < static_cast<std::size_t>(bw * bh) * blockBytes) return false;

    BlockRange box{bw, bh, 0, 0};
    for (const PromptRegion& r : regions) {
      const BlockRange b = RangeOf(r, s, bw, bh);
      if (b.bx0 >= b.bx1 || b.by0 >= b.by1) continue;
      box = {std::min(box.bx0, b.bx0), std::min(box.by0, b.by0), std::max(box.bx1, b.bx1), std::max(box.by1, b.by1)};
    }
    LevelSums& sums = levels[i % 2];
    const LevelSums& children = levels[(i + 1) % 2];
    sums.Reset(box.bx0, box.by0, box.bx1, box.by1);

    for (const PromptRegion& r : regions) {
      const BlockRange range = RangeOf(r, s, bw, bh);
      for (std::int64_t by = range.by0; by < range.by1; ++by) {
        for (std::int64_t bx = range.bx0; bx < range.bx1; ++bx) {
          const std::int64_t slot = sums.Slot(bx, by);
          if (sums.State(slot) != 0) continue;  // overlapping regions: once per block
          std::int32_t* blockSums = sums.Sums(slot);
          std::uint8_t* dst =
              level.empty() ? nullptr : level.data() + static_cast<std::size_t>(by * bw + bx) * blockBytes;
          std::array<Rgba8, 16> block;
          if (i == 0) {
            // Level 0 takes the painted texels as they are.
            if (!LevelZeroDiffers(unpainted.data(), painted.data(), width, height, bx, by)) {
              sums.State(slot) = 1;
              continue;
            }
            LevelZeroSums(unpainted.data(), painted.data(), width, height, bx, by, blockSums);
            sums.State(slot) = 2;
            if (!dst) continue;
            PaintedBlock(painted.data(), width, height, bx, by, block);
          } else {
            const bool any = ParentSums(children, bx, by, blockSums);
            sums.State(slot) = any ? 2 : 1;
            if (!any || !dst || !LowerLevelBlock({blockSums, dst, bc3, bx, by, lw, lh, s, width, height}, block)) {
              continue;
            }
          }
          if (bc3) {
            EncodeBc3AlphaBlock(block, std::span<std::uint8_t, 8>(dst, 8));
          } else {
            EncodeBc1Block(block, std::span<std::uint8_t, 8>(dst, 8));
          }
        }
      }
    }
  }
  return true;
}

}  // namespace hv::game
