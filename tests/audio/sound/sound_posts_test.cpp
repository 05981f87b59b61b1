// The sound system's posts, game objects, notifications and controls, run
// offline on writer-made banks and observed through playing ids, callbacks
// and rendered samples.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/scoped_env.h"
#include "audio/banks/sound_package.h"
#include "audio/media/audio_names.h"
#include "audio/media/media.h"
#include "audio/sound/sound_system.h"
#include "audio/banks/action_objects.h"
#include "audio/banks/structure_objects.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_writer.h"
#include "support/audio/package_writer.h"
#include "support/audio/riff_writer.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::audio::EventBankSpec;

const std::uint32_t kMaster = HashName32("Master Audio Bus");
constexpr std::uint32_t kToneFrames = 9600;  // 0.2 s

// A 16-bit 1 kHz sine of kToneFrames at half scale with a labelled cue at
// frame 2400 and an unlabelled one at 4800.
Bytes ToneWave() {
  std::vector<std::int16_t> samples(kToneFrames);
  for (std::uint32_t i = 0; i < kToneFrames; ++i)
    samples[i] = static_cast<std::int16_t>(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)));
  return test::WriteRiffWave({test::FmtChunk({}), test::DataChunk(test::Pcm16Bytes(samples)),
                              test::CueChunk({{1, 2400}, {2, 4800}}),
                              test::AdtlList({test::LablChunk(1, "line_01"), test::LablChunk(2, "")})});
}

// Event "tone" plays ToneWave; "donor" plays a short silence at -6 dB; the
// external-source event's sound takes its media from the post.
std::vector<Bytes> EventBanks(bool externalSource) {
  std::vector<Bytes> banks;
  EventBankSpec tone{.bankId = 2, .eventId = HashName32("tone"), .actionId = 0x101, .soundId = 0x201,
                     .busId = kMaster, .mediaId = 0x301, .media = {{0x301, ToneWave()}}, .withMasterBus = false};
  banks.push_back(test::audio::WriteEventBank(tone));
  EventBankSpec donor{.bankId = 3, .eventId = HashName32("donor"), .actionId = 0x102, .soundId = 0x202,
                      .busId = kMaster, .volumeDb = -6.0f, .mediaId = 0x302,
                      .media = {{0x302, test::audio::SineWave({.amplitude = 0.0, .frames = 480})}},
                      .withMasterBus = false};
  banks.push_back(test::audio::WriteEventBank(donor));
  // Event "swell" plays the tone at a volume that game parameter "loudness"
  // drives from -12 dB at 0 to 0 dB at 1.
  EventBankSpec swell{.bankId = 6, .eventId = HashName32("swell"), .actionId = 0x104, .soundId = 0x204,
                      .busId = kMaster, .mediaId = 0x301, .withMasterBus = false};
  swell.rtpcs = {{.gameParameterId = HashName32("loudness"), .parameterId = 0, .points = {{0, -12, 4}, {1, 0, 4}}}};
  banks.push_back(test::audio::WriteEventBank(swell));
  // Event "moody" plays a two-second sine whose volume state group "mood"
  // drives: state "quiet" -12 dB, the state named "none" -6 dB.
  const Bytes sine = test::audio::SineWave({.frequency = 440.0, .amplitude = 0.5, .frames = 96000});
  EventBankSpec moody{.bankId = 7, .eventId = HashName32("moody"), .actionId = 0x105, .soundId = 0x205,
                      .busId = kMaster, .mediaId = 0x305, .media = {{0x305, sine}}, .withMasterBus = false};
  moody.stateGroups = {{.groupId = HashName32("mood"),
                        .states = {{HashName32("quiet"), 0x401}, {HashName32("none"), 0x402}}}};
  banks.push_back(test::audio::WriteEventBank(moody));
  hv::audio::StateObject quiet;
  quiet.type = 1;
  quiet.id = 0x401;
  quiet.props = {{0, -12.0f}};
  hv::audio::StateObject named;
  named.type = 1;
  named.id = 0x402;
  named.props = {{0, -6.0f}};
  test::audio::BankWriter states;
  states.Header({.bankId = 8}).Hirc({test::audio::ObjectEntry(quiet, false), test::audio::ObjectEntry(named, false)});
  banks.push_back(states.Bytes());
  // Dialogue event "talk": the empty argument value (0) picks the tone's
  // sound, "calm" the donor's silent one.
  hv::audio::DialogueEventObject talk;
  talk.type = 15;
  talk.id = HashName32("talk");
  talk.probability = 100;
  talk.arguments.resize(1);
  DecisionNode root;
  root.children.push_back({.key = 0, .audioNodeId = 0x201});
  root.children.push_back({.key = HashName32("calm"), .audioNodeId = 0x202});
  talk.tree = root;
  test::audio::BankWriter dialogue;
  dialogue.Header({.bankId = 5}).Hirc({test::audio::ObjectEntry(talk, false)});
  banks.push_back(dialogue.Bytes());
  if (externalSource) {
    EventBankSpec external{.bankId = 4, .eventId = kExternalSourceEventId, .actionId = 0x103, .soundId = 0x203,
                           .busId = kMaster, .mediaId = 0x999, .pluginId = 0x00080001,
                           .withMasterBus = false};
    banks.push_back(test::audio::WriteEventBank(external));
  }
  return banks;
}

