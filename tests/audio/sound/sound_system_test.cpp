// The sound system started from sound data in an in-memory file system: its
// start-up, offline rendering, freezing, and the output device (a fake
// device layer for device changes, SDL's disk driver for a real device).
#include "audio/sound/sound_system.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/scoped_env.h"
#include "audio/banks/sound_package.h"
#include "audio/banks/structure_objects.h"
#include "audio/media/audio_names.h"
#include "audio/output/device_layer.h"
#include "audio/output/main_output.h"
#include "platform/sdl.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_writer.h"
#include "support/audio/motion_block.h"
#include "support/audio/package_writer.h"
#include "support/audio/sox_stat.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_subtitles.h"
#include "vfs/vfs.h"

namespace hv::audio {
namespace {

using test::audio::kSineEventName;

// Devices by id; a device opens with the channels asked for unless `refuse`.
class FakeLayer : public DeviceLayer {
 public:
  std::map<std::uint32_t, std::string> devices;
  std::string defaultName = "Speakers";
  bool refuse = false;
  std::vector<std::string> calls;

  bool IsAudioStartRunning() override { return false; }
  bool EnsureAudioStarted() override { return true; }
  std::string AudioDriverList() override { return "fake"; }
  std::string GetError() override { return "refused"; }
  void LogAudioReport() override {}
  std::vector<PlaybackDeviceInfo> ListPlaybackDevices(std::vector<std::uint32_t>* ids) override {
    std::vector<PlaybackDeviceInfo> out;
    if (ids) ids->clear();
    for (const auto& [id, name] : devices) {
      out.push_back({name, "", 2, name == defaultName});
      if (ids) ids->push_back(id);
    }
    return out;
  }
  std::vector<std::uint32_t> PlaybackDeviceIds() override {
    std::vector<std::uint32_t> ids;
    for (const auto& entry : devices) ids.push_back(entry.first);
    return ids;
  }
  std::optional<std::string> DeviceName(std::uint32_t id) override {
    if (const auto o = opened_.find(id); o != opened_.end()) id = o->second;
    if (id == sdl::kDefaultPlaybackDevice) return defaultName;
    if (const auto d = devices.find(id); d != devices.end()) return d->second;
    return std::nullopt;
  }
  std::string DefaultPlaybackDeviceName() override { return defaultName; }
  std::vector<PlaybackDeviceInfo> ListRenderEndpoints() override { return {}; }
  std::optional<sdl::AudioSpec> DeviceFormat(std::uint32_t) override { return sdl::AudioSpec{sdl::kAudioF32, 2, 48000}; }
  std::uint32_t OpenDevice(std::uint32_t id, const sdl::AudioSpec&) override {
    calls.push_back("open");
    if (refuse) return 0;
    opened_[next_] = id;
    return next_++;
  }
  void CloseDevice(std::uint32_t id) override {
    calls.push_back("close");
    opened_.erase(id);
  }
  bool ResumeDevice(std::uint32_t) override { return true; }
  bool DevicePresent(std::uint32_t id) override { return opened_.count(id) != 0; }
  StreamHandle CreateStream(const sdl::AudioSpec&) override { return reinterpret_cast<StreamHandle>(&stream_); }
  void DestroyStream(StreamHandle) override {}
  bool BindStream(std::uint32_t, StreamHandle) override { return true; }
  void UnbindStream(StreamHandle) override {}
  bool StreamFormat(StreamHandle, sdl::AudioSpec* input, sdl::AudioSpec* output) override {
    *input = *output = {sdl::kAudioF32, 2, 48000};
    return true;
  }
  bool SetStreamFormat(StreamHandle, const sdl::AudioSpec&) override { return true; }
  bool SetStreamGetCallback(StreamHandle, sdl::AudioStreamCallback, void*) override { return true; }
  bool PutStreamData(StreamHandle, const void*, int) override { return true; }

