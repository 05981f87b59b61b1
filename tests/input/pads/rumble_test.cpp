/*
 * Checks, over tables of inputs, how a profile number and a switch become two rumble flags, and
 * how two trigger strengths are packed into one 32-bit value.
 */
#include "input/pads/rumble.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(ExtendedRumbleFlags, BothOnOnlyWithRumbleOnAndProfileOne) {
  struct Case {
    std::int32_t profile;
    bool rumble;
    std::uint8_t expected;
  };
  // Only profile 1 turns the flags on; 2 and -1 behave like 0.
  for (const Case& c : {Case{0, false, 0}, Case{0, true, 0}, Case{1, false, 0}, Case{1, true, 1}, Case{2, true, 0},
                        Case{-1, true, 0}}) {
    const ExtendedRumble flags = ExtendedRumbleFlags(c.profile, c.rumble);
    EXPECT_EQ(flags.triggerRumble, c.expected) << c.profile << " " << c.rumble;
    EXPECT_EQ(flags.haptics, c.expected) << c.profile << " " << c.rumble;
  }
}

TEST(TriggerRumbleValue, PackedOnlyWhenAllThreeSwitchesAreOn) {
  // Multiplying by 257 stretches 0..255 to 0..65535, so 200 becomes 51400. The first strength
  // fills the low half, the second the high half.
  const std::uint32_t packed = 200u * 257u + ((100u * 257u) << 16);
  for (int bits = 0; bits < 8; ++bits) {
    const bool vibration = bits & 1, extended = bits & 2, pad = bits & 4;
    EXPECT_EQ(TriggerRumbleValue(200, 100, vibration, extended, pad), bits == 7 ? packed : 0u)
        << vibration << extended << pad;
  }
  // The full range fills both halves without spilling.
  EXPECT_EQ(TriggerRumbleValue(255, 255, true, true, true), 0xFFFFFFFFu);
  EXPECT_EQ(TriggerRumbleValue(255, 0, true, true, true), 0x0000FFFFu);
  EXPECT_EQ(TriggerRumbleValue(0, 0, true, true, true), 0u);
}

}  // namespace
}  // namespace hv