struct PostsTest : ::testing::Test {
  explicit PostsTest(bool externalSource = true) {
    env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC");
    for (auto& [path, bytes] : test::audio::SyntheticSoundFiles()) files->Set(path, bytes);
    // The posts are heard sample by sample: the master bus without the
    // synthetic game's limiter, whose frame of look-ahead would put every
    // sample one frame late.
    files->Set(test::audio::kInitBankPath, test::audio::SyntheticInitBank(false));
    std::vector<test::audio::PackageFileEntry> entries;
    for (Bytes& bank : EventBanks(externalSource)) entries.push_back({"bnk", std::move(bank)});
    files->Set(ResidentPackages()[1], test::audio::WritePackage(entries));
    vfs.SetOverrides(files);
    EXPECT_TRUE(sound.Init(vfs, false, false));
  }

  std::vector<float> Render(std::uint32_t frames) {
    std::vector<float> out(std::size_t{frames} * 2);
    sound.RenderOffline(out.data(), frames);
    return out;
  }
  static float Peak(const std::vector<float>& v) {
    float peak = 0.0f;
    for (const float x : v) peak = std::max(peak, std::fabs(x));
    return peak;
  }

  test::ScopedEnv env;
  std::shared_ptr<test::FakeOverrides> files = std::make_shared<test::FakeOverrides>();
  Vfs vfs;
  SoundSystem sound;
};

struct NoExternalSourceTest : PostsTest {
  NoExternalSourceTest() : PostsTest(false) {}
};

TEST_F(PostsTest, PostingByNameAndId) {
  test::LogCapture log;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sound.PostEvent("missing_event", 0), 0u);
  EXPECT_EQ(sound.PostEventId(HashName32("other_missing"), 0), 0u);
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{fmt::format("audio: event missing_event ({:08X}) not found",
                                                                    HashName32("missing_event"))});
  const std::uint32_t playing = sound.PostEvent("tone", 0);
  ASSERT_NE(playing, 0u);
  EXPECT_TRUE(sound.IsPlaying(playing));  // before any block is mixed
  EXPECT_TRUE(sound.IsEventPlaying("tone"));
  EXPECT_TRUE(sound.IsEventPlaying(HashName32("tone")));
  EXPECT_FALSE(sound.IsEventPlaying("donor"));
  EXPECT_TRUE(sound.HasEvent(HashName32("donor")));
  EXPECT_FALSE(sound.HasEvent(HashName32("missing_event")));
  EXPECT_NE(sound.FindMedia(0x301), nullptr);
  EXPECT_EQ(sound.FindMedia(0x999), nullptr);
  Render(kToneFrames + 512);
  EXPECT_FALSE(sound.IsPlaying(playing));
  EXPECT_FALSE(sound.IsEventPlaying("tone"));
}