 private:
  std::map<std::uint32_t, std::uint32_t> opened_;  // opened id -> device id
  std::uint32_t next_ = 100;
  int stream_ = 0;
};

// Counts the upward zero crossings of the first channel per second.
double Frequency(const std::vector<float>& interleaved, std::uint32_t channels) {
  int crossings = 0;
  for (std::size_t i = channels; i < interleaved.size(); i += channels)
    if (interleaved[i - channels] < 0.0f && interleaved[i] >= 0.0f) ++crossings;
  return crossings * 48000.0 / static_cast<double>(interleaved.size() / channels);
}

bool AllZero(const float* p, std::size_t n) {
  return std::all_of(p, p + n, [](float v) { return v == 0.0f; });
}

struct SoundSystemTest : ::testing::Test {
  SoundSystemTest() {
    vfs.SetOverrides(files);
    for (auto& [path, bytes] : test::audio::SyntheticSoundFiles()) files->Set(path, bytes);
    // No test here may reach a real device by accident.
    env.Set("SDL_AUDIODRIVER", "dummy");
    env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC");
  }
  ~SoundSystemTest() override { ChosenOutputDeviceName().clear(); }

  test::ScopedEnv env;
  std::shared_ptr<test::FakeOverrides> files = std::make_shared<test::FakeOverrides>();
  Vfs vfs;
  FakeLayer layer;
};

TEST_F(SoundSystemTest, WithoutSoundDataEverythingIsQuiet) {
  files = std::make_shared<test::FakeOverrides>();
  vfs.SetOverrides(files);
  test::LogCapture log;
  SoundSystem sound(layer);
  EXPECT_FALSE(sound.Init(vfs, true, false));
  EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"audio: /Assets/qorv/sound/asset/Init.bnk not found"});
  EXPECT_EQ(sound.PostEvent(kSineEventName, 0), 0u);
  EXPECT_EQ(sound.PostEventId(HashName32(kSineEventName), 0), 0u);
  EXPECT_TRUE(log.Lines("warn").empty());  // nothing is reported missing without an engine
  EXPECT_FALSE(sound.OpenDevice(false));
  EXPECT_FALSE(sound.Reopen(false));
  EXPECT_FALSE(sound.HasOutputDevice());
  EXPECT_EQ(sound.DeviceName(), "");
  EXPECT_TRUE(layer.calls.empty());
  sound.SetFrozen(true);
  sound.SetRtpc("volumeRtpc", 0.5f, 0);
  EXPECT_EQ(sound.FramesPlayed(), 0u);

  // Each form fills exactly its own length with zeros.
  for (const std::uint32_t channels : {2u, 6u, 8u, 3u}) {
    std::vector<float> out(64 * channels + 1, 7.0f);
    sound.RenderOffline(out.data(), 64, channels);
    EXPECT_TRUE(AllZero(out.data(), 64 * channels)) << channels;
    EXPECT_EQ(out.back(), 7.0f) << channels;
  }
  std::vector<float> stereo(64 * 2 + 1, 7.0f);
  sound.RenderOffline(stereo.data(), 64);
  EXPECT_TRUE(AllZero(stereo.data(), 128));
  EXPECT_EQ(stereo.back(), 7.0f);
  std::vector<float> bed(64 * 8 + 1, 7.0f);
  AudioObjectMix mix;
  mix.count = 3;
  sound.RenderObjectsOffline(bed.data(), 64, mix);
  EXPECT_TRUE(AllZero(bed.data(), 64 * 8));
  EXPECT_EQ(bed.back(), 7.0f);
  EXPECT_EQ(mix.count, 0u);
}

