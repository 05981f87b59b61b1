// ReencodeRegions: the painted change written into a texture's BC1 or BC3
// levels without decoding or touching anything away from the regions.
//
// The change of a texel on level i is the mean of painted minus unpainted
// over its s x s footprint on level 0 (s = 2^i, clipped to level 0). Each
// changed block keeps the change sums of its four 2 x 2 quarters, channel by
// channel: they are exactly the texel sums of the block above it on the next
// level, so a level-i block's 16 texel sums are the quarters of the 2 x 2
// level-(i-1) blocks beneath it, and a block whose children have no change
// is skipped at once. Level 0 is compared and summed straight from the pixel
// rows. Only blocks whose change reaches 0.5 somewhere are decoded and
// encoded, and of a BC3 block only the alpha half, the one that is written.
// This needs the painted and unpainted pixels to differ only inside the
// regions, which is what a paint produces; differences elsewhere are not
// looked at.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/texture/bc.h"
#include "ui/prompts/prompt_paint.h"

namespace hv::game {

namespace {

// Change sums of a block's quarters: quarter q (column q % 2, row q / 2 of
// 2 x 2 texels) at [4q, 4q + 4), one per channel.
using QuarterSums = std::array<std::int32_t, 16>;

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

// The changes of the blocks of one level inside a box of blocks: per block
// 0 (no change, or not visited) or 1 + the index of its quarter sums.
class LevelChanges {
 public:
  void Reset(const BlockRange& box) {
    bx0_ = box.bx0;
    by0_ = box.by0;
    columns_ = std::max<std::int64_t>(0, box.bx1 - box.bx0);
    rows_ = columns_ > 0 ? std::max<std::int64_t>(0, box.by1 - box.by0) : 0;
    entries_.assign(static_cast<std::size_t>(columns_ * rows_), 0);
    sums_.clear();
    // Room for every block of the box at once: grown block by block, the
    // sums would be copied each time the storage doubles.
    sums_.reserve(static_cast<std::size_t>(columns_ * rows_));
  }
  // Stores the quarter sums of a changed block of the box.
  QuarterSums& Changed(std::int64_t bx, std::int64_t by) {
    sums_.emplace_back();
    entries_[static_cast<std::size_t>((by - by0_) * columns_ + bx - bx0_)] = static_cast<std::int32_t>(sums_.size());
    return sums_.back();
  }

  // One row of the box, for looking blocks up along it.
  class Row {
   public:
    // The quarter sums of block bx, or null when it holds no change.
    const QuarterSums* Sums(std::int64_t bx) const {
      const std::int64_t x = bx - bx0_;
      if (!entries_ || x < 0 || x >= columns_) return nullptr;
      const std::int32_t e = entries_[x];
      return e > 0 ? sums_ + (e - 1) : nullptr;
    }

   private:
    friend class LevelChanges;
    const std::int32_t* entries_ = nullptr;  // null: the row is outside the box
    const QuarterSums* sums_ = nullptr;
    std::int64_t bx0_ = 0, columns_ = 0;
  };
  Row RowAt(std::int64_t by) const {
    Row row;
    const std::int64_t y = by - by0_;
    if (y < 0 || y >= rows_) return row;
    row.entries_ = entries_.data() + y * columns_;
    row.sums_ = sums_.data();
    row.bx0_ = bx0_;
    row.columns_ = columns_;
    return row;
  }