TEST_F(PostsTest, PostObserverSeesTheLastPosition) {
  std::vector<std::pair<std::uint32_t, std::optional<Vec3>>> seen;
  sound.SetPosition(5, {9, 9, 9}, {0, 0, 1});  // no observer yet: kept all the same
  sound.SetPostObserver([&](std::uint32_t id, std::optional<Vec3> p) { seen.emplace_back(id, p); });
  ASSERT_NE(sound.PostEvent("tone", 5), 0u);
  sound.SetPosition(5, {1, 2, 3}, {0, 0, 1});
  ASSERT_NE(sound.PostEvent("tone", 5), 0u);
  ASSERT_NE(sound.PostEvent("tone", 0), 0u);
  EXPECT_EQ(sound.PostEvent("missing_event", 5), 0u);  // never observed
  sound.UnregisterGameObject(5);
  ASSERT_NE(sound.PostEvent("tone", 5), 0u);
  const std::uint32_t tone = HashName32("tone");
  const std::vector<std::pair<std::uint32_t, std::optional<Vec3>>> expected = {
      {tone, Vec3{9, 9, 9}}, {tone, Vec3{1, 2, 3}}, {tone, std::nullopt}, {tone, std::nullopt}};
  EXPECT_EQ(seen, expected);

  // An object placed once, while no observer was set or while the observer
  // was off, still gives its place to an observer set later.
  sound.SetPosition(6, {4, 5, 6}, {0, 0, 1});
  std::vector<std::optional<Vec3>> second;
  sound.SetPostObserver([&](std::uint32_t, std::optional<Vec3> p) { second.push_back(p); });
  ASSERT_NE(sound.PostEvent("tone", 6), 0u);
  sound.SetPostObserver({});
  sound.SetPosition(7, {7, 8, 9}, {0, 0, 1});
  sound.SetPostObserver([&](std::uint32_t, std::optional<Vec3> p) { second.push_back(p); });
  ASSERT_NE(sound.PostEvent("tone", 6), 0u);
  ASSERT_NE(sound.PostEvent("tone", 7), 0u);
  EXPECT_EQ(second, (std::vector<std::optional<Vec3>>{Vec3{4, 5, 6}, Vec3{4, 5, 6}, Vec3{7, 8, 9}}));
  EXPECT_EQ(seen.size(), 4u);

  // Unregistering drops the place whether or not an observer is set.
  sound.SetPostObserver({});
  sound.UnregisterGameObject(6);
  sound.SetPostObserver([&](std::uint32_t, std::optional<Vec3> p) { second.push_back(p); });
  ASSERT_NE(sound.PostEvent("tone", 6), 0u);
  EXPECT_EQ(second.back(), std::nullopt);
}

TEST_F(PostsTest, PostsWithMediaAreObserved) {
  std::vector<std::pair<std::uint32_t, std::optional<Vec3>>> seen;
  sound.SetPosition(5, {1, 2, 3}, {0, 0, 1});
  sound.SetPostObserver([&](std::uint32_t id, std::optional<Vec3> p) { seen.emplace_back(id, p); });
  ASSERT_NE(sound.PostEventWithMedia("tone", {0x301}, 5), 0u);
  EXPECT_EQ(sound.PostEventWithMedia("missing_event", {0x301}, 5), 0u);  // never observed
  const std::vector<std::pair<std::uint32_t, std::optional<Vec3>>> expected = {{HashName32("tone"), Vec3{1, 2, 3}}};
  EXPECT_EQ(seen, expected);
}

