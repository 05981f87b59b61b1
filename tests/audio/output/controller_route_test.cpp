// The controller speaker route's functions, one table each: route
// predicates, the DualShock 4 Bluetooth path, device matching, the DualSense
// audio-path report and the sample conversions.
#include "audio/output/controller_route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using hv::audio::SdlPlaybackDevice;

// Pad kinds are plain numbers in the route functions. The tables also use 0 and 3, which match
// neither pad and are refused.
constexpr int kDualShock4 = 1;
constexpr int kDualSense = 2;

TEST(ControllerRoute, Predicates) {
  struct Wanted {
    int pad;
    bool setting;
    bool wanted;
  };
  // The DualShock 4 is wanted even with the setting off, while the DualSense depends on it. With
  // pad 0 the setting changes nothing.
  for (const Wanted c : {Wanted{kDualShock4, false, true}, Wanted{kDualSense, false, false},
                         Wanted{kDualSense, true, true}, Wanted{0, false, false}, Wanted{0, true, true}}) {
    EXPECT_EQ(hv::ControllerRouteWanted(c.pad, c.setting), c.wanted) << c.pad << " " << c.setting;
  }

  EXPECT_TRUE(hv::UseBuiltInSpeaker(true, false));
  EXPECT_FALSE(hv::UseBuiltInSpeaker(true, true));
  EXPECT_FALSE(hv::UseBuiltInSpeaker(false, false));

  EXPECT_TRUE(hv::SameDeviceName("DualSense", "DualSense"));
  EXPECT_FALSE(hv::SameDeviceName("DualSense", "dualsense"));
  // Two empty names are not the same device: a name that could not be read must not match another
  // one.
  EXPECT_FALSE(hv::SameDeviceName("", ""));
  EXPECT_FALSE(hv::SameDeviceName("DualSense", "DualSense "));

  struct Feed {
    int route;
    bool wanted;
    bool pathSet;
    bool plays;
  };
  // Route 2 has to wait until its audio path is set, route 1 plays without that, and neither plays
  // when the feed is not wanted.
  for (const Feed c : {Feed{2, true, false, false}, Feed{2, true, true, true}, Feed{1, true, false, true},
                       Feed{1, false, true, false}, Feed{2, false, true, false}}) {
    EXPECT_EQ(hv::ControllerFeedPlays(c.route, c.wanted, c.pathSet), c.plays)
        << c.route << " " << c.wanted << " " << c.pathSet;
  }
}

TEST(ControllerRoute, ChannelsFitPad) {
  struct Case {
    int pad;
    int channels;
    bool fits;
  };
  // The DualSense needs four channels, two for the speaker and two for the haptics, so a stereo
  // device is refused. The DualShock 4 takes one or two.
  for (const Case c : {Case{kDualSense, 2, false}, Case{kDualSense, 4, true}, Case{kDualShock4, 4, false},
                       Case{kDualShock4, 1, true}, Case{kDualShock4, 2, true}, Case{kDualShock4, 0, false},
                       Case{0, 2, false}, Case{3, 4, false}}) {
    EXPECT_EQ(hv::ChannelsFitPad(c.pad, c.channels), c.fits) << c.pad << " " << c.channels;
  }
}

// A selected path that is listed decides by itself: Bluetooth returns it and USB returns nothing,
// even if another pad is on Bluetooth. If the selection is empty, not listed or has neither flag,
// the result is the Bluetooth path when there is exactly one. Two are ambiguous and give nothing.
TEST(ControllerRoute, PickDualShock4BluetoothPath) {
  // The flags after the path are Bluetooth and then USB.
  const hv::HidPathCandidate usb{"usb-pad", false, true};
  const hv::HidPathCandidate bt1{"bt-1", true, false};
  const hv::HidPathCandidate bt2{"bt-2", true, false};
  const hv::HidPathCandidate other{"other", false, false};
  struct Case {
    const char* what;
    std::vector<hv::HidPathCandidate> candidates;
    const char* selected;
    bool found;
    std::size_t index;
  };
  const Case cases[] = {
      {"the selected pad's own USB path", {bt1, usb}, "usb-pad", false, 0},
      {"the selected pad's Bluetooth path among two", {bt1, bt2, usb}, "bt-2", true, 1},
      {"two Bluetooth pads, the selected one neither", {bt1, usb, bt2}, "nothing", false, 0},
      {"one Bluetooth pad, the selected one not listed", {usb, other, bt2}, "nothing", true, 2},
      {"no selection, one Bluetooth pad", {other, bt1, usb}, "", true, 1},
      {"no selection, two Bluetooth pads", {bt1, bt2}, "", false, 0},
      {"a selected match with neither flag counts on", {other, bt2}, "other", true, 1},
      {"nothing listed", {}, "", false, 0},
  };
  for (const Case& c : cases) {
    const hv::PathPick pick = hv::PickDualShock4BluetoothPath(c.candidates, c.selected);
    EXPECT_EQ(pick.found, c.found) << c.what;
    // The index refers to the whole candidate list, not to the Bluetooth ones alone, and stays 0
    // when nothing is found.
    EXPECT_EQ(pick.index, c.index) << c.what;
  }
}

