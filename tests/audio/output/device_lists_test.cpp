// Device lists and names: controller endpoints, pad kinds, the choice by
// name, the list text, the join with Windows endpoints, UTF-16.
#include "audio/output/device_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hv::audio::ControllerEndpoint;
using hv::audio::OutputChoiceStatus;
using hv::audio::PlaybackDeviceInfo;

TEST(DeviceLists, ControllerEndpointKind) {
  struct Case {
    const char* name;
    ControllerEndpoint kind;
  };
  // The "Xbox" exclusion is tested in two spellings and the lower-case row shows that it respects
  // case, while "wireless controller" matches in either case. The DualSense rows contain "Wireless
  // Controller" as well, so the DualSense test has to win over the DualShock 4 one.
  for (const Case c : {Case{"Xbox Wireless Controller", ControllerEndpoint::None},
                       Case{"XBOX Wireless Controller", ControllerEndpoint::None},
                       Case{"xbox wireless controller", ControllerEndpoint::DualShock4},  // lower case is not excluded
                       Case{"my xbox speakers", ControllerEndpoint::None},
                       Case{"Wireless Controller", ControllerEndpoint::DualShock4},
                       Case{"DualSense Wireless Controller", ControllerEndpoint::DualSense},
                       Case{"dualsense wireless controller", ControllerEndpoint::DualSense},
                       Case{"Speakers", ControllerEndpoint::None}, Case{"", ControllerEndpoint::None}}) {
    EXPECT_EQ(hv::audio::ControllerEndpointKind(c.name), c.kind) << c.name;
  }
  EXPECT_EQ(hv::audio::ControllerEndpointName(ControllerEndpoint::DualSense), "DualSense");
  EXPECT_EQ(hv::audio::ControllerEndpointName(ControllerEndpoint::DualShock4), "DualShock 4");
  EXPECT_EQ(hv::audio::ControllerEndpointName(ControllerEndpoint::None), "none");
}

TEST(DeviceLists, ContainsIgnoreCase) {
  // An empty needle counts as not found, unlike std::string::find, which would report a match at
  // position 0.
  EXPECT_FALSE(hv::audio::ContainsIgnoreCase("abc", ""));
  EXPECT_FALSE(hv::audio::ContainsIgnoreCase("", ""));
  // A needle longer than the text must simply fail; an unsigned 2 - 3 for the last start position
  // would wrap to a huge number.
  EXPECT_FALSE(hv::audio::ContainsIgnoreCase("ab", "abc"));
  EXPECT_TRUE(hv::audio::ContainsIgnoreCase("xDualSENSEy", "dualsense"));
  // The bytes are the UTF-8 forms of a capital and a small a-umlaut.
  EXPECT_FALSE(hv::audio::ContainsIgnoreCase("\xC3\x84", "\xC3\xA4"));  // only ASCII letters fold
}

TEST(DeviceLists, SonyPadKind) {
  // Both numbers decide the result: under 0x054C two ids give 1, two give 2 and an unlisted one
  // gives 0.
  EXPECT_EQ(hv::SonyPadKind(0x054C, 0x05C4), 1);
  EXPECT_EQ(hv::SonyPadKind(0x054C, 0x09CC), 1);
  EXPECT_EQ(hv::SonyPadKind(0x054C, 0x0CE6), 2);
  EXPECT_EQ(hv::SonyPadKind(0x054C, 0x0DF2), 2);
  EXPECT_EQ(hv::SonyPadKind(0x054C, 0x1234), 0);
  // 0x0CE6 gave 2 above, so the 0 here comes from the first number alone.
  EXPECT_EQ(hv::SonyPadKind(0x045E, 0x0CE6), 0);
}

// Builds entries that differ only in name: no endpoint id, two channels, not the default.
std::vector<PlaybackDeviceInfo> Devices(std::initializer_list<const char*> names) {
  std::vector<PlaybackDeviceInfo> out;
  for (const char* name : names) out.push_back({name, "", 2, false});
  return out;
}

