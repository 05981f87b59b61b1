/*
 * Drives ControllerSpeakerOutput through a FakeSystem that stands in for HID devices, audio
 * devices, environment variables and thread starts. A table of pads and system states checks which
 * route Open picks or which reason it gives for refusing. Further tests open one route and follow
 * the data: captured blocks into the fake stream's samples, and control reports into the fake HID
 * device. The output keeps a reference to the system, so the system is declared first and outlives
 * it. Route, audio path and stream carry over between calls, which is why several tests depend on
 * the order of their steps.
 */
#include "audio/controller_speaker/controller_speaker.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_system.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using sdl::Connection;
using sdl::HidBusType;
using test::FakeSystem;

// An empty reason means that Open must succeed with the given route. With a reason, Open must fail
// and the route must be None.
struct OpenCase {
  const char* name;
  std::function<void(FakeSystem&)> setUp;
  ControllerPad pad;
  ControllerRouteKind route;
  std::string reason;  // expected start of the reason; empty on success
};

TEST(ControllerSpeakerOpenTest, RoutesAndReasons) {
  // Captured by reference in some of the set-up functions, so it has to live as long as the table.
  // The stereo device comes first, yet the expected message lists Headset first, because the
  // devices are sorted by name.
  const std::vector<audio::SdlPlaybackDevice> twoDevices = {{3, "Speakers", 2}, {4, "Headset", 4}};
  const std::vector<OpenCase> cases = {
      {"DualShock 4 on Bluetooth",
       [](FakeSystem& s) {
         s.hidDevices = {test::Ds4Hid("/dev/hidraw3", HidBusType::Bluetooth)};
         s.openable = {"/dev/hidraw3"};
       },
       test::DualShock4("/dev/hidraw3", Connection::kWireless), ControllerRouteKind::DualShockBluetooth, ""},
      {"its USB path selected, another on Bluetooth",
       [](FakeSystem& s) {
         // The Bluetooth pad could be opened, but the selected path belongs to the USB one. Open
         // must refuse and not play through a pad the player did not select.
         s.hidDevices = {test::Ds4Hid("/dev/hidraw1", HidBusType::Usb), test::Ds4Hid("/dev/hidraw2", HidBusType::Bluetooth)};
         s.openable = {"/dev/hidraw1", "/dev/hidraw2"};
       },
       test::DualShock4("/dev/hidraw1", Connection::kWired), ControllerRouteKind::None,
       "DualShock 4 USB audio feeds its headset jack; its built-in speaker requires a Bluetooth connection"},
      {"two Bluetooth pads, neither selected",
       [](FakeSystem& s) {
         // The selected path, /dev/hidraw9, matches neither device. With two candidates left there
         // is no way to tell which one is meant, so neither is taken.
         s.hidDevices = {test::Ds4Hid("/dev/hidraw1", HidBusType::Bluetooth),
                         test::Ds4Hid("/dev/hidraw2", HidBusType::Bluetooth)};
       },
       test::DualShock4("/dev/hidraw9", Connection::kWireless), ControllerRouteKind::None,
       "multiple Bluetooth DualShock 4 devices; cannot associate the selected pad's speaker safely"},
      {"DualShock 4 on Bluetooth whose report thread cannot start",
       [](FakeSystem& s) {
         s.hidDevices = {test::Ds4Hid("/dev/hidraw3", HidBusType::Bluetooth)};
         s.openable = {"/dev/hidraw3"};
         // The device itself opens and the thread fails afterwards, so Open has to undo what it
         // has already done. The counts checked after Close cover this.
         s.threadStarts = false;
       },
       test::DualShock4("/dev/hidraw3", Connection::kWireless), ControllerRouteKind::None,
       "DualShock 4 speaker report thread cannot start: thread start: Resource temporarily unavailable"},
      {"no DualShock 4 HID device", [](FakeSystem&) {}, test::DualShock4("", Connection::kUnknown),
       ControllerRouteKind::None, "no accessible Bluetooth DualShock 4 HID device; connect the pad over Bluetooth"},
      {"HID layer does not start", [](FakeSystem& s) { s.hidInitWorks = false; },
       test::DualShock4("/dev/hidraw3", Connection::kWireless), ControllerRouteKind::None,
       "DualShock 4 HID initialization failed: fake error"},
      {"DualSense on Bluetooth", [](FakeSystem& s) { s.openable = {"/dev/hidraw7"}; },
       test::DualSense("/dev/hidraw7", Connection::kWireless), ControllerRouteKind::DualSenseHaptics, ""},
      {"DualSense on Bluetooth with the variable",
       [](FakeSystem& s) {
         s.openable = {"/dev/hidraw7"};
         // The variable does not disturb a DualSense on Bluetooth, which still gets its haptics.
         // For a wireless DualShock 4 the same setting leads to a refusal, as another case shows.
         s.env["HV_CONTROLLER_SPEAKER_DEVICE"] = "Head";
       },
       test::DualSense("/dev/hidraw7", Connection::kWireless), ControllerRouteKind::DualSenseHaptics, ""},
      {"DualSense on Bluetooth that does not open", [](FakeSystem&) {},
       test::DualSense("/dev/hidraw7", Connection::kWireless), ControllerRouteKind::None,
       "could not open the DualSense Bluetooth HID path for haptics: fake error"},
      {"wireless DualShock 4 with the variable",
       [](FakeSystem& s) { s.env["HV_CONTROLLER_SPEAKER_DEVICE"] = "Head"; },
       test::DualShock4("/dev/hidraw3", Connection::kWireless), ControllerRouteKind::None,
       "controller speaker routing requires a wired gamepad (a DualSense over Bluetooth gets haptics only)"},
      {"another pad", [](FakeSystem&) {}, ControllerPad{0x045E, 0x0B12, "Xbox", "", Connection::kWired},
       ControllerRouteKind::None, "controller model has no verified speaker audio layout"},
      {"audio devices still starting", [](FakeSystem& s) { s.audioStartRunning = true; },
       test::DualSense("/dev/hidraw7", Connection::kWired), ControllerRouteKind::None,
       "the audio devices are still starting"},
      {"a variable matching nothing",
       [&](FakeSystem& s) {
         s.env["HV_CONTROLLER_SPEAKER_DEVICE"] = "zzz";
         s.devices = twoDevices;
       },
       test::DualSense("/dev/hidraw7", Connection::kWired), ControllerRouteKind::None,
       "HV_CONTROLLER_SPEAKER_DEVICE 'zzz' matched no single playback device with a fitting channel count (devices: "
       "Headset (4 ch); Speakers (2 ch))"},
      {"a variable matching a stereo device for a DualSense",
       [&](FakeSystem& s) {
         // The text does match Speakers, as case is ignored, but that device has two channels and
         // a DualSense needs four.
         s.env["HV_CONTROLLER_SPEAKER_DEVICE"] = "speak";
         s.devices = twoDevices;
       },
       test::DualSense("", Connection::kWired), ControllerRouteKind::None,
       "HV_CONTROLLER_SPEAKER_DEVICE 'speak' matched no single playback device"},
      {"two devices of the usual name",
       [](FakeSystem& s) {
         // Both devices fit by name and channel count, so the name alone cannot decide and Open
         // refuses.
         s.devices = {{3, "DualSense Wireless Controller", 4}, {4, "DualSense Wireless Controller", 4}};
       },
       test::DualSense("/dev/hidraw7", Connection::kWired), ControllerRouteKind::None,
       "no single playback endpoint of this DualSense found (by container or by name; devices: DualSense Wireless "
       "Controller (4 ch); DualSense Wireless Controller (4 ch))"},
      {"the container tells two of the usual name apart",
       [](FakeSystem& s) {
         s.devices = {{3, "DualSense Wireless Controller", 4}, {4, "DualSense Wireless Controller 2", 4}};
         // The container names the second device, which settles what the name alone leaves open.
         s.containerEndpoints = {{"DualSense Wireless Controller 2", 4}};
       },
       test::DualSense("/dev/hidraw7", Connection::kWired), ControllerRouteKind::DualSensePcm, ""},
      {"a wired DualSense by name", [](FakeSystem& s) { s.devices = {{3, "DualSense Wireless Controller", 4}}; },
       test::DualSense("/dev/hidraw7", Connection::kWired), ControllerRouteKind::DualSensePcm, ""},
      {"a DualSense device at 44100 Hz",
       [](FakeSystem& s) {
         s.devices = {{3, "DualSense Wireless Controller", 4}};
         // The device is found by name and opens, but its rate is checked afterwards and 44100 Hz
         // is refused.
         s.deviceRate = 44100;
       },
       test::DualSense("/dev/hidraw7", Connection::kWired), ControllerRouteKind::None,
       "opened controller endpoint changed format; expected the verified PCM channel layout"},
      {"a DualSense stream with a swapped channel map",
       [](FakeSystem& s) {
         s.devices = {{3, "DualSense Wireless Controller", 4}};
         // Samples are written by channel position, so a stream that reorders its channels is
         // refused even though rate and channel count fit.
         s.channelMap = {1, 0, 2, 3};
       },
       test::DualSense("/dev/hidraw7", Connection::kWired), ControllerRouteKind::None,
       "opened DualSense endpoint has a nonstandard output channel map"},
      {"a stream that does not open",
       [](FakeSystem& s) {
         s.devices = {{3, "DualSense Wireless Controller", 4}};
         s.streamOpens = false;
       },
       test::DualSense("/dev/hidraw7", Connection::kWired), ControllerRouteKind::None,
       "SDL could not open the matched controller audio endpoint: fake error"},
      {"a wired DualShock 4 by the variable",
       [](FakeSystem& s) {
         // Matches Wireless Controller but not Speakers, so exactly one stereo device remains,
         // which is what a DualShock 4 needs.
         s.env["HV_CONTROLLER_SPEAKER_DEVICE"] = "wireless";
         s.devices = {{5, "Wireless Controller", 2}, {6, "Speakers", 2}};
       },
       test::DualShock4("/dev/hidraw3", Connection::kWired), ControllerRouteKind::DualShockPcm, ""},
  };
  for (const OpenCase& c : cases) {
    // Each case gets a fresh system, so settings and counters do not leak from one case into the
    // next.
    FakeSystem system;
    c.setUp(system);
    ControllerSpeakerOutput output(system);
    // A successful Open must clear this text, not merely leave it alone.
    std::string reason = "stale";
    const bool opened = output.Open(&c.pad, &reason);
    EXPECT_EQ(opened, c.reason.empty()) << c.name << ": " << reason;
    EXPECT_EQ(output.Route(), c.route) << c.name;
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "") << c.name;
      EXPECT_TRUE(output.IsAlive()) << c.name;
    } else {
      // Compares the start alone, so a case may leave out the device list that follows in the
      // message.
      EXPECT_TRUE(reason.starts_with(c.reason)) << c.name << ": " << reason;
      EXPECT_FALSE(output.IsAlive()) << c.name;
    }
    output.Close();
    // Holds for failed opens as well: every start must be matched by an end, whichever step
    // refused.
    EXPECT_EQ(system.hidInits, system.hidExits) << c.name << ": every HID start is ended";
    EXPECT_EQ(system.audioStarts, system.audioStops) << c.name;
  }
}