TEST_F(PostsTest, ExternalSourcesAndDonors) {
  test::LogCapture log;
  EXPECT_EQ(sound.PostWav({1, 2, 3}, 0), 0u);
  EXPECT_EQ(sound.PostWavAsDonor({1, 2, 3}, "donor", 0), 0u);
  EXPECT_EQ(sound.PostMediaAsDonor(nullptr, HashName32("donor"), 0), 0u);
  EXPECT_EQ(sound.PostMedia(nullptr, 0), 0u);
  const Bytes sine = test::audio::SineWave({.frequency = 440.0, .amplitude = 0.5, .frames = 4800});
  EXPECT_EQ(sound.PostWavAsDonor(sine, "no_donor", 0), 0u);
  EXPECT_EQ(sound.PostMediaAsDonor(test::audio::SineMedia({.frames = 480}), 0x123, 0), 0u);
  EXPECT_EQ(log.Lines("error"), (std::vector<std::string>{"audio: stream rejected: not a RIFF/WAVE file",
                                                          "audio: stream rejected: not a RIFF/WAVE file",
                                                          "audio: donor event no_donor not loaded",
                                                          "audio: donor event 00000123 not loaded"}));

  // The external source plays the WAV's sine at its own level; the donor
  // event plays the same sine through its sound, 6 dB down.
  const std::uint32_t external = sound.PostWav(sine, 0);
  ASSERT_NE(external, 0u);
  const std::vector<float> heard = Render(4800);
  int crossings = 0;
  for (std::size_t i = 2; i < heard.size(); i += 2) crossings += heard[i - 2] < 0.0f && heard[i] >= 0.0f;
  EXPECT_NEAR(crossings * 10, 440, 10);
  Render(4800);
  ASSERT_FALSE(sound.IsPlaying(external));
  ASSERT_NE(sound.PostWavAsDonor(sine, "donor", 0), 0u);
  const std::vector<float> donor = Render(4800);
  EXPECT_NEAR(Peak(donor) / Peak(heard), std::pow(10.0f, -6.0f / 20.0f), 0.01f);
}

TEST_F(PostsTest, DialoguePostsPlayTheLeafTheTreeSelects) {
  ASSERT_NE(sound.PostDialogueEvent("talk", {""}, 0), 0u);
  EXPECT_GT(Peak(Render(1024)), 0.1f);
  sound.StopAll(0.0f);
  Render(kToneFrames);
  const std::uint32_t quiet = sound.PostDialogueEvent(HashName32("talk"), {"calm"}, 0);
  ASSERT_NE(quiet, 0u);
  EXPECT_TRUE(sound.IsEventPlaying("talk"));
  EXPECT_EQ(Peak(Render(1024)), 0.0f);
  EXPECT_EQ(sound.PostDialogueEvent("nobody", {"calm"}, 0), 0u);
}

TEST_F(NoExternalSourceTest, ExternalSourceEventMissing) {
  test::LogCapture log;
  EXPECT_EQ(sound.PostWav(test::audio::SineWave({.frames = 480}), 0), 0u);
  EXPECT_EQ(sound.PostMedia(test::audio::SineMedia({.frames = 480}), 0), 0u);
  EXPECT_EQ(log.Lines("error"), (std::vector<std::string>(2, "audio: external source event AE3819F7 not loaded")));
}

