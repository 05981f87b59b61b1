#include "formats/anim/connect_points.h"

#include "formats/pathcode/span_read.h"

namespace hv::anim {
namespace {

constexpr std::uint64_t kRecordBytes = 48;

// `base` moved by a signed offset; nothing (false) when that leaves the
// 64-bit range below 0, which no file position can be.
bool Offset(std::uint64_t base, std::int64_t by, std::uint64_t& out) {
  if (by < 0 && static_cast<std::uint64_t>(-by) > base) return false;
  out = by < 0 ? base - static_cast<std::uint64_t>(-by) : base + static_cast<std::uint64_t>(by);
  return true;
}

}  // namespace

bool ReadConnectPoints(std::span<const std::uint8_t> bytes, std::vector<ConnectPoint>& out) {
  out.clear();
  std::uint64_t r = ReadU32(bytes, 4);
  if (r == 0) return false;
  for (std::size_t record = 1;; ++record) {
    if (!SpanHas(bytes.size(), r, kRecordBytes)) break;
    ConnectPoint point;
    const std::uint32_t nameOffset = ReadU32(bytes, r + 4);
    const auto transformOffset = static_cast<std::int32_t>(ReadU32(bytes, r + 12));
    const auto nextOffset = static_cast<std::int32_t>(ReadU32(bytes, r + 32));
    const std::uint32_t boneOffset = ReadU32(bytes, r + 36);
    if (nameOffset != 0) point.name = ReadCString(bytes, r + nameOffset);
    std::uint64_t t = 0;
    if (transformOffset != 0 && Offset(r, transformOffset, t)) {
      point.position = {ReadF32(bytes, t), ReadF32(bytes, t + 4), ReadF32(bytes, t + 8)};
      point.rotation = {ReadF32(bytes, t + 16), ReadF32(bytes, t + 20), ReadF32(bytes, t + 24),
                        ReadF32(bytes, t + 28)};
    } else if (transformOffset != 0) {
      // A block before the file's start reads as zeros, like any block past its end.
      point.rotation = glm::vec4(0.0f);
    }
    if (boneOffset != 0) {
      const std::uint64_t b = r + boneOffset;
      if (ReadU16(bytes, b) == 1) {
        const std::uint32_t s = ReadU32(bytes, b + 16);
        if (s != 0) point.boneName = ReadCString(bytes, b + 12 + s);
      }
    }
    out.push_back(std::move(point));
    if (nextOffset == 0 || record == kMaxConnectPoints) break;
    std::uint64_t next = 0;
    if (!Offset(r, nextOffset, next) || next == 0) break;
    r = next;
  }
  return !out.empty();
}

}  // namespace hv::anim