TEST(ControllerSpeakerOpenTest, NoPadAndTheLogLines) {
  FakeSystem system;
  ControllerSpeakerOutput output(system);
  std::string reason;
  // A null pad is refused with a reason, and the same output can still be opened afterwards.
  EXPECT_FALSE(output.Open(nullptr, &reason));
  EXPECT_EQ(reason, "no gamepad selected");

  system.hidDevices = {test::Ds4Hid("/dev/hidraw3", HidBusType::Bluetooth)};
  system.openable = {"/dev/hidraw3"};
  {
    test::LogCapture log;
    const ControllerPad pad = test::DualShock4("/dev/hidraw3", Connection::kWireless);
    ASSERT_TRUE(output.Open(&pad, &reason)) << reason;
    EXPECT_TRUE(log.Contains("input: DualShock 4 Bluetooth speaker opened for 'Wireless Controller' (SBC 32 kHz, "
                             "report 0x17, target 0x02; speaker volume command sent)"));
    // One control report goes out during Open, before any audio has been written. Byte 2 carries
    // the speaker state: 0xA0 here, 0x00 once closed.
    const auto reports = system.hid.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].size(), 78u);
    EXPECT_EQ(reports[0][0], 0x11);
    EXPECT_EQ(reports[0][2], 0xA0);  // speaker on
    EXPECT_TRUE(output.StillServes(&pad));
    // Same path but another model: the path alone is not enough for the open route to go on
    // serving a pad.
    const ControllerPad other = test::DualSense("/dev/hidraw3", Connection::kWireless);
    EXPECT_FALSE(output.StillServes(&other));
    output.Close();
    EXPECT_TRUE(log.Contains("input: DualShock 4 speaker closed; mute command sent"));
  }
  const auto reports = system.hid.Reports();
  // Closing adds exactly one report, the one that mutes the speaker.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1][0], 0x11);
  EXPECT_EQ(reports[1][2], 0x00);  // speaker off
  EXPECT_EQ(output.Route(), ControllerRouteKind::None);
}