// An endpoint matches a device when name and channel count agree and the count fits the pad. The
// match has to be unique: with two endpoints that both pair up, nothing is chosen. Unlike
// SameDeviceName, this comparison lets two empty names agree, as the case with device 4 shows.
TEST(ControllerRoute, MatchContainerEndpoint) {
  const std::vector<SdlPlaybackDevice> devices = {
      {1, "Speakers", 2}, {2, "Wireless Controller", 2}, {3, "DualSense Wireless Controller", 4}, {4, "", 2}};
  struct Case {
    const char* what;
    std::vector<hv::ContainerEndpoint> endpoints;
    int pad;
    bool found;
    std::uint32_t id;
  };
  const Case cases[] = {
      {"name and channels agree", {{"Wireless Controller", 2}}, kDualShock4, true, 2},
      {"channels differ from the device's", {{"Wireless Controller", 1}}, kDualShock4, false, 0},
      {"the endpoint's channels do not fit the pad", {{"DualSense Wireless Controller", 4}}, kDualShock4, false, 0},
      {"a DualSense with four", {{"DualSense Wireless Controller", 4}}, kDualSense, true, 3},
      {"two pairs", {{"Wireless Controller", 2}, {"Speakers", 2}}, kDualShock4, false, 0},
      {"both names empty", {{"", 2}}, kDualShock4, true, 4},
      {"no endpoint", {}, kDualShock4, false, 0},
  };
  for (const Case& c : cases) {
    const hv::DeviceMatch match = hv::MatchContainerEndpoint(c.endpoints, devices, c.pad);
    EXPECT_EQ(match.found, c.found) << c.what;
    EXPECT_EQ(match.id, c.id) << c.what;
  }
}

// Both ways of matching look for text inside the device name and need a single hit that fits the
// pad. "Headset (Wireless Controller)" therefore competes with the pad's own device, and two
// candidates give no match rather than a guess.
TEST(ControllerRoute, MatchByPadNameAndByOverride) {
  struct Case {
    const char* what;
    std::vector<SdlPlaybackDevice> devices;
    // `override` is a keyword just after a member function's declarator, so it is a valid name
    // here.
    const char* override;  // null: by the pad's name
    int pad;
    bool found;
    std::uint32_t id;
  };
  const Case cases[] = {
      {"one DualSense of four channels", {{1, "Speakers", 2}, {5, "DualSense Wireless Controller", 4}}, nullptr,
       kDualSense, true, 5},
      {"a DualSense reporting two channels", {{5, "DualSense Wireless Controller", 2}}, nullptr, kDualSense, false, 0},
      {"two devices named like the pad",
       {{5, "Wireless Controller", 2}, {6, "Headset (Wireless Controller)", 2}}, nullptr, kDualShock4, false, 0},
      {"a DualSense is no DualShock 4", {{5, "DualSense Wireless Controller", 2}}, nullptr, kDualShock4, false, 0},
      {"an override ignoring case", {{1, "Speakers", 2}, {7, "Pad Audio", 2}}, "pad audio", kDualShock4, true, 7},
      {"an override matching two", {{7, "Pad Audio", 2}, {8, "Pad Audio 2", 1}}, "Pad Audio", kDualShock4, false, 0},
      {"an override whose device does not fit", {{7, "Pad Audio", 4}}, "Pad", kDualShock4, false, 0},
      {"an empty override", {{7, "Pad Audio", 2}}, "", kDualShock4, false, 0},
  };
  for (const Case& c : cases) {
    // An empty override still goes through the override function, since the choice depends on the
    // pointer being null. Empty text occurs in any name, yet it must match nothing.
    const hv::DeviceMatch match = c.override ? hv::MatchDeviceNameOverride(c.devices, c.override, c.pad)
                                             : hv::MatchPadEndpointName(c.devices, c.pad);
    EXPECT_EQ(match.found, c.found) << c.what;
    EXPECT_EQ(match.id, c.id) << c.what;
  }
}

