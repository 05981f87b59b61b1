// Synthetic PE images as a loaded module lies in memory (addresses are
// offsets into the image): the DOS header with the PE header's offset, the
// PE signature, an empty file header, the optional header's magic, the count
// of data directories and the debug directory (data directory 6) pointing to
// 28-byte debug entries, each with its data placed after the entries, and the
// import directory (data directory 1) with its descriptors, module names,
// name tables, address tables and hint/name entries after the debug data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::test {

struct PeDebugEntry {
  std::uint32_t type = 2;  // 2: CodeView
  std::vector<unsigned char> data;
  // Overrides of the entry's fields; by default the data's real size and place.
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> address;
};

// One imported function: by name, or by ordinal alone when `ordinal` is set.
struct PeImport {
  std::string name;
  std::optional<std::uint16_t> ordinal;
  std::uint64_t slot = 0;  // the address table's entry as loaded
};

struct PeImportModule {
  std::string module;      // as the descriptor names it, e.g. "VULKAN-1.DLL"
  bool nameTable = true;   // false: the descriptor has no name table
  std::vector<PeImport> imports;
};

struct PeImageLayout {
  std::uint16_t magic = 0x20B;  // 0x20B: PE32+, 0x10B: PE32
  std::uint32_t directoryCount = 16;
  bool debugDirectory = true;  // false: directory 6 is all zero
  std::vector<PeDebugEntry> debug;
  std::vector<PeImportModule> imports;  // none: directory 1 is all zero
  std::uint32_t imageSize = 4096;  // the data must fit
};

// The image's bytes. With `slots`, also the offset of each import's
// address-table entry, per module and import.
std::vector<unsigned char> BuildPeImage(const PeImageLayout& layout,
                                        std::vector<std::vector<std::uint32_t>>* slots = nullptr);

// A CodeView record: "RSDS", a 16-byte GUID, the age and the path ended by a
// zero byte.
std::vector<unsigned char> CodeViewRecord(std::string_view pdbPath);

}  // namespace hv::test
