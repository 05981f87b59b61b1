// The type names and integer property ids that the bank reader uses, and the
// default speaker masks, checked against the format's tables.
#include "audio/media/audio_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio/banks/channel_mask.h"

namespace {

TEST(HircTypeName, NamesTheTwentyTypesAndUnknownOtherwise) {
  // Index 0 holds type 1, State, so type t is found at t - 1, up to type 20, AuxBus.
  const char* names[] = {
      "State",         "Sound",       "Action",       "Event",      "RanSeqCntr",      "SwitchCntr",      "ActorMixer",
      "Bus",           "LayerCntr",   "MusicSegment", "MusicTrack", "MusicSwitchCntr", "MusicRanSeqCntr", "Attenuation",
      "DialogueEvent", "FeedbackBus", "FeedbackNode", "FxShareSet", "FxCustom",        "AuxBus"};
  for (int t = 1; t <= 20; ++t)
    EXPECT_EQ(std::string(hv::audio::HircTypeName(static_cast<std::uint8_t>(t))), names[t - 1]);
  // 0 and 21 are the values just outside the known range.
  for (int t : {0, 21, 42, 255})
    EXPECT_EQ(std::string(hv::audio::HircTypeName(static_cast<std::uint8_t>(t))), "Unknown");
}

TEST(IsIntegerProp, ExactlyTheNineIntegerIds) {
  // Runs over all 256 byte values, so an extra id is caught as well as a missing one.
  for (int id = 0; id < 256; ++id) {
    const bool expected =
        id == 7 || id == 14 || id == 15 || id == 17 || id == 29 || id == 40 || id == 41 || id == 43 || id == 44;
    EXPECT_EQ(hv::audio::IsIntegerProp(static_cast<std::uint8_t>(id)), expected) << id;
  }
}

TEST(ChannelMaskForCount, ConventionalMasksForOneToEight) {
  // Each mask has as many bits set as there are channels: 0x33 has four and 0x63F eight. A count
  // of 0 or above 8 has no mask and gives 0.
  const std::uint32_t masks[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x637, 0x63F};
  for (std::uint32_t n = 1; n <= 8; ++n) EXPECT_EQ(hv::audio::ChannelMaskForCount(n), masks[n - 1]) << n;
  EXPECT_EQ(hv::audio::ChannelMaskForCount(0), 0u);
  EXPECT_EQ(hv::audio::ChannelMaskForCount(9), 0u);
  EXPECT_EQ(hv::audio::ChannelMaskForCount(0xFFFFFFFFu), 0u);
}

}  // namespace
