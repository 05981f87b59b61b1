// The length-prefixed name scan over raw effect bytes, on files laid out by
// hand: a u16 length, then the name.
#include "formats/effect/sound_name_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hv::vfx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `before` filler bytes, the length field `length`, then `text`, then `after`.
Bytes Prefixed(std::size_t before, std::uint16_t length, const std::string& text, std::size_t after = 0) {
  Bytes out(before, 0xAB);
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), after, 0xCD);
  return out;
}

TEST(SoundNameScan, LengthFieldsAndBounds) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string found;
  };
  const std::string longName = "Play_" + std::string(122, 'x');  // 127 bytes
  const Case cases[] = {
      {"a nine-byte name behind a length of 9", Prefixed(4, 9, "Play_rain", 3), "Play_rain"},
      {"at the very start", Prefixed(0, 9, "Play_rain"), "Play_rain"},
      {"the length picks the bytes, not a terminator", Prefixed(1, 7, "Play_rain"), "Play_ra"},
      {"a length of 5 is only the prefix", Prefixed(2, 5, "Play_rain"), ""},
      {"a length of 128 is too long", Prefixed(2, 128, "Play_" + std::string(200, 'y')), ""},
      {"127 is the longest", Prefixed(2, 127, longName), longName},
      {"a length past the end", Prefixed(2, 12, "Play_rain"), ""},
      {"no length field before it", Bytes{'P', 'l', 'a', 'y', '_', 'r'}, ""},
      {"shorter than the prefix", Bytes{9, 0, 'P', 'l'}, ""},
      {"empty", Bytes{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindLengthPrefixedName(c.bytes, "Play_"), c.found) << c.what;
}

TEST(SoundNameScan, TheFirstQualifyingNameWinsAcrossPrefixes) {
  // A rejected candidate (length 5) first, then a stop name, then a play name.
  Bytes bytes = Prefixed(3, 5, "Play_");
  const Bytes stop = Prefixed(1, 9, "Stop_rain");
  const Bytes play = Prefixed(2, 8, "Play_sea");
  bytes.insert(bytes.end(), stop.begin(), stop.end());
  bytes.insert(bytes.end(), play.begin(), play.end());
  EXPECT_EQ(FindLengthPrefixedName(bytes, "Play_"), "Play_sea");
  EXPECT_EQ(FindLengthPrefixedName(bytes, "Stop_"), "Stop_rain");
  EXPECT_EQ(FindLengthPrefixedName(bytes, {"Play_", "Stop_", "Set_"}), "Stop_rain");
  EXPECT_EQ(FindLengthPrefixedName(bytes, "Set_"), "");
}

}  // namespace
}  // namespace hv::vfx