TEST_F(PostsTest, MarkersAndEndsOnlyInsideDispatch) {
  std::vector<std::string> calls;
  sound.SetMarkerCallback([&](std::uint32_t id, std::string_view label, std::uint64_t object) {
    calls.push_back(fmt::format("marker {} {} on {}", id, label, object));
  });
  sound.SetEndCallback([&](std::uint32_t id) { calls.push_back(fmt::format("end {}", id)); });
  const std::uint32_t playing = sound.PostEvent("tone", 0);
  ASSERT_NE(playing, 0u);
  Render(kToneFrames + 512);
  EXPECT_TRUE(calls.empty());
  sound.DispatchCallbacks();
  EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("marker {} line_01 on 0", playing), fmt::format("end {}", playing)}));
  sound.DispatchCallbacks();  // handed over once
  EXPECT_EQ(calls.size(), 2u);

  // Without callbacks the notifications are taken and dropped.
  sound.SetMarkerCallback({});
  sound.SetEndCallback({});
  ASSERT_NE(sound.PostEvent("tone", 0), 0u);
  Render(kToneFrames + 512);
  sound.DispatchCallbacks();
  sound.SetEndCallback([&](std::uint32_t id) { calls.push_back(fmt::format("end {}", id)); });
  sound.DispatchCallbacks();
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(PostsTest, StopAndSeek) {
  // A stop fades over seconds x 1000 ms: a 0.1 s fade still plays after
  // 0.05 s and has ended well before the tone would (0.2 s); without a fade
  // the playing id ends with the next block.
  const std::uint32_t stopped = sound.PostEvent("tone", 0);
  Render(256);
  sound.StopPlayingId(stopped, 0.1f, 4);
  Render(2400);
  EXPECT_TRUE(sound.IsPlaying(stopped));
  Render(6000);
  EXPECT_FALSE(sound.IsPlaying(stopped));
  const std::uint32_t cut = sound.PostEvent("tone", 0);
  Render(256);
  sound.StopPlayingId(cut, 0.0f, 4);
  Render(256);
  EXPECT_FALSE(sound.IsPlaying(cut));

  // Past the end: the voice stops at its end.
  const std::uint32_t late = sound.PostEvent("tone", 0);
  Render(256);
  sound.SeekPlayingId(late, 100.0f);
  Render(512);
  EXPECT_FALSE(sound.IsPlaying(late));

  // Below 0 counts as 0: the block after the seek starts the tone again
  // (its first sample is 0, its second sin(2 pi / 48)).
  const std::uint32_t early = sound.PostEvent("tone", 0);
  Render(2048);
  sound.SeekPlayingId(early, -3.0f);
  const std::vector<float> again = Render(2);
  EXPECT_EQ(again[0], 0.0f);
  const std::vector<float> fresh = [&] {
    sound.StopAll(0.0f);
    Render(512);
    sound.PostEvent("tone", 0);
    return Render(2);
  }();
  EXPECT_FLOAT_EQ(again[2], fresh[2]);
  EXPECT_NE(again[2], 0.0f);
}

TEST_F(PostsTest, GameParametersApplyAtOnceAndResetToTheDefault) {
  ASSERT_NE(sound.PostEvent("swell", 0), 0u);
  const float quiet = Peak(Render(1024));  // no value set: 0, so -12 dB
  ASSERT_GT(quiet, 0.0f);
  // The mix glides a voice's gain across one block; from the next block on
  // the new value holds in full (no game-parameter ramp).
  sound.SetRtpc("loudness", 1.0f, 0);
  Render(256);
  const float loud = Peak(Render(256));
  EXPECT_NEAR(loud / quiet, std::pow(10.0f, 12.0f / 20.0f), 0.05f);
  sound.ResetRtpc("loudness", 0);  // no default in the banks: back to 0
  Render(256);
  EXPECT_NEAR(Peak(Render(256)), quiet, quiet * 0.01f);
}

TEST_F(PostsTest, GameParameterSetAtStartIsHeard) {
  ASSERT_NE(sound.PostEvent("swell", 0), 0u);
  Render(256);
  const float quiet = Peak(Render(256));  // no value: 0, so -12 dB
  env.Set("HV_SET_RTPC", fmt::format("{}=1", HashName32("loudness")));
  SoundSystem started;
  ASSERT_TRUE(started.Init(vfs, false, false));
  ASSERT_NE(started.PostEvent("swell", 0), 0u);
  std::vector<float> out(512);
  started.RenderOffline(out.data(), 256);
  started.RenderOffline(out.data(), 256);
  EXPECT_NEAR(Peak(out) / quiet, std::pow(10.0f, 12.0f / 20.0f), 0.05f);
}