TEST(ControllerRoute, DualSenseAudioPathReport) {
  for (const bool speaker : {false, true}) {
    std::array<std::uint8_t, 48> report;
    // The fill value makes a byte that the builder leaves alone stand out. The report must be
    // written in full, with zeros in the unused places, so old contents of the buffer cannot reach
    // the pad.
    report.fill(0xEE);
    hv::BuildDualSenseAudioPathReport(report, speaker);
    std::array<std::uint8_t, 48> expected{};
    expected[0] = 0x02;
    // Bit 0x80 is set in both states and 0x20 is added with the speaker on: 0x80 + 0x20 = 0xA0.
    // The report for "off" is therefore not empty but states the off values.
    expected[1] = speaker ? 0xA0 : 0x80;
    expected[6] = speaker ? 100 : 0;
    expected[8] = speaker ? 0x30 : 0;
    EXPECT_EQ(report, expected) << speaker;
  }
}

TEST(ControllerRoute, MonoToChannels) {
  const std::vector<float> mono{0.5f, -0.25f};
  std::vector<float> two(4, 9.0f);
  ASSERT_TRUE(hv::MonoToChannels(mono, 2, 2, two));
  // Each sample is repeated once per channel, frame by frame, so the output must hold exactly n *
  // channels values: 2 * 2 = 4.
  EXPECT_EQ(two, (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f}));
  std::vector<float> one(2, 9.0f);
  ASSERT_TRUE(hv::MonoToChannels(mono, 2, 1, one));
  EXPECT_EQ(one, mono);

  struct Refused {
    const char* what;
    std::size_t n;
    int channels;
    std::size_t outSize;
  };
  for (const Refused c : {Refused{"three channels", 2, 3, 6}, Refused{"no samples", 0, 2, 0},
                          Refused{"n beyond the block", 3, 2, 6}, Refused{"out too short", 2, 2, 3},
                          Refused{"out too long", 2, 2, 5}}) {
    std::vector<float> out(c.outSize, 9.0f);
    EXPECT_FALSE(hv::MonoToChannels(mono, c.n, c.channels, out)) << c.what;
    // A refused call leaves the output alone. The arguments have to be checked before the first
    // sample is written.
    EXPECT_EQ(out, std::vector<float>(c.outSize, 9.0f)) << c.what;
  }
}

TEST(ControllerRoute, StereoToMono) {
  std::vector<float> mono(2, 9.0f);
  ASSERT_TRUE(hv::StereoToMono(std::vector<float>{1.0f, 0.0f, 0.5f, -0.5f}, mono, 2));
  // Each frame becomes the mean of its two samples: (1.0 + 0.0) / 2 = 0.5 and (0.5 - 0.5) / 2 = 0.
  EXPECT_EQ(mono, (std::vector<float>{0.5f, 0.0f}));

  const std::vector<float> odd(5, 1.0f);  // 2n + 1
  EXPECT_FALSE(hv::StereoToMono(odd, mono, 2));
  // The buffer still has the result of the first call, so the refused one wrote nothing.
  EXPECT_EQ(mono, (std::vector<float>{0.5f, 0.0f}));
  EXPECT_FALSE(hv::StereoToMono(std::vector<float>(4, 1.0f), std::span<float>(mono.data(), 1), 2));
  EXPECT_FALSE(hv::StereoToMono({}, std::span<float>(), 0));
  // A frame count whose sample count would wrap around.
  EXPECT_FALSE(hv::StereoToMono({}, std::span<float>(), std::numeric_limits<std::size_t>::max() / 2 + 1));
}