// Starts each test with a wired DualSense already opened on its four channel endpoint. The HID
// path is made openable too, because the audio path is switched by HID reports while the sound
// goes through the audio stream.
class DualSensePcmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.devices = {{3, "DualSense Wireless Controller", 4}};
    system_.openable = {"/dev/hidraw7"};
    Open();
  }
  // Also called by a test while the output is open, in which case it closes the old route first. A
  // failed assertion here ends this function but not the test that called it.
  void Open() {
    std::string reason;
    ASSERT_TRUE(output_.Open(&pad_, &reason)) << reason;
  }
  // Picks the reports whose first byte is 0x02 and skips empty ones before looking at that byte.
  // The result is a copy, so each check has to call it again to see later reports.
  std::vector<std::vector<std::uint8_t>> AudioPathReports() {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& r : system_.hid.Reports())
      if (!r.empty() && r[0] == 0x02) out.push_back(r);
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the system is there before the
  // output that refers to it and goes after it.
  FakeSystem system_;
  ControllerPad pad_ = test::DualSense("/dev/hidraw7", Connection::kWired);
  ControllerSpeakerOutput output_{system_};
};

TEST_F(DualSensePcmTest, AudioPathReportsOncePerWishAndBackToTheJackAtClose) {
  test::LogCapture log;
  output_.SetDualSenseAudioPath(true, "Speakers");
  // The same wish again sends nothing, so one report is expected after both calls.
  output_.SetDualSenseAudioPath(true, "Speakers");
  ASSERT_EQ(AudioPathReports().size(), 1u);
  EXPECT_EQ(AudioPathReports()[0].size(), 48u);
  // Byte 1 tells the two paths apart in these checks: 0xA0 for the speaker and 0x80 for the jack.
  EXPECT_EQ(AudioPathReports()[0][1], 0xA0);
  EXPECT_TRUE(output_.SpeakerPathActive());
  EXPECT_TRUE(log.Contains("input: DualSense audio path set to the built-in speaker for the controller speaker sounds "
                           "(the game's main output is 'Speakers')"));
  Open();  // closes (jack report) and opens again: the wish is unknown again
  ASSERT_EQ(AudioPathReports().size(), 2u);
  EXPECT_EQ(AudioPathReports()[1][1], 0x80);
  EXPECT_TRUE(log.Contains("input: DualSense audio path set back to its headphone jack as the controller route closes"));
  // The speaker was already wished for before the reopening, but closing forgot that, so the
  // report is sent anew and makes the third.
  output_.SetDualSenseAudioPath(true, "");
  EXPECT_EQ(AudioPathReports().size(), 3u);
  // The fourth report puts the path back on the jack. As it is there already, the Close below has
  // nothing to undo and the count stays at 4.
  output_.SetDualSenseAudioPath(false, "DualSense Wireless Controller");
  EXPECT_FALSE(output_.SpeakerPathActive());
  EXPECT_TRUE(log.Contains("input: DualSense audio path on its headphone jack, the controller's own default (the "
                           "game's main output is 'DualSense Wireless Controller', this controller, where the speaker "
                           "would play the whole game)"));
  output_.Close();
  EXPECT_EQ(AudioPathReports().size(), 4u) << "the path was on the jack: nothing more at close";
  // Counts the reports of every kind, so a second Close may not send anything at all.
  const std::size_t before = system_.hid.Reports().size();
  output_.Close();  // nothing open
  EXPECT_EQ(system_.hid.Reports().size(), before);
}