 private:
  std::int64_t bx0_ = 0, by0_ = 0, columns_ = 0, rows_ = 0;
  std::vector<std::int32_t> entries_;
  std::vector<QuarterSums> sums_;
};

// lroundf for the small values here (|x| below 2^30): half away from zero.
long RoundHalfAway(float x) {
  const long t = static_cast<long>(x);  // truncates
  const float frac = x - static_cast<float>(t);
  return frac >= 0.5f ? t + 1 : frac <= -0.5f ? t - 1 : t;
}

std::uint8_t Rounded(float value) { return static_cast<std::uint8_t>(std::clamp<long>(RoundHalfAway(value), 0, 255)); }

// Whether any of 64 sums over `count` texels (a power of two, at least 4, at
// most 2^62) has a mean of 0.5 or more in size: |sum| >= count / 2.
bool ReachesHalf(const std::int32_t* sums, std::int64_t count) {
  const std::int64_t half = std::min<std::int64_t>(count / 2, std::int64_t{1} << 32);
#if defined(__SSE2__)
  if (half <= (std::int64_t{1} << 30)) {
    // sum >= half or sum <= -half, four at a time.
    const __m128i below = _mm_set1_epi32(static_cast<std::int32_t>(half - 1));
    const __m128i above = _mm_set1_epi32(static_cast<std::int32_t>(1 - half));
    __m128i hit = _mm_setzero_si128();
    for (int j = 0; j < 64; j += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + j));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpgt_epi32(v, below), _mm_cmpgt_epi32(above, v)));
    }
    return _mm_movemask_epi8(hit) != 0;
  }
#endif
  for (int j = 0; j < 64; ++j) {
    if (std::abs(std::int64_t{sums[j]}) >= half) return true;
  }
  return false;
}

// Adds the mean alpha change (sum x inverse) to the 16 texels' alphas, each
// rounded half away from zero and limited to 0..255 as Rounded does.
void AddAlphaChange(const std::int32_t* sums, float inverse, std::array<Rgba8, 16>& block) {
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(inverse);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 minusHalf = _mm_set1_ps(-0.5f);
  const __m128i alphaMask = _mm_set1_epi32(0xFF);
  for (std::size_t k = 0; k < 16; k += 4) {
    // Alphas of texels k..k+3 and the alpha sums (every fourth sum).
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + k));
    const __m128i own = _mm_srli_epi32(px, 24);
    const __m128i s01 = _mm_unpackhi_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * k)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * k + 4)));
    const __m128i s23 = _mm_unpackhi_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * k + 8)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * k + 12)));
    const __m128i change = _mm_unpackhi_epi64(s01, s23);  // lanes: alpha sums of texels k..k+3
    const __m128 value = _mm_add_ps(_mm_cvtepi32_ps(own), _mm_mul_ps(_mm_cvtepi32_ps(change), scale));
    const __m128i t = _mm_cvttps_epi32(value);
    const __m128 frac = _mm_sub_ps(value, _mm_cvtepi32_ps(t));
    // Compare masks are all ones (-1): subtracting adds 1, adding subtracts 1.
    __m128i r = _mm_sub_epi32(t, _mm_castps_si128(_mm_cmpge_ps(frac, half)));
    r = _mm_add_epi32(r, _mm_castps_si128(_mm_cmple_ps(frac, minusHalf)));
    // Limit to 0..255: negatives to 0, then anything above 255 to 255.
    r = _mm_andnot_si128(_mm_srai_epi32(r, 31), r);
    const __m128i over = _mm_cmpgt_epi32(r, alphaMask);
    r = _mm_or_si128(_mm_and_si128(over, alphaMask), _mm_andnot_si128(over, r));
    px = _mm_or_si128(_mm_and_si128(px, _mm_set1_epi32(0x00FFFFFF)), _mm_slli_epi32(r, 24));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block.data() + k), px);
  }
#else
  for (std::size_t k = 0; k < 16; ++k) {
    block[k].a = Rounded(static_cast<float>(block[k].a) + static_cast<float>(sums[4 * k + 3]) * inverse);
  }
#endif
}

// Which of `count` (at most 64) level-0 blocks side by side inside the image
// differ: bit j for the block at byte 16 j of the rows, the rows `stride`
// bytes apart.
std::uint64_t DifferingBlocks(const std::uint8_t* unpainted, const std::uint8_t* painted, std::size_t stride,
                              std::size_t count) {
  std::uint64_t differ = 0;
#if defined(__SSE2__)
  // Row by row across the blocks: four streams through each pixel array.
  __m128i bits[64];
  for (std::size_t j = 0; j < count; ++j) {
    bits[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(painted + 16 * j)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(unpainted + 16 * j)));
  }
  for (std::size_t row = 1; row < 4; ++row) {
    const std::uint8_t* p = painted + row * stride;
    const std::uint8_t* u = unpainted + row * stride;
    for (std::size_t j = 0; j < count; ++j) {
      bits[j] = _mm_or_si128(bits[j], _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16 * j))));
    }
  }
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t j = 0; j < count; ++j) {
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bits[j], zero)) != 0xFFFF) differ |= std::uint64_t{1} << j;
  }
