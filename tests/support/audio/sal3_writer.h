// Writer of SAL3 label tables (layout in src/audio/banks/sal3_table.h) for
// tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::test {

struct Sal3Record {
  std::uint64_t key = 0;
  std::string tag = "LABL";
  std::vector<std::uint8_t> payload;
  std::string text;
};

// A SAL3 image: the index, then each record (4 zero bytes, the tag, the
// payload length and payload, 6 zero bytes, the text and a NUL).
std::vector<std::uint8_t> WriteSal3(const std::vector<Sal3Record>& records);

}  // namespace hv::test