TEST_F(DualSensePcmTest, AFailedPathReportLeavesTheSpeakerInactive) {
  // Cleared after the fixture's Open, so the PCM route stays open and just the path report fails.
  // The speaker must then count as inactive, or sound would be sent to a path that was not set.
  system_.openable.clear();
  test::LogCapture log;
  output_.SetDualSenseAudioPath(true, "Speakers");
  EXPECT_FALSE(output_.SpeakerPathActive());
  EXPECT_TRUE(log.Contains("input: DualSense audio path not set to the built-in speaker: fake error"));
}

// Fills both channels with the speaker value. The haptics value changes sign with every frame:
// floats 0 and 1 are positive, 2 and 3 negative.
audio::ControllerPcmBlock Block(std::uint32_t frames, float speaker, float haptics) {
  audio::ControllerPcmBlock block;
  block.frames = frames;  // may claim more than the block holds
  // The fill stops at 256 frames, or 512 floats, so a block claiming 257 can be made without
  // writing past its arrays.
  for (std::uint32_t i = 0; i < 2 * std::min(frames, 256u); ++i) {
    block.speaker[i] = speaker;
    block.haptics[i] = haptics * ((i / 2) % 2 == 0 ? 1.0f : -1.0f);
  }
  return block;
}

TEST_F(DualSensePcmTest, BlocksReachTheFourChannels) {
  // The two frame counts just outside the accepted range of 1 to 256. Both must be refused before
  // anything reaches the stream.
  for (const std::uint32_t frames : {0u, 257u}) {
    EXPECT_FALSE(output_.WriteCapturedBlock(Block(frames, 0.5f, 0.5f), true, true, 1.0f, 1.0f)) << frames;
  }
  EXPECT_TRUE(system_.stream.samples.empty());

  // On the jack: silence on 1 and 2, haptics on 3 and 4.
  ASSERT_TRUE(output_.WriteCapturedBlock(Block(64, 1.0f, 0.8f), true, true, 1.0f, 1.0f));
  ASSERT_EQ(system_.stream.samples.size(), 64u * 4);
  // Adds absolute values, as the alternating signs could otherwise cancel out. The exact haptics
  // samples are left open; they must merely not all be zero.
  float hapticsEnergy = 0.0f;
  for (std::size_t f = 0; f < 64; ++f) {
    EXPECT_EQ(system_.stream.samples[4 * f], 0.0f);
    EXPECT_EQ(system_.stream.samples[4 * f + 1], 0.0f);
    hapticsEnergy += std::fabs(system_.stream.samples[4 * f + 2]) + std::fabs(system_.stream.samples[4 * f + 3]);
  }
  EXPECT_GT(hapticsEnergy, 0.0f);

  // On the speaker: a full-scale signal stays within 0.9, equal on both.
  output_.SetDualSenseAudioPath(true, "Speakers");
  // Drops the samples of the earlier block so that index 0 is the first frame of the next one.
  system_.stream.samples.clear();
  // A value of 1.0 with a gain of 2.0 would give 2.0 without a limit. Every frame, the first one
  // included, must come out above 0.85 and at most at 0.9.
  ASSERT_TRUE(output_.WriteCapturedBlock(Block(32, 1.0f, 0.0f), true, false, 2.0f, 1.0f));
  ASSERT_EQ(system_.stream.samples.size(), 32u * 4);
  for (std::size_t f = 0; f < 32; ++f) {
    const float l = system_.stream.samples[4 * f];
    EXPECT_EQ(l, system_.stream.samples[4 * f + 1]);
    EXPECT_LE(std::fabs(l), 0.9f);
    EXPECT_GT(std::fabs(l), 0.85f);
    EXPECT_EQ(system_.stream.samples[4 * f + 2], 0.0f);  // no haptics asked for
  }

  // A backlog above 0.1 s of four channels is dropped before the put.
  system_.stream.queued = 76801;
  // The limit is counted in bytes: 4 channels of 4 byte floats make 16 bytes a frame, and 76800 /
  // 16 = 4800 frames, which is 0.1 s at 48 kHz. One byte more clears the stream, but the new block
  // is still written.
  ASSERT_TRUE(output_.WriteCapturedBlock(Block(16, 0.1f, 0.0f), true, false, 1.0f, 1.0f));
  EXPECT_EQ(system_.stream.clears, 1);
  // Exactly at the limit nothing is dropped, so the number of clears stays at 1.
  system_.stream.queued = 76800;
  ASSERT_TRUE(output_.WriteCapturedBlock(Block(16, 0.1f, 0.0f), true, false, 1.0f, 1.0f));
  EXPECT_EQ(system_.stream.clears, 1);
}