TEST(DeviceLists, ChooseOutputDevice) {
  // The name listed twice shows that the first match wins: index 1, not 2.
  const auto devices = Devices({"Speakers", "Headphones", "Headphones"});
  // An empty name means that nothing was chosen. No index is set then, so callers must look at
  // hasIndex before index.
  auto choice = hv::audio::ChooseOutputDevice(devices, "");
  EXPECT_EQ(choice.status, OutputChoiceStatus::SystemDefault);
  EXPECT_FALSE(choice.hasIndex);
  // The choice compares names exactly, unlike ContainsIgnoreCase.
  choice = hv::audio::ChooseOutputDevice(devices, "headphones");
  EXPECT_EQ(choice.status, OutputChoiceStatus::ChosenMissing);
  choice = hv::audio::ChooseOutputDevice(devices, "Headphones");
  EXPECT_EQ(choice.status, OutputChoiceStatus::Chosen);
  EXPECT_TRUE(choice.hasIndex);
  EXPECT_EQ(choice.index, 1u);
  // With no devices at all the name still tells a missing choice from no choice.
  EXPECT_EQ(hv::audio::ChooseOutputDevice({}, "Speakers").status, OutputChoiceStatus::ChosenMissing);
  EXPECT_EQ(hv::audio::ChooseOutputDevice({}, "").status, OutputChoiceStatus::SystemDefault);
  EXPECT_EQ(hv::audio::OutputChoiceText(OutputChoiceStatus::ChosenMissing),
            "the chosen device is not connected, so the system default");
}

TEST(DeviceLists, DescribePlaybackDevices) {
  EXPECT_EQ(hv::audio::DescribePlaybackDevices({}), "none");
  // The second device has no id and is not the default, so both parts drop out of its text, and
  // its name adds the controller note.
  const std::vector<PlaybackDeviceInfo> devices = {{"Speakers", "X", 2, true},
                                                   {"DualSense Wireless Controller", "", 4, false}};
  EXPECT_EQ(hv::audio::DescribePlaybackDevices(devices),
            "'Speakers' (2 ch, id X, system default); 'DualSense Wireless Controller' (4 ch, DualSense controller)");
}

TEST(DeviceLists, JoinWithEndpointsByName) {
  // The rows cover one matching endpoint, two of the same name, an empty name and no endpoint at
  // all.
  const std::vector<hv::audio::SdlPlaybackDevice> sdl = {
      {11, "Speakers", 2}, {12, "Headset", 2}, {13, "", 2}, {14, "Monitor", 8}};
  const std::vector<PlaybackDeviceInfo> endpoints = {
      {"Speakers", "{A}", 0, false}, {"Headset", "{B}", 0, true}, {"Headset", "{C}", 0, false}};
  // The old value 99 shows that the join replaces the vector's contents instead of appending.
  std::vector<std::uint32_t> ids{99};
  const auto joined = hv::audio::JoinPlaybackDevices(sdl, endpoints, "Headset", &ids);
  ASSERT_EQ(joined.size(), 3u);  // the nameless device is skipped
  // The ids stay parallel to the joined list: 13 is dropped from both, so index 2 is device 14.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{11, 12, 14}));
  EXPECT_EQ(joined[0].endpointId, "{A}");
  EXPECT_FALSE(joined[0].isDefault);  // the one endpoint's flag
  EXPECT_EQ(joined[1].endpointId, "");  // two endpoints of that name
  EXPECT_TRUE(joined[1].isDefault);     // follows SDL's default name
  EXPECT_EQ(joined[2].endpointId, "");
  // The channel count comes from the SDL entry; the endpoints here carry 0.
  EXPECT_EQ(joined[2].channels, 8);
  EXPECT_FALSE(joined[2].isDefault);
}

TEST(DeviceLists, Utf16RoundTrip) {
  // The text holds UTF-8 sequences of one, two, three and four bytes; the last becomes a surrogate
  // pair in UTF-16.
  const std::string text = "Lautsprecher \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xA7";
  const std::u16string wide = hv::audio::Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"Lautsprecher \u00e4 \u20ac \U0001F3A7");
  EXPECT_EQ(hv::audio::Utf16ToUtf8(wide), text);
  EXPECT_EQ(hv::audio::Utf8ToUtf16(""), u"");
  // Malformed input gives an empty result as a whole: below, even the valid "ab" before the cut
  // sequence is not kept.
  EXPECT_EQ(hv::audio::Utf8ToUtf16("\xC0\x80"), u"");     // overlong
  EXPECT_EQ(hv::audio::Utf8ToUtf16("ab\xE2\x82"), u"");   // cut short
  EXPECT_EQ(hv::audio::Utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "");  // lone surrogate
}

}  // namespace
