#include "support/pe/pe_image.h"

#include <cstring>
#include <stdexcept>

namespace hv::test {
namespace {

constexpr std::uint32_t kPeHeader = 0x80;
constexpr std::uint32_t kOptional = kPeHeader + 24;
constexpr std::uint32_t kDebugDirectory = 0x200;

void Put32(std::vector<unsigned char>& image, std::uint32_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

void Put16(std::vector<unsigned char>& image, std::uint32_t at, std::uint16_t value) {
  image.at(at) = static_cast<unsigned char>(value);
  image.at(at + 1) = static_cast<unsigned char>(value >> 8);
}

}  // namespace

std::vector<unsigned char> BuildPeImage(const PeImageLayout& layout) {
  std::vector<unsigned char> image(layout.imageSize, 0);
  image.at(0) = 'M';
  image.at(1) = 'Z';
  Put32(image, 60, kPeHeader);
  std::memcpy(&image.at(kPeHeader), "PE\0\0", 4);
  Put16(image, kOptional, layout.magic);
  Put32(image, kOptional + 108, layout.directoryCount);
  const auto entries = static_cast<std::uint32_t>(layout.debug.size());
  if (layout.debugDirectory) {
    Put32(image, kOptional + 112 + 6 * 8, kDebugDirectory);
    Put32(image, kOptional + 112 + 6 * 8 + 4, entries * 28);
  }
  std::uint32_t data = kDebugDirectory + entries * 28;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const PeDebugEntry& entry = layout.debug[i];
    const std::uint32_t at = kDebugDirectory + i * 28;
    const auto size = static_cast<std::uint32_t>(entry.data.size());
    if (data + size > image.size()) throw std::length_error("debug data does not fit the image");
    std::memcpy(image.data() + data, entry.data.data(), size);
    Put32(image, at + 12, entry.type);
    Put32(image, at + 16, entry.size.value_or(size));
    Put32(image, at + 20, entry.address.value_or(data));
    Put32(image, at + 24, data);
    data += size;
  }
  return image;
}

std::vector<unsigned char> CodeViewRecord(std::string_view pdbPath) {
  std::vector<unsigned char> record = {'R', 'S', 'D', 'S'};
  for (int i = 0; i < 16; ++i) record.push_back(static_cast<unsigned char>(0xA0 + i));  // GUID
  record.insert(record.end(), {1, 0, 0, 0});                                          // age
  record.insert(record.end(), pdbPath.begin(), pdbPath.end());
  record.push_back(0);
  return record;
}

}  // namespace hv::test
