/*
 * Builds a small PE image in one zero-filled buffer, front to back: fixed headers first, then
 * debug entries and their data, then import tables. A running offset marks the next free byte, and
 * each part starts where the previous one ended, so the order of the steps sets the layout. Fields
 * that stay zero, such as table terminators, are never written and rely on the initial fill.
 * Content that overruns the buffer ends in an exception.
 */
#include "support/pe/pe_image.h"

#include <cstring>
#include <stdexcept>

namespace hv::test {
namespace {

constexpr std::uint32_t kPeHeader = 0x80;
// 24 is the 4-byte signature plus the 20-byte file header, so this is 0x98.
constexpr std::uint32_t kOptional = kPeHeader + 24;
// 16 data directories from kOptional + 112 end at 0x188, so the entries here do not overlap them.
constexpr std::uint32_t kDebugDirectory = 0x200;

void Put32(std::vector<unsigned char>& image, std::uint32_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

void Put16(std::vector<unsigned char>& image, std::uint32_t at, std::uint16_t value) {
  image.at(at) = static_cast<unsigned char>(value);
  image.at(at + 1) = static_cast<unsigned char>(value >> 8);
}

void Put64(std::vector<unsigned char>& image, std::uint32_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) image.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t PutText(std::vector<unsigned char>& image, std::uint32_t at, std::string_view text) {
  // The + 1 counts the terminating zero; text that ends exactly at the image's end still fits. The
  // check must come before the unchecked memcpy.
  if (at + text.size() + 1 > image.size()) throw std::length_error("import data does not fit the image");
  std::memcpy(image.data() + at, text.data(), text.size());
  image.at(at + text.size()) = 0;
  return static_cast<std::uint32_t>(at + text.size() + 1);
}

// The import directory at `at`: the descriptors (ended by a zero one), then
// per module its name, name table and address table, then the hint/name
// entries.
void PutImports(std::vector<unsigned char>& image, std::uint32_t at, const std::vector<PeImportModule>& modules,
                std::vector<std::vector<std::uint32_t>>* slots) {
  Put32(image, kOptional + 112 + 1 * 8, at);
  Put32(image, kOptional + 112 + 1 * 8 + 4, static_cast<std::uint32_t>((modules.size() + 1) * 20));
  std::uint32_t next = at + static_cast<std::uint32_t>((modules.size() + 1) * 20);
  // A module without imports keeps an empty inner vector, so slot indexes match module indexes.
  if (slots != nullptr) slots->assign(modules.size(), {});
  for (std::size_t m = 0; m < modules.size(); ++m) {
    const PeImportModule& module = modules[m];
    const std::uint32_t descriptor = at + static_cast<std::uint32_t>(m * 20);
    Put32(image, descriptor + 12, next);
    // Rounds up to 8 for the 64-bit tables: a 12-letter name at 0x228 ends at 0x235, and the
    // tables start at 0x238.
    next = (PutText(image, next, module.module) + 7) & ~7u;
    const auto tableBytes = static_cast<std::uint32_t>((module.imports.size() + 1) * 8);
    const std::uint32_t names = next;
    const std::uint32_t addresses = names + tableBytes;
    next = addresses + tableBytes;
    // Without a name table only this field stays zero; the table itself is still filled below.
    if (module.nameTable) Put32(image, descriptor, names);
    Put32(image, descriptor + 16, addresses);
    for (std::size_t i = 0; i < module.imports.size(); ++i) {
      const PeImport& import = module.imports[i];
      const auto entry = static_cast<std::uint32_t>(i * 8);
      if (import.ordinal) {
        // Bit 63 marks an import by ordinal: ordinal 5 is stored as 0x8000000000000005, and no
        // hint/name entry is used.
        Put64(image, names + entry, (std::uint64_t{1} << 63) | *import.ordinal);
      } else {
        Put64(image, names + entry, next);
        Put16(image, next, static_cast<std::uint16_t>(i));  // the hint
        // Hint/name entries start at even offsets, hence the rounding after the name's zero byte.
        next = (PutText(image, next + 2, import.name) + 1) & ~1u;
      }
      Put64(image, addresses + entry, import.slot);
      if (slots != nullptr) (*slots)[m].push_back(addresses + entry);
    }
  }
}

}  // namespace

std::vector<unsigned char> BuildPeImage(const PeImageLayout& layout, std::vector<std::vector<std::uint32_t>>* slots) {
  std::vector<unsigned char> image(layout.imageSize, 0);
  image.at(0) = 'M';
  image.at(1) = 'Z';
  Put32(image, 60, kPeHeader);
  std::memcpy(&image.at(kPeHeader), "PE\0\0", 4);
  Put16(image, kOptional, layout.magic);
  Put32(image, kOptional + 108, layout.directoryCount);
  const auto entries = static_cast<std::uint32_t>(layout.debug.size());
  // When this is off, the entries and their data are still written; only the directory does not
  // point to them.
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
    // Overrides change only the recorded size and address. The copy above, the file offset below
    // and the step to the next entry use the real ones.
    Put32(image, at + 16, entry.size.value_or(size));
    Put32(image, at + 20, entry.address.value_or(data));
    Put32(image, at + 24, data);
    data += size;
  }
  // With no imports, `slots` is left as the caller passed it.
  if (!layout.imports.empty()) PutImports(image, (data + 15) & ~15u, layout.imports, slots);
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