// The speaker path has to be set first, since on the jack the speaker channels are silent whatever
// the gain.
TEST_F(DualSensePcmTest, GainsAreClampedAndBadGainsSilence) {
  output_.SetDualSenseAudioPath(true, "Speakers");
  // Writes one block with the given gain and returns a copy of the samples, so results of separate
  // calls can be compared.
  const auto written = [&](float gain) {
    system_.stream.samples.clear();
    // A quiet signal keeps the output limit out of play. With 0.01, gains of 2 and 3 would give
    // 0.02 and 0.03 if the gain were not clamped, and the comparison below would fail.
    EXPECT_TRUE(output_.WriteCapturedBlock(Block(8, 0.01f, 0.0f), true, false, gain, 1.0f));
    return system_.stream.samples;
  };
  EXPECT_EQ(written(3.0f), written(2.0f));
  const std::vector<float> silence(8 * 4, 0.0f);
  // A bad gain is not an error: the write succeeds and delivers 32 zeros. Infinity is silenced as
  // well and not clamped to 2.
  EXPECT_EQ(written(-1.0f), silence);
  EXPECT_EQ(written(std::numeric_limits<float>::quiet_NaN()), silence);
  EXPECT_EQ(written(std::numeric_limits<float>::infinity()), silence);
  // Shows that a normal gain is audible, without which the silent results above would prove
  // nothing.
  EXPECT_NE(written(1.0f), silence);
}