TEST_F(SoundSystemTest, StartsAndPlaysThePostedSineOffline) {
  test::LogCapture log;
  SoundSystem sound(layer);
  ASSERT_TRUE(sound.Init(vfs, false, false));
  EXPECT_EQ(log.LinesStartingWith("audio: 17 banks, 68 media").size(), 1u);
  EXPECT_FALSE(sound.HasOutputDevice());
  EXPECT_TRUE(layer.calls.empty());

  EXPECT_NE(sound.PostEvent(kSineEventName, 0), 0u);
  std::vector<float> out(24000 * 2);
  sound.RenderOffline(out.data(), 24000);
  EXPECT_NEAR(Frequency(out, 2), 440.0, 5.0);
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.1f);
  EXPECT_EQ(sound.FramesPlayed(), 24000u);

  // Frozen: silence, and the sound stands still until the flag is cleared.
  sound.SetFrozen(true);
  std::fill(out.begin(), out.end(), 1.0f);
  sound.RenderOffline(out.data(), 24000);
  EXPECT_TRUE(AllZero(out.data(), out.size()));
  EXPECT_EQ(sound.FramesPlayed(), 24000u);
  sound.SetFrozen(false);
  std::vector<float> surround(4800 * 6);
  sound.RenderOffline(surround.data(), 4800, 6);
  EXPECT_FALSE(AllZero(surround.data(), surround.size()));
  EXPECT_EQ(sound.FramesPlayed(), 28800u);

  std::vector<float> bed(4800 * 8);
  AudioObjectMix mix;
  sound.RenderObjectsOffline(bed.data(), 4800, mix);
  EXPECT_FALSE(AllZero(bed.data(), bed.size()));

  // A name that no bank holds: 0, reported once however often it is posted.
  EXPECT_EQ(sound.PostEvent("no_such_event", 0), 0u);
  EXPECT_EQ(sound.PostEvent("no_such_event", 0), 0u);
  EXPECT_EQ(sound.PostEventId(0x1234, 0), 0u);
  EXPECT_EQ(log.Lines("warn"),
            std::vector<std::string>{fmt::format("audio: event no_such_event ({:08X}) not found",
                                                 HashName32("no_such_event"))});
}

// The synthetic game's master bus ends in its limiter: the sine alone keeps
// its level (half scale, at the centre's -3 dB in each channel), four of it
// at once, twice full scale, are held under the ceiling instead of clipping.
TEST_F(SoundSystemTest, TheSyntheticMasterBusHoldsALoudMixUnderItsCeiling) {
  const auto peakOf = [&](int posts) {
    SoundSystem sound(layer);
    EXPECT_TRUE(sound.Init(vfs, false, false));
    for (int i = 0; i < posts; ++i) EXPECT_NE(sound.PostEvent(kSineEventName, 0), 0u);
    std::vector<float> out(24000 * 2);
    sound.RenderOffline(out.data(), 24000);
    float peak = 0.0f;
    for (const float x : out) peak = std::max(peak, std::abs(x));
    return peak;
  };
  const float ceiling = std::pow(10.0f, test::audio::kMasterLimiterThresholdDb / 20.0f);
  EXPECT_NEAR(peakOf(1), 0.5f * 0.70710677f, 0.002f);
  const float loud = peakOf(4);
  EXPECT_LT(loud, 0.99f);
  EXPECT_GT(loud, 0.97f * ceiling);
  EXPECT_LT(loud, 1.03f * ceiling);
}