// "None", "none" and the empty name mean no state, even where the banks hold
// a state of that name's hash; any other spelling, "NONE" too, is hashed.
TEST_F(PostsTest, StateNamesThatMeanNoState) {
  ASSERT_NE(sound.PostEvent("moody", 0), 0u);
  Render(256);
  const float full = Peak(Render(256));
  ASSERT_GT(full, 0.1f);
  const struct {
    const char* state;
    float db;
  } cases[] = {{"quiet", -12.0f}, {"NONE", -6.0f}, {"None", 0.0f}, {"none", 0.0f}, {"", 0.0f}};
  for (const auto& c : cases) {
    sound.SetState("mood", "quiet");
    Render(512);
    sound.SetState("mood", c.state);
    Render(256);  // the voice's gain glides across one block
    EXPECT_NEAR(Peak(Render(256)) / full, std::pow(10.0f, c.db / 20.0f), 0.01f) << '"' << c.state << '"';
  }
}

// The taps copy the voices of the listed events into the controller's
// speaker and haptics signals; what a list keeps shows in what is copied.
TEST_F(PostsTest, ControllerTapsFollowTheEventLists) {
  const std::uint32_t tone = HashName32("tone");
  std::vector<std::uint32_t> sixteenth(20, 0x7000);  // the tone 16th of 20
  sixteenth[15] = tone;
  std::vector<std::uint32_t> seventeenth(20, 0x7000);  // the tone 17th of 20
  seventeenth[16] = tone;
  const std::vector<std::uint32_t> toneOnly = {tone};
  const std::vector<std::uint32_t> threeOthers = {0x7001, 0x7002, 0x7003};
  struct Heard {
    std::size_t blocks = 0;
    float speaker = 0.0f;
    float haptics = 0.0f;
    bool halvesEqual = true;
  };
  const auto heard = [&](const std::function<void()>& setLists) {
    sound.SetControllerSpeakerEvents({});
    sound.SetControllerHapticsEvents({});
    sound.StopAll(0.0f);
    Render(512);
    ControllerPcmBlock block;
    while (sound.PopControllerBlock(block)) {
    }
    setLists();
    EXPECT_NE(sound.PostEvent("tone", 0), 0u);
    Render(1024);
    Heard h;
    while (sound.PopControllerBlock(block)) {
      ++h.blocks;
      for (std::uint32_t i = 0; i < 2 * block.frames; ++i) {
        h.speaker = std::max(h.speaker, std::fabs(block.speaker[i]));
        h.haptics = std::max(h.haptics, std::fabs(block.haptics[i]));
        h.halvesEqual = h.halvesEqual && block.speaker[i] == block.haptics[i];
      }
    }
    return h;
  };

  const Heard speaker = heard([&] { sound.SetControllerSpeakerEvents(sixteenth); });
  EXPECT_EQ(speaker.blocks, 4u);
  EXPECT_GT(speaker.speaker, 0.1f);
  EXPECT_TRUE(speaker.halvesEqual);
  const Heard one = heard([&] { sound.SetControllerSpeakerEvent(tone); });
  EXPECT_EQ(one.blocks, 4u);
  EXPECT_FLOAT_EQ(one.speaker, speaker.speaker);
  EXPECT_EQ(heard([&] { sound.SetControllerSpeakerEvents(seventeenth); }).blocks, 0u);
  // A shorter list leaves no entry of the longer one behind; an empty list
  // switches the taps off.
  EXPECT_EQ(heard([&] {
              sound.SetControllerSpeakerEvents(sixteenth);
              sound.SetControllerSpeakerEvents(threeOthers);
            }).blocks,
            0u);
  EXPECT_EQ(heard([&] {
              sound.SetControllerSpeakerEvents(toneOnly);
              sound.SetControllerSpeakerEvents({});
            }).blocks,
            0u);

  const Heard haptic = heard([&] { sound.SetControllerHapticsEvents(toneOnly); });
  EXPECT_EQ(haptic.blocks, 4u);
  EXPECT_EQ(haptic.speaker, 0.0f);
  EXPECT_NEAR(haptic.haptics / speaker.speaker, ControllerCapture::kHapticOnlyLevel, 1e-4f);
  const Heard both = heard([&] {
    sound.SetControllerSpeakerEvents(toneOnly);
    sound.SetControllerHapticsEvents(toneOnly);
  });
  EXPECT_FLOAT_EQ(both.speaker, speaker.speaker);
  EXPECT_TRUE(both.halvesEqual);
}

