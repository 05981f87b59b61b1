/*
 * Lays out a connect-point file front to back, one point at a time, and notes where each record
 * starts so that a test can patch it later with StoreU32 and StoreU16. Nearly all offsets are
 * stored relative to the point's own record.
 */
#include "support/formats/connect_point_writer.h"

#include <cstring>

namespace hv::test {
namespace {

void PutF32(std::vector<std::uint8_t>& out, std::size_t at, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  StoreU32(out, at, bits);
}

}  // namespace

void StoreU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void StoreU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

ConnectPointFile WriteConnectPoints(const std::vector<ConnectPointDesc>& points) {
  ConnectPointFile file;
  std::vector<std::uint8_t>& out = file.bytes;
  out.assign(8, 0);
  // Position of the first record; it stays 0 when there are no points.
  if (!points.empty()) StoreU32(out, 4, 8);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ConnectPointDesc& p = points[i];
    const std::size_t r = out.size();
    file.records.push_back(static_cast<std::uint32_t>(r));
    // With r = 8, bone "a" and name "b", the transform is at 56, the bone block at 88, the bone
    // name at 108, the point's name at 110 and the end at 112.
    const std::size_t t = r + 48, b = t + 32, boneName = b + 20, name = boneName + p.bone.size() + 1;
    const std::size_t end = name + p.name.size() + 1;
    // The zero fill also supplies the terminators of both names.
    out.resize(end, 0);
    StoreU32(out, r + 4, static_cast<std::uint32_t>(name - r));
    StoreU32(out, r + 12, static_cast<std::uint32_t>(t - r));
    // A next offset of 0 ends the chain.
    StoreU32(out, r + 32, i + 1 < points.size() ? static_cast<std::uint32_t>(end - r) : 0u);
    StoreU32(out, r + 36, static_cast<std::uint32_t>(b - r));
    for (int k = 0; k < 3; ++k) PutF32(out, t + 4 * static_cast<std::size_t>(k), p.position[k]);
    for (int k = 0; k < 4; ++k) PutF32(out, t + 16 + 4 * static_cast<std::size_t>(k), p.rotation[k]);
    StoreU16(out, b, p.boneCount);
    // Counted from the field group at b + 12, not from the record, so the value is 8.
    StoreU32(out, b + 16, static_cast<std::uint32_t>(boneName - (b + 12)));
    std::memcpy(out.data() + boneName, p.bone.data(), p.bone.size());
    std::memcpy(out.data() + name, p.name.data(), p.name.size());
  }
  return file;
}

}  // namespace hv::test
