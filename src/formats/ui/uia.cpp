/*
 * Turns the bytes of a UI animation into groups of keyed tracks, and samples a track at a frame.
 * UiaAnimation::Load walks the node tree with its own stack and hands nodes that have a unit block
 * to a single Loader, so one allowance covers the whole file. The Loader decodes units into tracks
 * and appends finished groups to the animation. Offsets are widened to 64 bits before they are
 * added and checked against the file size before the bytes are read; new reads must keep that
 * order.
 */
#include "formats/ui/uia.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "formats/pathcode/read_budget.h"

namespace hv::ui {
namespace {

constexpr std::uint64_t kNodeSize = 48;
constexpr std::uint8_t kConstantFlag = 4;
// Frame counts and key times stay below this, so that a key time plus one
// more delta still fits an i32.
constexpr std::int64_t kFrameLimit = std::numeric_limits<std::int32_t>::max() - 255;
// Units, track descriptors and keys visited per byte of the file, plus a
// slack. A well-formed file gives each of them at least two bytes of its own.
constexpr std::uint64_t kRecordsPerByte = 2;
constexpr std::uint64_t kRecordSlack = std::uint64_t{1} << 16;

// Only the low nibble counts: 0x16 gives 6 and so 3 components, 0x05 gives 0. ReadUnits takes 0 as
// the sign to skip the descriptor.
int ComponentCount(std::uint8_t type) {
  const int t = type & 0x0F;
  if (t >= 1 && t <= 4) return t;
  return t == 6 ? 3 : 0;
}

// A value of `components` components of `width` bits at byte `at`; the
// caller has checked that it lies in the file. Track data starts on a byte
// and every field of it is a whole number of bytes, so the bit stream reads
// as bytes.
glm::vec4 ReadValue(const std::uint8_t* at, int components, unsigned width) {
  glm::vec4 v(0.0f);
  for (int c = 0; c < components; ++c) {
    v[c] = width == 32 ? ReadF32LE(at + 4 * c) : UiaHalfToFloat(ReadU16LE(at + 2 * c));
  }
  return v;
}

class Loader {
 public:
  Loader(ByteSpan bytes, UiaAnimation& out)
      : bytes_(bytes), size_(bytes.size()), out_(out), budget_(ReadBudget::ForBytes(size_, kRecordsPerByte, kRecordSlack)) {}

  // Reads the unit block at `block` for the group `key`; appends the group
  // only when every unit was read.
  bool ReadUnits(std::uint64_t block, std::uint32_t key) {
    if (!SpanHas(size_, block, 20)) return false;
    const std::uint64_t unitCount = ReadU32LE(bytes_.data() + block);
    if (unitCount == 0 || unitCount > kUiaMaxUnits || !SpanHas(size_, block + 20, unitCount * 4)) return false;
    // Clamped as a 64-bit number, because the u32 in the file can exceed what an i32 holds.
    const std::int64_t frames = std::min<std::int64_t>(ReadU32LE(bytes_.data() + block + 12), kFrameLimit);
    out_.frameCount = std::max<std::int32_t>(out_.frameCount, static_cast<std::int32_t>(frames));
    if (!budget_.Take(unitCount)) return false;

    UiaGroup group;
    group.key = key;
    for (std::uint64_t u = 0; u < unitCount; ++u) {
      // Unit offsets count from the block, not from the offset table, and units may lie anywhere
      // in the file, so each one is checked by itself.
      const std::uint64_t unit = block + ReadU32LE(bytes_.data() + block + 20 + 4 * u);
      if (!SpanHas(size_, unit, 8)) return false;
      const std::uint32_t trackKey = ReadU32LE(bytes_.data() + unit);
      const std::uint64_t trackCount = bytes_[unit + 4];
      const bool constant = (bytes_[unit + 5] & kConstantFlag) != 0;
      if (!budget_.Take(trackCount)) return false;
      for (std::uint64_t t = 0; t < trackCount; ++t) {
        const std::uint64_t descriptor = unit + 8 + 8 * t;
        if (!SpanHas(size_, descriptor, 8)) return false;
        const std::int32_t dataOffset = static_cast<std::int32_t>(ReadU32LE(bytes_.data() + descriptor));
        const int components = ComponentCount(bytes_[descriptor + 6]);
        const unsigned width = bytes_[descriptor + 7];
        // An unused or unknown descriptor drops only its own track; the rest of the unit is still
        // read.
        if (dataOffset == 0 || components == 0 || (width != 16 && width != 32)) continue;
        // The data offset is signed and may point back before the descriptor. The sum is tested
        // for a negative result before it becomes unsigned, where it would turn into a huge
        // position.
        const std::int64_t start = static_cast<std::int64_t>(descriptor) + dataOffset;
        if (start < 0) return false;
        UiaTrack track;
        track.key = trackKey;
        track.components = static_cast<std::uint32_t>(components);
        if (!ReadKeys(static_cast<std::uint64_t>(start), components, width, constant, frames, track)) return false;
        group.tracks.push_back(std::move(track));
      }
    }
    out_.groups.push_back(std::move(group));
    return true;
  }

