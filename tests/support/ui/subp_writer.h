// Writer of subtitle "subp" files (layout in src/ui/subtitles/subtitle_table.h)
// for tests, fuzz seeds and the synthetic game folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::test {

struct SubpRecord {
  std::uint32_t id = 0;
  std::uint8_t category = 0;
  std::uint8_t range = 0;
  std::uint16_t character = 0;
  struct Timing {
    std::uint16_t start = 0;  // hundredths of a second
    std::uint16_t end = 0;
  };
  std::vector<Timing> lines;  // the line count is their number
  std::string text;           // stored as it is: lines joined by '$'
};

// A subp image: the index in record order, then the records one after the
// other.
std::vector<std::uint8_t> WriteSubp(const std::vector<SubpRecord>& records);

// Byte offset of record `i`'s index pair (id, then record offset) in an image
// from WriteSubp, for tests that damage the index.
inline std::size_t SubpIndexOffset(std::size_t i) { return 4 + 8 * i; }

}  // namespace hv::test