#else
  for (std::size_t j = 0; j < count; ++j) {
    for (std::size_t row = 0; row < 4; ++row) {
      if (std::memcmp(painted + row * stride + 16 * j, unpainted + row * stride + 16 * j, 16) != 0) {
        differ |= std::uint64_t{1} << j;
        break;
      }
    }
  }
#endif
  return differ;
}

// Asks for the cache lines of `bytes` bytes at `at` of four rows of both
// pixel arrays.
void Prefetch(const std::uint8_t* unpainted, const std::uint8_t* painted, std::size_t at, std::size_t stride,
              std::size_t bytes) {
  for (std::size_t row = 0; row < 4; ++row, at += stride) {
    for (std::size_t offset = 0; offset < bytes + 63; offset += 64) {
      const std::size_t byte = at + std::min(offset, bytes - 1);
      __builtin_prefetch(unpainted + byte);
      __builtin_prefetch(painted + byte);
    }
  }
}

// The quarter sums of a level-0 block inside the image, its rows `stride`
// bytes apart.
void LevelZeroQuarters(const std::uint8_t* unpainted, const std::uint8_t* painted, std::size_t stride,
                       QuarterSums& sums) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t half = 0; half < 2; ++half) {
    __m128i left = zero, right = zero;
    for (std::size_t row = 2 * half; row < 2 * half + 2; ++row) {
      // 16-bit differences of texels 0 and 1 (left) and 2 and 3 (right).
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(painted + row * stride));
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unpainted + row * stride));
      left = _mm_add_epi16(left, _mm_sub_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(u, zero)));
      right = _mm_add_epi16(right, _mm_sub_epi16(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(u, zero)));
    }
    // Lanes 0-3: the left quarter's channels; lanes 4-7: the right one's.
    const __m128i q = _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
    // Sign-extended to 32 bits.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&sums[8 * half]), _mm_srai_epi32(_mm_unpacklo_epi16(q, q), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&sums[8 * half + 4]), _mm_srai_epi32(_mm_unpackhi_epi16(q, q), 16));
  }
#else
  sums.fill(0);
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t j = 0; j < 16; ++j) {
      const std::size_t q = (row / 2) * 2 + j / 8;
      sums[q * 4 + j % 4] += int{painted[row * stride + j]} - int{unpainted[row * stride + j]};
    }
  }
#endif
}