TEST(ControllerRoute, InterleaveDualSenseFrames) {
  const std::vector<float> speaker{1, 2, 3, 4};
  const std::vector<float> haptics{5, 6, 7, 8};
  std::vector<float> out(8, 9.0f);
  ASSERT_TRUE(hv::InterleaveDualSenseFrames(speaker, std::span<const float>(haptics), out, 2));
  // A frame has four channels: the speaker pair first, then the haptics pair.
  EXPECT_EQ(out, (std::vector<float>{1, 2, 5, 6, 3, 4, 7, 8}));
  // Without haptics the last two channels are written as 0, which also clears the values left from
  // the call above.
  ASSERT_TRUE(hv::InterleaveDualSenseFrames(speaker, std::nullopt, out, 2));
  EXPECT_EQ(out, (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0}));

  const std::vector<float> longer{5, 6, 7, 8, 9, 10};
  std::vector<float> untouched(8, 9.0f);
  EXPECT_FALSE(hv::InterleaveDualSenseFrames(speaker, std::span<const float>(longer), untouched, 2));
  // An empty span is not the same as no haptics: it is a block of the wrong length and is refused,
  // while nullopt means silence.
  EXPECT_FALSE(hv::InterleaveDualSenseFrames(speaker, std::span<const float>(), untouched, 2));
  EXPECT_FALSE(hv::InterleaveDualSenseFrames(speaker, std::nullopt, std::span<float>(untouched.data(), 7), 2));
  EXPECT_FALSE(hv::InterleaveDualSenseFrames({}, std::nullopt, std::span<float>(), 0));
  EXPECT_EQ(untouched, std::vector<float>(8, 9.0f));
}

TEST(ControllerRoute, SplitSpeakerAndHaptics) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    bool speakerOn;
    bool hapticsOn;
    float speakerGain;
    float hapticsGain;
    float speaker;  // the factor used
    float haptics;
  };
  // The speaker gain is held to 0 to 2 and the haptics gain to 0 to 1, so 3.0 becomes 2.0 and 1.5
  // becomes 1.0. Infinity is not cut to the limit but turned into 0, like NaN, so a broken gain
  // gives silence and not full volume. A side that is off uses 0 whatever its gain.
  const Case cases[] = {
      {"in range", true, true, 0.5f, 0.25f, 0.5f, 0.25f},
      {"above the limits", true, true, 3.0f, 1.5f, 2.0f, 1.0f},
      {"negative", true, true, -1.0f, -1.0f, 0.0f, 0.0f},
      {"not a number", true, true, nan, nan, 0.0f, 0.0f},
      {"infinite", true, true, inf, inf, 0.0f, 0.0f},
      {"both off", false, false, 1.0f, 1.0f, 0.0f, 0.0f},
      {"speaker off", false, true, 1.0f, 1.0f, 0.0f, 1.0f},
  };
  const std::vector<float> stereo{0.5f, -1.0f, 0.25f, 1.0f};
  for (const Case& c : cases) {
    std::vector<float> speaker(4, 9.0f), haptics(4, 9.0f);
    ASSERT_TRUE(hv::SplitSpeakerAndHaptics(stereo, speaker, haptics, 2, c.speakerOn, c.hapticsOn, c.speakerGain,
                                           c.hapticsGain))
        << c.what;
    for (std::size_t j = 0; j < 4; ++j) {
      // Exact comparison works because the expected value is the same single multiplication. A NaN
      // that slipped through would fail, as it equals nothing.
      EXPECT_EQ(speaker[j], stereo[j] * c.speaker) << c.what << " " << j;
      EXPECT_EQ(haptics[j], stereo[j] * c.haptics) << c.what << " " << j;
    }
  }
  std::vector<float> speaker(4, 9.0f), haptics(3, 9.0f);
  EXPECT_FALSE(hv::SplitSpeakerAndHaptics(stereo, speaker, haptics, 2, true, true, 1.0f, 1.0f));
  // The haptics buffer is the short one, yet the speaker buffer is untouched too: both sizes are
  // checked before either is written.
  EXPECT_EQ(speaker, std::vector<float>(4, 9.0f));
}

}  // namespace