 private:
  // Fills `track` with the value at frame 0 and then with delta and value pairs. Three 16-bit
  // components take 6 bytes, so each later key takes 7. A file that ends inside a pair ends the
  // track without an error; only a missing first value or a spent allowance fails.
  bool ReadKeys(std::uint64_t pos, int components, unsigned width, bool constant, std::int64_t frames, UiaTrack& track) {
    const std::uint64_t valueBytes = std::uint64_t(components) * width / 8;
    if (!SpanHas(size_, pos, valueBytes) || !budget_.Take(1)) return false;
    track.times.push_back(0);
    track.values.push_back(ReadValue(bytes_.data() + pos, components, width));
    pos += valueBytes;
    if (constant) return true;
    std::int64_t time = 0;
    // The test uses the time before the delta is added, so the last key may lie past the frame
    // count: with 10 frames, deltas 8 and 5 give keys at 0, 8 and 13. Sampling between 8 and 10
    // needs that key.
    while (time < frames && SpanHas(size_, pos, 1 + valueBytes)) {
      const std::uint8_t delta = bytes_[pos];
      // Ending on a zero delta also keeps the times strictly ascending, which the binary search in
      // Sample needs.
      if (delta == 0) break;
      if (!budget_.Take(1)) return false;
      time += delta;
      track.times.push_back(static_cast<std::int32_t>(time));
      track.values.push_back(ReadValue(bytes_.data() + pos + 1, components, width));
      pos += 1 + valueBytes;
    }
    return true;
  }

  ByteSpan bytes_;
  // Must stay declared before budget_, whose initialiser reads it; members are initialised in
  // declaration order.
  std::uint64_t size_;
  UiaAnimation& out_;
  ReadBudget budget_;
};

// Returns false in every case, so a caller can report and leave in one statement.
bool Fail(std::string* error, const char* what, std::uint64_t offset) {
  if (error) *error = fmt::format("UIA {} out of range at {:#x}", what, offset);
  return false;
}

}  // namespace

// Builds a single from the shifted fields and lets the multiplication apply the scale. 0x2000 has
// exponent field 8, which becomes 120, or 2^-7, and times 128 gives 1.0. Field 31 becomes 143 and
// stays an ordinary finite number.
float UiaHalfToFloat(std::uint16_t bits) {
  const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
  const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
  const std::uint32_t mantissa = static_cast<std::uint32_t>(bits & 0x3FFu) << 13;
  const std::uint32_t word = sign | (exponent != 0 ? (exponent + 112u) << 23 : 0u) | mantissa;
  return std::bit_cast<float>(word) * 128.0f;
}

glm::vec4 UiaTrack::Sample(float frame) const {
  const std::size_t n = std::min(times.size(), values.size());
  if (n == 0) return glm::vec4(0.0f);
  // Written as a negated comparison so that a NaN frame also takes the first value and does not
  // reach the search.
  if (n == 1 || !(frame > static_cast<float>(times[0]))) return values[0];
  if (frame >= static_cast<float>(times[n - 1])) return values[n - 1];
  // First key time greater than the frame; it exists and is not the first.
  const auto it = std::upper_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n), frame,
                                   [](float f, std::int32_t t) { return f < static_cast<float>(t); });
  const std::size_t c = static_cast<std::size_t>(it - times.begin());
  const float tc = static_cast<float>(times[c]);
  const float td = static_cast<float>(times[c - 1]);
  // For keys at 0 and 10, frame 4 gives 0.4. A frame exactly on a key makes that key the earlier
  // one of the pair, so the factor is 0 and its value comes out unchanged.
  const float factor = tc - td > 0.0f ? (frame - td) / (tc - td) : 1.0f;
  return values[c - 1] + (values[c] - values[c - 1]) * factor;
}

// A failure part way through leaves the groups read so far in place, so the result counts only
// when this returns true.
bool UiaAnimation::Load(ByteSpan bytes, std::string* error) {
  frameCount = 0;
  groups.clear();
  const std::uint64_t size = bytes.size();
  if (size < 16 || ReadU32(bytes, 0) != kUiaMagic) {
    if (error) *error = "not a UIA file";
    return false;
  }

  Loader loader(bytes, *this);
  struct Pending {
    std::uint64_t offset;
    std::uint32_t depth;
  };
  std::vector<Pending> stack{{ReadU32(bytes, 4), 0}};
  std::uint32_t visited = 0;
  // Siblings are followed in the inner loop at the same depth, while children wait on the stack.
  // With a root that has child A and sibling B, and B has child C, the order is root, B, C, A.
  while (!stack.empty()) {
    const Pending item = stack.back();
    stack.pop_back();
    std::uint64_t node = item.offset;
    if (!SpanHas(size, node, kNodeSize)) return Fail(error, "tree", node);
    for (;;) {
      // Visits are counted, not distinct nodes, so subtrees reached over several paths cannot
      // multiply the work beyond the limit.
      if (visited >= kUiaMaxNodes || item.depth > kUiaMaxDepth) return Fail(error, "tree", node);
      const std::uint8_t* p = bytes.data() + node;
      const std::uint32_t key = ReadU32LE(p);
      const auto unitOffset = static_cast<std::int32_t>(ReadU32LE(p + 12));
      // A node without units adds no group, but its child and sibling are still followed.
      if (ReadU32LE(p + 8) != 0 && unitOffset > 0 && !loader.ReadUnits(node + static_cast<std::uint64_t>(unitOffset), key)) {
        return Fail(error, "units", node);
      }
      const auto child = static_cast<std::int32_t>(ReadU32LE(p + 24));
      if (child > 0) stack.push_back({node + static_cast<std::uint64_t>(child), item.depth + 1});
      ++visited;
      const auto sibling = static_cast<std::int32_t>(ReadU32LE(p + 32));
      if (sibling <= 0) break;
      node += static_cast<std::uint64_t>(sibling);
      if (!SpanHas(size, node, kNodeSize)) return Fail(error, "tree", node);
    }
  }
  return true;
}

}  // namespace hv::ui