// A level-0 block at the image's edge: texels past it count as unchanged.
bool LevelZeroEdge(const std::uint8_t* unpainted, const std::uint8_t* painted, std::int64_t width,
                   std::int64_t height, std::int64_t bx, std::int64_t by, QuarterSums& sums) {
  bool differ = false;
  sums.fill(0);
  for (std::int64_t row = 0; row < 4 && 4 * by + row < height; ++row) {
    for (std::int64_t col = 0; col < 4 && 4 * bx + col < width; ++col) {
      const std::size_t at = static_cast<std::size_t>((4 * by + row) * width + 4 * bx + col) * 4;
      for (std::size_t ch = 0; ch < 4; ++ch) {
        const int d = int{painted[at + ch]} - int{unpainted[at + ch]};
        differ = differ || painted[at + ch] != unpainted[at + ch];
        sums[static_cast<std::size_t>((row / 2) * 2 + col / 2) * 4 + ch] += d;
      }
    }
  }
  return differ;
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

// One block of a level below 0: its 16 texel sums (texel k at [4k, 4k + 4))
// and its stored bytes.
struct LowerBlock {
  const std::int32_t* sums;
  const std::uint8_t* stored;
  bool bc3;
  std::int64_t bx, by, lw, lh, s, width, height;
};

// The new texels of a lower-level block: its own texels plus the mean change
// over each texel's footprint; of a BC3 block only the alphas, all the alpha
// half encodes. False, with `block` unset, when no channel of any texel
// changes by 0.5 or more: 2 |sum| >= count, exactly in integers.
bool LowerLevelBlock(const LowerBlock& b, std::array<Rgba8, 16>& block) {
  if (4 * b.bx + 4 <= b.lw && 4 * b.by + 4 <= b.lh && (4 * b.bx + 4) * b.s <= b.width &&
      (4 * b.by + 4) * b.s <= b.height) {
    // Inside the level and level 0: every footprint holds s x s texels, a
    // power of two, so multiplying by its inverse is exactly the division.
    const std::int64_t count = b.s * b.s;
    if (!ReachesHalf(b.sums, count)) return false;
    const float inverse = 1.0f / static_cast<float>(count);
    if (b.bc3) {
      DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8>(b.stored, 8), block);
      AddAlphaChange(b.sums, inverse, block);
      return true;
    }
    DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(b.stored, 8), false, block);
    auto* n = reinterpret_cast<std::uint8_t*>(block.data());
    for (int j = 0; j < 64; ++j) n[j] = Rounded(static_cast<float>(n[j]) + static_cast<float>(b.sums[j]) * inverse);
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
  if (b.bc3) {
    DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8>(b.stored, 8), block);
  } else {
    DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(b.stored, 8), false, block);
  }
  auto* n = reinterpret_cast<std::uint8_t*>(block.data());
  for (std::size_t k = 0; k < 16; ++k) {
    const float count = static_cast<float>(counts[k]);
    for (std::size_t ch = b.bc3 ? 3 : 0; ch < 4; ++ch) {
      n[k * 4 + ch] = Rounded(static_cast<float>(n[k * 4 + ch]) + static_cast<float>(texels[k][ch]) / count);
    }
  }
  return true;
}

// The texel sums of a level-i block from the quarters of the 2 x 2 level-
// (i-1) blocks beneath it (in rows `top` and `bottom` of the level above),
// and its own quarter sums. False when no child holds a change.
bool GatherSums(const LevelChanges::Row& top, const LevelChanges::Row& bottom, std::int64_t bx,
                std::array<std::int32_t, 64>& texels, QuarterSums& quarters) {
  const QuarterSums* child[4] = {top.Sums(2 * bx), top.Sums(2 * bx + 1), bottom.Sums(2 * bx),
                                 bottom.Sums(2 * bx + 1)};
  if (!child[0] && !child[1] && !child[2] && !child[3]) return false;
  // Child (cx, cy)'s quarters 0 and 1 are the texels (2cx, 2cy) and
  // (2cx + 1, 2cy); its quarters 2 and 3 the same columns one row down.
  for (int c = 0; c < 4; ++c) {
    const std::size_t at = static_cast<std::size_t>((2 * (c >> 1) * 4 + 2 * (c & 1)) * 4);
    if (child[c]) {
      std::memcpy(&texels[at], child[c]->data(), 8 * sizeof(std::int32_t));
      std::memcpy(&texels[at + 16], child[c]->data() + 8, 8 * sizeof(std::int32_t));
    } else {
      std::fill_n(&texels[at], 8, 0);
      std::fill_n(&texels[at + 16], 8, 0);
    }
  }
  for (std::size_t q = 0; q < 4; ++q) {
    const std::size_t at = ((q / 2) * 8 + (q % 2) * 2) * 4;
    for (std::size_t ch = 0; ch < 4; ++ch) {
      quarters[q * 4 + ch] = texels[at + ch] + texels[at + 4 + ch] + texels[at + 16 + ch] + texels[at + 20 + ch];
    }
  }
  return true;
}