TEST_F(PostsTest, ControllerBlocksWaitInARingOfEight) {
  ControllerPcmBlock out;
  out.frames = 77;
  out.speaker[0] = 0.5f;
  EXPECT_FALSE(sound.PopControllerBlock(out));
  EXPECT_EQ(out.frames, 77u);
  EXPECT_EQ(out.speaker[0], 0.5f);

  sound.SetControllerSpeakerEvent(HashName32("tone"));
  ASSERT_NE(sound.PostEvent("tone", 0), 0u);
  Render(10 * 256);  // ten blocks with sound, none taken
  EXPECT_EQ(sound.ControllerBlocksDropped(), 2u);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(sound.PopControllerBlock(out)) << i;
    EXPECT_EQ(out.frames, 256u);
  }
  EXPECT_FALSE(sound.PopControllerBlock(out));
}

TEST_F(PostsTest, StatisticsAndRumble) {
  sound.PostEvent("tone", 0);
  Render(256);
  const EngineStatistics first = sound.Statistics();
  EXPECT_GT(first.peakLeft, 0.1f);
  sound.StopAll(0.0f);
  Render(256);
  Render(256);
  EXPECT_NEAR(sound.Statistics().peakLeft, first.peakLeft * 0.95f * 0.95f, first.peakLeft * 0.06f);
  sound.SetFrozen(true);
  EXPECT_EQ(sound.GetRumble(), (std::array<std::uint8_t, 2>{0, 0}));
}

TEST_F(PostsTest, CaptionTextsThatDoNotLoadAreReported) {
  test::LogCapture log;
  EXPECT_FALSE(sound.LoadSubtitles("Eng"));  // this file system has no subtitle package
  ASSERT_EQ(log.Lines("error").size(), 1u);
  EXPECT_EQ(log.Lines("error")[0].rfind("audio: ", 0), 0u);
  EXPECT_EQ(sound.CaptionTables().size(), 1u);  // sfx_common's
}