TEST_F(SoundSystemTest, EnvironmentSettings) {
  struct Case {
    const char* rtpc;  // null: unset
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"1234=0.5", {"audio: game parameter 1234 set to 0.5"}},
      {"abc=1", {"audio: game parameter 0 set to 1"}},
      {" -7=", {fmt::format("audio: game parameter {} set to 0", static_cast<std::uint32_t>(-7))}},
      {"5", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    if (c.rtpc) {
      env.Set("HV_SET_RTPC", c.rtpc);
    } else {
      env.Unset("HV_SET_RTPC");
    }
    test::LogCapture log;
    SoundSystem sound(layer);
    ASSERT_TRUE(sound.Init(vfs, false, false));
    EXPECT_EQ(log.LinesStartingWith("audio: game parameter"), c.lines) << (c.rtpc ? c.rtpc : "unset");
  }

  env.Unset("HV_SET_RTPC").Set("HV_SOLO_EVENT", "other_event");
  test::LogCapture log;
  SoundSystem sound(layer);
  ASSERT_TRUE(sound.Init(vfs, false, false));
  EXPECT_EQ(log.LinesStartingWith("audio: only"),
            std::vector<std::string>{
                fmt::format("audio: only other_event ({:08X}) is posted", HashName32("other_event"))});
  EXPECT_EQ(sound.PostEvent(kSineEventName, 0), 0u);
  EXPECT_EQ(log.LinesStartingWith("audio: event play_sine_440").size(), 1u);

  env.Set("HV_SOLO_EVENT", kSineEventName);
  ASSERT_TRUE(sound.Init(vfs, false, false));
  EXPECT_NE(sound.PostEvent(kSineEventName, 0), 0u);
}

TEST_F(SoundSystemTest, SecondInitClosesTheDeviceFirst) {
  SoundSystem sound(layer);
  ASSERT_TRUE(sound.Init(vfs, true, false));
  ASSERT_TRUE(sound.HasOutputDevice());
  EXPECT_EQ(sound.DeviceName(), "Speakers");
  EXPECT_EQ(layer.calls, std::vector<std::string>{"open"});
  // While the device plays, offline forms give silence.
  EXPECT_NE(sound.PostEvent(kSineEventName, 0), 0u);
  std::vector<float> out(480 * 2, 1.0f);
  sound.RenderOffline(out.data(), 480);
  EXPECT_TRUE(AllZero(out.data(), out.size()));

  // The second load fails: the first device is closed all the same.
  files->Set("/Assets/qorv/sound/asset/bg_common.sbp", {1, 2, 3});
  EXPECT_FALSE(sound.Init(vfs, true, false));
  EXPECT_EQ(layer.calls, (std::vector<std::string>{"open", "close"}));
  EXPECT_FALSE(sound.HasOutputDevice());
  EXPECT_EQ(sound.PostEvent(kSineEventName, 0), 0u);
}

TEST_F(SoundSystemTest, NoPlaybackDeviceLeavesOfflineRendering) {
  layer.refuse = true;
  test::LogCapture log;
  SoundSystem sound(layer);
  ASSERT_TRUE(sound.Init(vfs, true, false));  // the device's outcome does not change the result
  EXPECT_FALSE(sound.HasOutputDevice());
  EXPECT_EQ(log.Lines("warn").size(), 2u);  // the output's own line and ours
  EXPECT_EQ(log.LinesStartingWith("audio: no playback device, offline rendering only").size(), 1u);
  EXPECT_NE(sound.PostEvent(kSineEventName, 0), 0u);
  std::vector<float> out(4800 * 2);
  sound.RenderOffline(out.data(), 4800);
  EXPECT_FALSE(AllZero(out.data(), out.size()));
}