void Encode(const std::array<Rgba8, 16>& block, bool bc3, std::uint8_t* dst) {
  if (bc3) {
    EncodeBc3AlphaBlock(block, std::span<std::uint8_t, 8>(dst, 8));
  } else {
    EncodeBc1Block(block, std::span<std::uint8_t, 8>(dst, 8));
  }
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
  const std::size_t stride = static_cast<std::size_t>(width) * 4;

  LevelChanges levels[2];
  std::vector<BlockRange> ranges;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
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
    auto destination = [&](std::int64_t bx, std::int64_t by) {
      return level.empty() ? nullptr : level.data() + static_cast<std::size_t>(by * bw + bx) * blockBytes;
    };

    ranges.clear();
    BlockRange box{bw, bh, 0, 0};
    for (const PromptRegion& r : regions) {
      const BlockRange b = RangeOf(r, s, bw, bh);
      if (b.bx0 >= b.bx1 || b.by0 >= b.by1) continue;
      ranges.push_back(b);
      box = {std::min(box.bx0, b.bx0), std::min(box.by0, b.by0), std::max(box.bx1, b.bx1), std::max(box.by1, b.by1)};
    }
    LevelChanges& changes = levels[i % 2];
    const LevelChanges& children = levels[(i + 1) % 2];
    changes.Reset(box);

    std::array<Rgba8, 16> block;
    std::array<std::int32_t, 64> texels;
    QuarterSums quarters;
    for (std::int64_t by = box.by0; by < box.by1; ++by) {
      // The row's blocks in any range, each once where ranges overlap.
      spans.clear();
      for (const BlockRange& b : ranges) {
        if (by >= b.by0 && by < b.by1) spans.emplace_back(b.bx0, b.bx1);
      }
      std::sort(spans.begin(), spans.end());
      std::int64_t done = 0;  // blocks left of this are visited
      for (auto [bx0, bx1] : spans) {
        bx0 = std::max(bx0, done);
        if (bx0 >= bx1) continue;
        done = bx1;
        if (i == 0) {
          // Level 0 takes the painted texels as they are. Blocks wholly
          // inside the image are compared 64 at a time.
          const std::int64_t insideEnd = 4 * by + 4 <= height ? std::clamp<std::int64_t>(width / 4, bx0, bx1) : bx0;
          for (std::int64_t start = bx0; start < insideEnd; start += 64) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(64, insideEnd - start));
            const std::size_t at = static_cast<std::size_t>(4 * by) * stride + static_cast<std::size_t>(16 * start);
            std::uint64_t differ = DifferingBlocks(unpainted.data() + at, painted.data() + at, stride, count);
            // The pixels beneath, there to compare while these blocks encode.
            if (4 * by + 8 <= height) Prefetch(unpainted.data(), painted.data(), at + 4 * stride, stride, 16 * count);
            for (; differ != 0; differ &= differ - 1) {
              const std::int64_t bx = start + std::countr_zero(differ);
              const std::size_t blockAt = at + static_cast<std::size_t>(16 * (bx - start));
              LevelZeroQuarters(unpainted.data() + blockAt, painted.data() + blockAt, stride, changes.Changed(bx, by));
              std::uint8_t* dst = destination(bx, by);
              if (!dst) continue;
              PaintedBlock(painted.data(), width, height, bx, by, block);
              Encode(block, bc3, dst);
            }
          }
          for (std::int64_t bx = insideEnd; bx < bx1; ++bx) {
            if (!LevelZeroEdge(unpainted.data(), painted.data(), width, height, bx, by, quarters)) continue;
            changes.Changed(bx, by) = quarters;
            std::uint8_t* dst = destination(bx, by);
            if (!dst) continue;
            PaintedBlock(painted.data(), width, height, bx, by, block);
            Encode(block, bc3, dst);
          }
          continue;
        }
        const LevelChanges::Row top = children.RowAt(2 * by), bottom = children.RowAt(2 * by + 1);
        for (std::int64_t bx = bx0; bx < bx1; ++bx) {
          if (!GatherSums(top, bottom, bx, texels, quarters)) continue;
          if (std::any_of(quarters.begin(), quarters.end(), [](std::int32_t v) { return v != 0; })) {
            changes.Changed(bx, by) = quarters;
          }
          std::uint8_t* dst = destination(bx, by);
          if (dst && LowerLevelBlock({texels.data(), dst, bc3, bx, by, lw, lh, s, width, height}, block)) {
            Encode(block, bc3, dst);
          }
        }
      }
    }
  }
  return true;
}

}  // namespace hv::game
