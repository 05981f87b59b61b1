// The program-database path of a 64-bit PE image as it lies in memory:
//
//   0    "MZ"
//   60   u32 offset of the PE header (h)
//   h    "PE\0\0", then the 20-byte file header
//   h+24 optional header: u16 magic 0x20B (PE32+), ..., at +108 the u32 count
//        of data directories, from +112 the directories (u32 address, u32
//        size); directory 6 is the debug directory
//   debug directory: 28-byte entries; u32 type at +12 (2 = CodeView), u32
//        data size at +16, u32 data address at +20
//   CodeView data: "RSDS", 16-byte GUID, u32 age, then the path, ended by 0
//
// Addresses are relative to the image start. Every read is checked against
// the image size first, in 64-bit arithmetic.
#include <cstring>

#include "update/report/third_party.h"

namespace hv {
namespace {

std::uint32_t ReadU32(const unsigned char* image, std::uint64_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, image + offset, sizeof value);
  return value;  // little-endian, as the images and this system are
}

std::uint16_t ReadU16(const unsigned char* image, std::uint64_t offset) {
  std::uint16_t value = 0;
  std::memcpy(&value, image + offset, sizeof value);
  return value;
}

constexpr std::uint64_t kDebugEntrySize = 28;
constexpr std::uint32_t kCodeView = 2;
constexpr std::uint64_t kRsdsHeader = 24;  // "RSDS", GUID, age

}  // namespace

std::string ModulePdbPath(const void* base, std::uint64_t size) {
  const auto* image = static_cast<const unsigned char*>(base);
  if (image == nullptr || size < 64 || image[0] != 'M' || image[1] != 'Z') return {};
  const std::uint64_t header = ReadU32(image, 60);
  if (header == 0 || size < header + 264) return {};
  if (std::memcmp(image + header, "PE\0\0", 4) != 0) return {};
  const std::uint64_t optional = header + 24;
  if (ReadU16(image, optional) != 0x20B || ReadU32(image, optional + 108) <= 6) return {};
  const std::uint64_t debugAddress = ReadU32(image, optional + 112 + 6 * 8);
  const std::uint64_t debugSize = ReadU32(image, optional + 112 + 6 * 8 + 4);
  if (debugAddress == 0 || debugAddress + debugSize > size) return {};
  for (std::uint64_t entry = debugAddress; entry + kDebugEntrySize <= debugAddress + debugSize;
       entry += kDebugEntrySize) {
    const std::uint32_t type = ReadU32(image, entry + 12);
    const std::uint64_t dataSize = ReadU32(image, entry + 16);
    const std::uint64_t dataAddress = ReadU32(image, entry + 20);
    if (type != kCodeView || dataAddress == 0 || dataSize <= kRsdsHeader || dataAddress + dataSize > size) continue;
    if (std::memcmp(image + dataAddress, "RSDS", 4) != 0) continue;
    const char* text = reinterpret_cast<const char*>(image + dataAddress + kRsdsHeader);
    const std::size_t limit = static_cast<std::size_t>(dataSize - kRsdsHeader);
    const void* end = std::memchr(text, 0, limit);
    return std::string(text, end != nullptr ? static_cast<const char*>(end) - text : limit);
  }
  return {};
}

}  // namespace hv