TEST_F(SoundSystemTest, DeviceChangesReopen) {
  SoundSystem sound(layer);
  test::LogCapture log;
  sound.ReopenIfDeviceChanged(false, 0);  // no engine, no output: nothing
  ASSERT_TRUE(sound.Init(vfs, false, false));
  layer.devices[7] = "Pad";
  ChosenOutputDeviceName() = "Pad";
  sound.ReopenIfDeviceChanged(false, 0);  // no output: nothing, even though devices changed
  EXPECT_TRUE(layer.calls.empty());

  layer.devices.clear();
  ASSERT_TRUE(sound.OpenDevice(false));  // the chosen device is missing: the default plays
  EXPECT_EQ(sound.DeviceName(), "Speakers");
  layer.devices[7] = "Pad";
  sound.ReopenIfDeviceChanged(false, 1'000'000'000);
  EXPECT_EQ(sound.DeviceName(), "Pad");
  EXPECT_EQ(log.LinesStartingWith("audio: playback device opened again"),
            std::vector<std::string>{"audio: playback device opened again: Pad"});

  // The chosen device goes away and nothing opens any more.
  layer.devices.clear();
  layer.refuse = true;
  sound.ReopenIfDeviceChanged(false, 3'000'000'000);
  EXPECT_FALSE(sound.HasOutputDevice());
  EXPECT_EQ(log.LinesStartingWith("audio: playback device opened again: none").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("audio: playback device opened again: none, offline rendering only").size(), 1u);
  const std::size_t calls = layer.calls.size();
  sound.ReopenIfDeviceChanged(false, 5'000'000'000);  // no output now: nothing
  EXPECT_EQ(layer.calls.size(), calls);
}

// A bank whose event 0x200 plays a motion node: a generator of one second
// holding both motors on (levels 0.8 and 1.6 of its two curves).
std::vector<std::uint8_t> MotionBank() {
  EventObject event;
  event.type = 4;
  event.id = 0x200;
  event.actions = {0x201};
  ActionObject play;
  play.type = 3;
  play.id = 0x201;
  play.actionType = 0x0403;
  play.targetId = 0x202;
  FeedbackNodeObject motion;
  motion.type = 17;
  motion.id = 0x202;
  FeedbackSource source;
  source.deviceId = 406;
  source.source.pluginId = 0x01950005;
  source.source.sourceId = 0x203;
  motion.sources = {source};
  FxObject generator;
  generator.type = 18;
  generator.id = 0x203;
  generator.pluginId = 0x01950005;
  generator.params = test::audio::MotionBlock(1.0f, {0.8f, 1.6f});
  test::audio::BankWriter bank;
  test::audio::BankHeader header;
  header.bankId = HashName32("syn_motion");
  header.flags = 1;
  bank.Header(header).Hirc({test::audio::ObjectEntry(event, true), test::audio::ObjectEntry(play, true),
                            test::audio::ObjectEntry(motion, true), test::audio::ObjectEntry(generator, true)});
  return bank.Bytes();
}

TEST_F(SoundSystemTest, LosingTheOutputStopsTheMotors) {
  files->Set(ResidentPackages()[0], test::audio::WritePackage({{"bnk", MotionBank()}}));
  SoundSystem sound(layer);
  ASSERT_TRUE(sound.Init(vfs, false, false));
  ASSERT_NE(sound.PostEventId(0x200, 0), 0u);
  std::vector<float> out(256 * 2);
  sound.RenderOffline(out.data(), 256);
  ASSERT_NE(sound.GetRumble(), (std::array<std::uint8_t, 2>{0, 0}));

  // The only device goes away and none opens again: nothing renders any
  // more, and the last block's levels must not keep the motors running.
  ASSERT_TRUE(sound.OpenDevice(false));
  layer.refuse = true;
  EXPECT_FALSE(sound.Reopen(false));
  ASSERT_FALSE(sound.HasOutputDevice());
  EXPECT_EQ(sound.GetRumble(), (std::array<std::uint8_t, 2>{0, 0}));
}

struct SoundSystemSyntheticGame : ::testing::Test {
  void SetUp() override {
    env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC").Unset("HV_SUBTITLE_DUMP");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    ASSERT_TRUE(sound.Init(vfs, false, false));
  }

  test::ScopedEnv env;
  test::ScratchDir dir;
  Vfs vfs;
  SoundSystem sound;
};

TEST_F(SoundSystemSyntheticGame, StartsFromTheGameFolder) {
  EXPECT_NE(sound.PostEvent(kSineEventName, 0), 0u);
  std::vector<float> out(48000 * 2);
  sound.RenderOffline(out.data(), 48000);
  EXPECT_NEAR(Frequency(out, 2), 440.0, 2.0);
  EXPECT_EQ(sound.CaptionTables().size(), 1u);  // sfx_common's
}

// The English subtitle package of the game, its entries named by the caption
// table of the sound packages.
TEST_F(SoundSystemSyntheticGame, LoadsTheEnglishCaptions) {
  test::LogCapture log;
  ASSERT_TRUE(sound.LoadSubtitles("Eng"));
  EXPECT_TRUE(log.Lines("error").empty());
  const SubtitleTable& table = sound.Subtitles();
  EXPECT_EQ(table.name, "Eng");
  const SubtitleTable::Entry* radio = table.FindByName(test::kSyntheticRadioSubtitle);
  ASSERT_NE(radio, nullptr);
  ASSERT_EQ(radio->lines.size(), 2u);
  EXPECT_EQ(radio->lines[0].text, "Radio line one");
  EXPECT_EQ(radio->lines[1].text, "Radio line two");
  const auto caption = table.soundNames.find(HashName32(kSineEventName));
  ASSERT_NE(caption, table.soundNames.end());
  EXPECT_EQ(caption->second, "A steady tone.");
}

// A real device: SDL's disk driver writes what plays to a file, in which sox
// hears the posted 440 Hz sine.
TEST(SoundSystemDisk, ThePostedSineIsHeardOnARealDevice) {
  ASSERT_TRUE(std::filesystem::exists(test::audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  test::ScratchDir dir;
  test::ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "disk").Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC");
  env.Set("SDL_DISKAUDIOFILE", (dir / "played.raw").string());
  env.Set("SDL_DISKAUDIODELAY", "0");
  auto files = std::make_shared<test::FakeOverrides>();
  for (auto& [path, bytes] : test::audio::SyntheticSoundFiles()) files->Set(path, bytes);
  Vfs vfs;
  vfs.SetOverrides(files);
  {
    SoundSystem sound;
    ASSERT_TRUE(sound.Init(vfs, false, false));
    ASSERT_NE(sound.PostEvent(kSineEventName, 0), 0u);  // heard from the first block
    ASSERT_TRUE(sound.OpenDevice(false));
    EXPECT_TRUE(sound.HasOutputDevice());
    // Posts and controls from this thread while SDL's device thread mixes.
    sound.SetPostObserver([](std::uint32_t, std::optional<Vec3>) {});
    // One round of calls each time the device has taken more frames: a
    // flood of posts would only queue commands faster than a block runs them.
    std::uint32_t round = 0;
    std::uint64_t seen = 0;
    while (sound.FramesPlayed() < 48000) {
      const std::uint64_t played = sound.FramesPlayed();
      if (round > 0 && played == seen) {
        std::this_thread::yield();
        continue;
      }
      seen = played;
      sound.PostEvent("no_such_event", 0);
      const std::uint64_t object = 10 + round % 4;
      sound.SetPosition(object, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
      const std::uint32_t quiet = sound.PostEvent(kSineEventName, object);
      sound.SetRtpc("volumeRtpc", 1.0f, object);
      sound.SetState("group", round % 2 ? "none" : "state");
      sound.StopPlayingId(quiet, 0.0f, 4);
      sound.IsPlaying(quiet);
      sound.Statistics();
      sound.GetRumble();
      sound.DispatchCallbacks();
      if (round % 8 == 7) sound.UnregisterGameObject(object);
      ++round;
      std::this_thread::yield();
    }
    sound.Shutdown();
  }
  sdl::QuitSubSystem(sdl::kInitAudio);
  // The driver writes silence before the resume and after the close: sox
  // trims it from both ends.
  const test::audio::SoxStats heard =
      test::audio::SoxStat(dir / "played.raw", {"-t", "f32", "-r", "48000", "-c", "2"},
                           {"silence", "1", "1", "0", "reverse", "silence", "1", "1", "0", "reverse"});
  ASSERT_TRUE(heard.ok) << heard.error;
  EXPECT_NEAR(heard.roughFrequency, 440.0, 20.0);
}

}  // namespace
}  // namespace hv::audio