TEST_F(DualSensePcmTest, AGoneDeviceIsNotAlive) {
  EXPECT_TRUE(output_.IsAlive());
  // The device disappears while the route is open. IsAlive has to notice this by itself, and Close
  // must still work afterwards.
  system_.stream.present = false;
  EXPECT_FALSE(output_.IsAlive());
  output_.Close();
  EXPECT_FALSE(output_.IsAlive());
}

TEST(ControllerSpeakerPcmTest, DualShockEndpointGetsMonoOnEachChannelWithItsBacklogLimit) {
  FakeSystem system;
  system.env["HV_CONTROLLER_SPEAKER_DEVICE"] = "wireless";
  system.devices = {{5, "Wireless Controller", 2}};
  ControllerSpeakerOutput output(system);
  // Neither a path nor a known connection is given, so the variable alone leads to the endpoint.
  const ControllerPad pad = test::DualShock4("", Connection::kUnknown);
  std::string reason;
  ASSERT_TRUE(output.Open(&pad, &reason)) << reason;
  EXPECT_EQ(output.Channels(), 2);
  audio::ControllerPcmBlock block = Block(4, 0.0f, 0.0f);
  for (std::uint32_t f = 0; f < 4; ++f) {
    // Left and right differ on purpose, in frame 1 for example 0.02 and -0.01. Equal output
    // channels therefore show that the two were mixed and not copied through.
    block.speaker[2 * f] = 0.02f * static_cast<float>(f);
    block.speaker[2 * f + 1] = -0.01f;
  }
  ASSERT_TRUE(output.WriteCapturedBlock(block, true, false, 1.0f, 0.0f));
  ASSERT_EQ(system.stream.samples.size(), 8u);
  for (std::size_t f = 0; f < 4; ++f) EXPECT_EQ(system.stream.samples[2 * f], system.stream.samples[2 * f + 1]);
  // With two channels a frame is 8 bytes, so 38400 bytes are 4800 frames, the same 0.1 s as for
  // the DualSense. One byte more triggers the clear.
  system.stream.queued = 2 * 19200 + 1;
  ASSERT_TRUE(output.WriteCapturedBlock(block, true, false, 1.0f, 0.0f));
  EXPECT_EQ(system.stream.clears, 1);
  EXPECT_FALSE(output.WriteDualSensePcm(block.speaker.data(), nullptr, 4)) << "not this route's writer";
}