TEST(SoundSystemWithoutEngine, EveryOperationDoesNothing) {
  SoundSystem sound;
  test::LogCapture log;
  bool called = false;
  sound.SetPostObserver([&](std::uint32_t, std::optional<Vec3>) { called = true; });
  sound.SetMarkerCallback([&](std::uint32_t, std::string_view, std::uint64_t) { called = true; });
  sound.SetEndCallback([&](std::uint32_t) { called = true; });
  EXPECT_EQ(sound.PostEvent("tone", 0), 0u);
  EXPECT_EQ(sound.PostEventId(1, 0), 0u);
  EXPECT_EQ(sound.PostEventWithMedia("tone", {1, 2}, 0), 0u);
  EXPECT_EQ(sound.PostDialogueEvent("talk", {"a", ""}, 0), 0u);
  EXPECT_EQ(sound.PostDialogueEvent(7u, {"a"}, 0), 0u);
  EXPECT_EQ(sound.PostWav(test::audio::SineWave({.frames = 48}), 0), 0u);
  EXPECT_EQ(sound.PostMedia(test::audio::SineMedia({.frames = 48}), 0), 0u);
  EXPECT_EQ(sound.PostWavAsDonor(test::audio::SineWave({.frames = 48}), "donor", 0), 0u);
  EXPECT_EQ(sound.PostMediaAsDonor(test::audio::SineMedia({.frames = 48}), 1, 0), 0u);
  sound.DispatchCallbacks();
  EXPECT_FALSE(sound.LoadSubtitles("eng"));
  EXPECT_TRUE(sound.CaptionTables().empty());
  sound.StopPlayingId(1, 1.0f, 4);
  sound.SeekPlayingId(1, 1.0f);
  sound.StopAll(1.0f);
  sound.ResetSession();
  sound.RegisterGameObject(5, "five");
  sound.SetPosition(5, {1, 2, 3}, {0, 0, 1});
  sound.UnregisterGameObject(5);
  sound.SetAuxSends(5, {{"reverb", 0.5f}});
  sound.SetObstructionOcclusion(5, 0.5f, 0.5f);
  sound.SetListener({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
  sound.SetState("group", "state");
  sound.SetSwitch("group", "value", 5);
  sound.SetRtpc("param", 1.0f, 0);
  sound.ResetRtpc("param", 0);
  sound.SetRandomSeed(3);
  sound.SetVolume(1.0f);
  EXPECT_FALSE(sound.IsPlaying(1));
  EXPECT_FALSE(sound.IsEventPlaying("tone"));
  EXPECT_FALSE(sound.HasEvent(1));
  EXPECT_EQ(sound.FindMedia(1), nullptr);
  EXPECT_EQ(sound.Statistics().activeVoices, 0u);
  EXPECT_EQ(sound.GetRumble(), (std::array<std::uint8_t, 2>{0, 0}));
  const std::vector<std::uint32_t> ids = {1, 2};
  sound.SetControllerSpeakerEvents(ids);
  sound.SetControllerHapticsEvents(ids);
  sound.SetControllerSpeakerEvent(1);
  ControllerPcmBlock block;
  EXPECT_FALSE(sound.PopControllerBlock(block));
  EXPECT_EQ(sound.ControllerBlocksDropped(), 0u);
  EXPECT_FALSE(called);
  EXPECT_TRUE(log.Lines().empty());
}

// The record of the game objects follows registrations, places and sends in
// registration order, and is gone with the engine.
TEST_F(PostsTest, GameObjectRecordsFollowTheRegistrations) {
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& record : sound.GameObjects()) out.push_back(fmt::format("{:#x} {}", record.id, record.name));
    return out;
  };
  sound.RegisterGameObject(0x20, "B");
  sound.RegisterGameObject(0x10, "A");
  sound.SetPosition(0x30, {1, 2, 3}, {0, 0, 1});  // not registered: no record
  EXPECT_EQ(ids(), (std::vector<std::string>{"0x20 B", "0x10 A"}));
  EXPECT_EQ(sound.FindGameObject(0x30), nullptr);
  ASSERT_NE(sound.FindGameObject(0x10), nullptr);
  EXPECT_FALSE(sound.FindGameObject(0x10)->positioned);
  sound.SetPosition(0x10, {1, 2, 3}, {1, 0, 0});
  sound.SetAuxSends(0x10, {{"Reverb", 0.5f}});
  const SoundSystem::GameObjectRecord& a = *sound.FindGameObject(0x10);
  EXPECT_TRUE(a.positioned);
  EXPECT_EQ(a.position, (Vec3{1, 2, 3}));
  EXPECT_EQ(a.front, (Vec3{1, 0, 0}));
  EXPECT_EQ(a.auxSends, (std::vector<std::pair<std::string, float>>{{"Reverb", 0.5f}}));
  sound.RegisterGameObject(0x20, "B2");  // again: same place, new name
  EXPECT_EQ(ids(), (std::vector<std::string>{"0x20 B2", "0x10 A"}));
  sound.UnregisterGameObject(0x20);
  sound.RegisterGameObject(0x20, "B3");  // after its removal: last
  EXPECT_EQ(ids(), (std::vector<std::string>{"0x10 A", "0x20 B3"}));
  sound.Shutdown();
  EXPECT_TRUE(sound.GameObjects().empty());
  sound.RegisterGameObject(0x40, "C");  // without an engine nothing is kept
  EXPECT_TRUE(sound.GameObjects().empty());
}

}  // namespace
}  // namespace hv::audio