TEST(ControllerSpeakerBluetoothTest, SpeakerOffFlushesAndNoRouteRefuses) {
  FakeSystem system;
  system.hidDevices = {test::Ds4Hid("/dev/hidraw3", HidBusType::Bluetooth)};
  system.openable = {"/dev/hidraw3"};
  ControllerSpeakerOutput output(system);
  // With no route open the write must be refused and not silently accepted.
  EXPECT_FALSE(output.WriteCapturedBlock(Block(16, 0.5f, 0.0f), true, false, 1.0f, 0.0f)) << "nothing open";
  const ControllerPad pad = test::DualShock4("/dev/hidraw3", Connection::kWireless);
  std::string reason;
  ASSERT_TRUE(output.Open(&pad, &reason)) << reason;
  EXPECT_TRUE(output.WriteCapturedBlock(Block(256, 0.5f, 0.0f), true, false, 1.0f, 0.0f));
  // Turning the speaker off is a valid request, so the write returns true and the route stays
  // alive.
  EXPECT_TRUE(output.WriteCapturedBlock(Block(256, 0.5f, 0.0f), false, false, 1.0f, 0.0f));
  EXPECT_TRUE(output.IsAlive());
}

TEST(ControllerSpeakerBluetoothTest, AHapticsThreadThatCannotStartFailsTheWriteOnly) {
  FakeSystem system;
  system.openable = {"/dev/hidraw7"};
  // Open still succeeds, because on this route the report thread is started by the first haptics
  // write. The DualShock 4 speaker starts its thread in Open, where the same failure refuses the
  // route.
  system.threadStarts = false;
  ControllerSpeakerOutput output(system);
  const ControllerPad pad = test::DualSense("/dev/hidraw7", Connection::kWireless);
  std::string reason;
  ASSERT_TRUE(output.Open(&pad, &reason)) << reason;
  test::LogCapture log;
  // Starts as true, so the false checked below must come from the call.
  bool written = true;
  // The failed thread start must not leave WriteCapturedBlock as an exception. It becomes a false
  // result and one warning.
  ASSERT_NO_THROW(written = output.WriteCapturedBlock(Block(256, 0.0f, 0.5f), false, true, 1.0f, 1.0f));
  EXPECT_FALSE(written);
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"input: DualSense haptics report thread cannot start "
                                                         "(thread start: Resource temporarily unavailable)"}));
  // Once a thread can start, the next block makes the sender.
  system.threadStarts = true;
  EXPECT_TRUE(output.WriteCapturedBlock(Block(256, 0.0f, 0.5f), false, true, 1.0f, 1.0f));
}

TEST(ControllerSpeakerDescribeTest, SortedAndNone) {
  EXPECT_EQ(DescribeControllerDevices({}), "none");
  // Given in the order b, a, so the expected text shows sorting by name and not by id.
  const std::vector<audio::SdlPlaybackDevice> devices = {{1, "b", 2}, {2, "a", 4}};
  EXPECT_EQ(DescribeControllerDevices(devices), "a (4 ch); b (2 ch)");
}

}  // namespace
}  // namespace hv
