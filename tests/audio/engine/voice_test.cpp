// Voices: the source a sound, motion node or music clip plays, the play
// region and loops, routing to the speakers, admission under the playback and
// voice limits, stops, and the voice-finished step.
#include "audio/engine/voice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/scoped_env.h"
#include "audio/engine/sound_engine.h"
#include "audio/media/media.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"
#include "support/audio/riff_writer.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::DownmixGains;
using hv::audio::EngineNotification;
using hv::audio::Media;
using hv::audio::PlayContext;
using hv::audio::SoundEngine;
using hv::audio::SoundEngineTestAccess;
using hv::audio::SourceKind;
using hv::audio::Voice;
using hv::test::audio::BankSetBuilder;
using Access = SoundEngineTestAccess;

// The first three are plug-in ids that the tests put in a sound's source. Starting a kSilence or
// kTone source gives a generator voice with no media, while a kExternal source is refused with a
// warning. kPlay is the type of the actions that the posted events run.
constexpr std::uint32_t kSilence = 0x00650002;
constexpr std::uint32_t kTone = 0x00660002;
constexpr std::uint32_t kExternal = 0x00080001;
constexpr std::uint16_t kPlay = 0x0403;

// Silent media of `frames` frames.
std::shared_ptr<const Media> Generated(std::uint32_t channels, std::uint64_t frames, std::uint32_t mask = 0) {
  return hv::test::audio::SilentMedia(channels, frames, mask);
}

// A mono PCM image of `frames` frames with a media loop [start, end).
std::shared_ptr<const Media> LoopedPcm(std::uint32_t frames, std::uint32_t loopStart, std::uint32_t loopEnd) {
  // The sample chunk names the last frame of the loop, not the one after it, so the exclusive
  // loopEnd goes in less one. A loop of [1000, 2000) is written as 1000 to 1999. Each mono frame
  // takes two bytes.
  auto image = std::make_shared<std::vector<std::uint8_t>>(hv::test::WriteRiffWave(
      {hv::test::FmtChunk({}), hv::test::DataChunk(std::vector<std::uint8_t>(frames * 2u, 0)),
       hv::test::SmplChunk(1, loopStart, loopEnd - 1)}));
  const std::uint64_t size = image->size();
  return hv::audio::MakeMedia(7, image, 0, size, nullptr);
}

// Holds what a test needs to make one engine. Fill b and media first and call Build() last,
// because only what is there at that moment reaches the engine. The engine belongs to the rig, so
// the references and Voice pointers a test takes from it must not outlive the rig.
struct Rig {
  BankSetBuilder b;
  std::vector<std::pair<std::uint32_t, std::shared_ptr<const Media>>> media;
  std::unique_ptr<SoundEngine> engine;

  SoundEngine& Build() {
    auto set = b.Build();
    // The media must go into the set before the next line, which hands the set over to the engine.
    for (auto& [id, m] : media) set->media[id] = m;
    engine = std::make_unique<SoundEngine>(std::move(set));
    return *engine;
  }
};

PlayContext At(std::uint64_t gameObject = 0, std::uint32_t playingId = 0) {
  PlayContext c;
  c.gameObject = gameObject;
  c.playingId = playingId;
  return c;
}

// Renders one stereo block of 256 frames, hence 512 floats, and drops the output. The tests use it
// to move engine time on and to let queued events, stops and finished voices be dealt with.
void RenderBlock(SoundEngine& e) {
  std::vector<float> out(512);
  e.Render(out.data(), 256, 2);
}

// A tone's levels from the bank: a value that is not finite, or so high that
// its gain would be, must not reach the mix (one NaN sample silences every
// bus it is sent to).
TEST(Voice, ATonesLevelsStayFinite) {
  // `read` is the value stored in the bank bytes, and `level` is what both decoded fields must
  // then hold.
  struct Case {
    float read, level;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // A finite value that is too high is held at 96, so 800 gives 96. An infinity of either sign is
  // not held at a limit but replaced by 0, as is NaN.
  for (const Case& c : {Case{-6.0f, -6.0f}, Case{96.0f, 96.0f}, Case{800.0f, 96.0f}, Case{inf, 0.0f},
                        Case{-inf, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    SCOPED_TRACE(c.read);
    std::vector<std::uint8_t> block(65, 0);
    // The same value goes in at byte 0 for the gain and at byte 57 for the sustain level, so one
    // case covers both fields. Byte 57 is not aligned for a float, which is why the bytes are
    // copied rather than written through a float pointer.
    std::memcpy(block.data() + 0, &c.read, 4);
    std::memcpy(block.data() + 57, &c.read, 4);
    const hv::audio::ToneParams p = hv::audio::ReadToneParams(block);
    EXPECT_EQ(p.gainDb, c.level);
    EXPECT_EQ(p.sustainLevel, c.level);
  }
}

TEST(Voice, StartWarningsAreWrittenOncePerId) {
  Rig r;
  r.b.Sound(0x10, 0, 0x99);  // missing media
  r.b.Sound(0x11, 0, 0x99);  // the same missing media
  r.b.Sound(0x12).source.pluginId = kExternal;
  r.b.Sound(0x13).source.pluginId = 0x00123456;
  SoundEngine& e = r.Build();
  hv::test::LogCapture log;
  // Two passes over four nodes make eight refused starts but only three warnings. The missing
  // media is reported once by its own id, 0x99 or 153, under the first sound that asked for it, so
  // sound 17 gets no line. The other two warnings count by sound.
  for (int pass = 0; pass < 2; ++pass)
    for (std::uint32_t node : {0x10u, 0x11u, 0x12u, 0x13u}) EXPECT_EQ(Access::StartVoice(e, node, At()), nullptr);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                  "warn audio: media 153 of sound 16 not loaded",
                                  "warn audio: sound 18 needs an external source",
                                  "warn audio: sound 19 source plugin 0x00123456 not supported",
                              }));
  EXPECT_TRUE(Access::Voices(e).empty());
}

TEST(Voice, DonorMediaReplacesAMediaSourceButNotAGenerator) {
  Rig r;
  r.b.Event(0x100, {0x1});
  r.b.Action(0x1, kPlay, 0x10);
  r.b.Event(0x101, {0x2});
  r.b.Action(0x2, kPlay, 0x11);
  r.b.Sound(0x10, 0, 0x99);  // its own media is not even loaded
  r.b.Sound(0x11).source.pluginId = kTone;
  SoundEngine& e = r.Build();
  const auto donor = Generated(2, 1000);
  hv::test::LogCapture log;
  e.PostDonorEvent(0x100, 0, donor);
  e.PostDonorEvent(0x101, 0, donor);
  // The block lets the engine act on both posted events before the voices are looked at. The
  // donor's 1000 frames are longer than the block, so the voice playing it is still there
  // afterwards.
  RenderBlock(e);
  EXPECT_TRUE(log.Lines("warn").empty());
  const auto& voices = Access::Voices(e);
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices[0]->media, donor);
  EXPECT_EQ(voices[1]->source, SourceKind::Tone);
  EXPECT_EQ(voices[1]->media, nullptr);
}

TEST(Voice, LoopsAndPlayRegions) {
  Rig r;
  // Property 7 is the loop count. The voice keeps the passes still to come after the present one:
  // a count of 3 leaves 2, a count of 0 becomes -1 for endless, and without the property nothing
  // is left.
  r.b.Sound(0x10, 0, 5).node.props = {{7, 0.0f}};
  r.b.Sound(0x11, 0, 5).node.props = {{7, 3.0f}};
  r.b.Sound(0x12, 0, 5);
  r.b.Sound(0x13, 0, 7).node.props = {{7, 0.0f}};
  // The loop of media 7 is written to end at frame 500000, far past its 200000 frames, so that the
  // clamping further down has something to cut.
  r.media = {{5, Generated(1, 200000)}, {7, LoopedPcm(200000, 1000, 500000)}};
  SoundEngine& e = r.Build();
  struct Case {
    const char* what;
    std::uint32_t node;
    bool clip;
    std::uint64_t start, end;
    std::int32_t loopsLeft;
    std::uint64_t regionStart, regionEnd;
  };
  const Case cases[] = {
      {"loop 0 is endless", 0x10, false, 0, 0, -1, 0, 200000},
      {"loop 3 plays three passes", 0x11, false, 0, 0, 2, 0, 200000},
      {"no loop property plays once", 0x12, false, 0, 0, 0, 0, 200000},
      {"a clip never loops", 0x10, true, 4800, 96000, 0, 4800, 96000},
      {"a clip end at the start plays the whole media", 0x10, true, 4800, 4800, 0, 0, 200000},
      {"a clip end below the start plays the whole media", 0x10, true, 4800, 100, 0, 0, 200000},
  };
  for (const Case& c : cases) {
    // Only the clip cases pass media and a region of their own. They use node 0x10, whose own loop
    // count is endless, so a loopsLeft of 0 shows that the clip overrides the sound's property.
    const Voice* v =
        Access::StartVoice(e, c.node, At(), c.clip ? Generated(1, 200000) : nullptr, c.start, c.end);
    ASSERT_NE(v, nullptr) << c.what;
    EXPECT_EQ(v->loopsLeft, c.loopsLeft) << c.what;
    EXPECT_EQ(v->regionStart, c.regionStart) << c.what;
    EXPECT_EQ(v->regionEnd, c.regionEnd) << c.what;
    EXPECT_EQ(v->position, c.regionStart) << c.what;
  }

  // The media loop is clamped into the region.
  Voice* looped = Access::StartVoice(e, 0x13, At());
  ASSERT_NE(looped, nullptr);
  EXPECT_TRUE(looped->mediaLoop);
  EXPECT_EQ(looped->loopStart, 1000u);
  EXPECT_EQ(looped->loopEnd, 200000u);
  // Although the voice loops without end, the remaining frames count only to the end of the
  // present pass.
  EXPECT_EQ(looped->RemainingFrames(), 200000u);
  // A loop empty after clamping is no loop: the whole region loops.
  looped->SetPlayRegion(0, 800, 0);
  // Cut to the region [0, 800), a loop that begins at frame 1000 has no frames left, so the flag
  // must go. The endless count from property 7 stays and now repeats the region instead.
  EXPECT_FALSE(looped->mediaLoop);
  EXPECT_EQ(looped->loopsLeft, -1);
}

TEST(Voice, ActorMixerRangesAddToTheOffsetsAndTheStart) {
  Rig r;
  auto& mixer = r.b.ActorMixer(0x20);
  mixer.node.props = {{25, 0.5f}};
  // Each entry is a property followed by the lowest and highest value to draw. With both ends
  // equal the draw has one possible result, which lets the test compare exact numbers.
  mixer.node.propRanges = {{0, 2.0f, 2.0f}, {2, -100.0f, -100.0f}, {3, 10.0f, 10.0f}, {25, 0.5f, 0.5f}};
  r.b.Sound(0x10, 0x20, 5);
  r.media = {{5, Generated(1, 1000)}};
  SoundEngine& e = r.Build();
  PlayContext c = At();
  c.startFrame = 100;
  // The caller's offset is kept and the mixer's draw is added to it: -1 + 2 gives the 1 expected
  // below.
  c.volumeOffset = -1.0f;
  const Voice* v = Access::StartVoice(e, 0x10, c);
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v->volumeOffset, 1.0f);
  EXPECT_FLOAT_EQ(v->pitchOffset, -100.0f);
  EXPECT_FLOAT_EQ(v->lowPassOffset, 10.0f);
  EXPECT_EQ(v->startFrame, 100u + 48000u);  // range 0.5 s + the mixer's own 0.5 s
}

// An actor-mixer that is its own parent: the walk over the mixers above the
// sound stops after 64 nodes, the sound's own included, as every parent walk
// does, and draws the mixer's range once per step.
TEST(Voice, AParentCycleEndsTheMixerWalkAt64Nodes) {
  Rig r;
  auto& mixer = r.b.ActorMixer(0x20, 0x20);
  mixer.node.propRanges = {{0, 1.0f, 1.0f}};
  r.b.Sound(0x10, 0x20, 5);
  r.media = {{5, Generated(1, 1000)}};
  SoundEngine& e = r.Build();
  const Voice* v = Access::StartVoice(e, 0x10, At());
  ASSERT_NE(v, nullptr);
  // Of the 64 nodes the sound takes one, which leaves 63 visits to the mixer, each adding 1.
  EXPECT_FLOAT_EQ(v->volumeOffset, 63.0f);
}

TEST(Voice, GeneratorLengths) {
  Rig r;
  r.b.Sound(0x10).source = {.pluginId = kSilence, .sourceId = 0x50};
  r.b.Sound(0x11).source = {.pluginId = kSilence, .sourceId = 0x51};
  r.b.Sound(0x12).source = {.pluginId = kSilence, .sourceId = 0x52};  // no effect object: 1 s
  r.b.Sound(0x13).source.pluginId = kTone;
  auto floats = [](std::initializer_list<float> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
  };
  // The values are a length in seconds and the two ends of a random offset to it. 2.0 with -0.5 to
  // 0.5 gives 1.5 to 2.5 seconds, or 72000 to 120000 frames at 48000 per second.
  r.b.Fx(0x50, kSilence).params = floats({2.0f, -0.5f, 0.5f});
  // Here the length comes to 2 - 3 = -1 second. It has to be held at 0 before it becomes an
  // unsigned frame count, and the start still returns a voice.
  r.b.Fx(0x51, kSilence).params = floats({2.0f, -3.0f, -3.0f});
  SoundEngine& e = r.Build();
  // The length may fall anywhere in its range, so the bounds are checked over twenty starts rather
  // than one.
  for (int i = 0; i < 20; ++i) {
    const Voice* v = Access::StartVoice(e, 0x10, At());
    ASSERT_NE(v, nullptr);
    EXPECT_GE(v->generatorLength, 72000u);
    EXPECT_LE(v->generatorLength, 120000u);
    EXPECT_EQ(v->loopsLeft, 0);
  }
  EXPECT_EQ(Access::StartVoice(e, 0x11, At())->generatorLength, 0u);
  EXPECT_EQ(Access::StartVoice(e, 0x12, At())->generatorLength, 48000u);

  const Voice* tone = Access::StartVoice(e, 0x13, At());
  ASSERT_NE(tone, nullptr);
  EXPECT_EQ(tone->generatorLength, 48000u);  // 440 Hz for 1 s
  // The seed follows from the voice's id alone, so the same id gives the same noise again. The
  // arithmetic is unsigned and may wrap.
  EXPECT_EQ(tone->noiseSeed, (tone->id + 1) * 747796405u - 1403630843u);
  EXPECT_EQ(tone->channelCount, 1);
  // A mono source goes to the left side at 1/√2, the usual equal-power share of a centred signal.
  EXPECT_FLOAT_EQ(tone->leftGains[0], 0.70710677f);
}

// A generator's passes count as a media voice's: 0 endless, a count that
// many passes, a negative one (down to the lowest the property reads) once.
TEST(Voice, GeneratorLoopsCountAsMediaLoops) {
  Rig r;
  // The last count, -1e30, does not fit a 32-bit integer, and converting such a float directly is
  // undefined in C++. The voice must still come out with a plain 0 passes left.
  const std::pair<std::uint32_t, float> loops[] = {{0x10, 0.0f}, {0x11, 3.0f}, {0x12, -2.0f}, {0x13, -1e30f}};
  for (const auto& [node, count] : loops) {
    auto& sound = r.b.Sound(node);
    sound.source.pluginId = kTone;
    sound.node.props = {{7, count}};
  }
  SoundEngine& e = r.Build();
  const std::pair<std::uint32_t, std::int32_t> left[] = {{0x10, -1}, {0x11, 2}, {0x12, 0}, {0x13, 0}};
  for (const auto& [node, loopsLeft] : left) {
    const Voice* v = Access::StartVoice(e, node, At());
    ASSERT_NE(v, nullptr) << node;
    EXPECT_EQ(v->loopsLeft, loopsLeft) << node;
  }
}

TEST(Voice, RoutingAndSpeakerRows) {
  Rig r;
  r.b.Sound(0x10, 0, 6);
  r.b.Sound(0x11, 0, 2);
  // This sound uses the same stereo media as 0x11 and differs only in its 3D positioning, so the
  // change of routing from 0 to 2 checked below comes from the positioning.
  auto& spatial = r.b.Sound(0x12, 0, 2);
  spatial.node.positioning.overrideParent = true;
  spatial.node.positioning.has3D = true;
  spatial.node.positioning.positioningType = 1;
  spatial.node.positioning.spatialized = true;
  r.b.Sound(0x13, 0, 1);
  // The third value is the speaker mask: 0x3F is the six speakers of 5.1, 3 is front left and
  // right, and 8 is the LFE alone.
  r.media = {{6, Generated(6, 100, 0x3F)}, {2, Generated(2, 100, 3)}, {1, Generated(1, 100, 8)}};
  SoundEngine& e = r.Build();

  const Voice* six = Access::StartVoice(e, 0x10, At());
  ASSERT_NE(six, nullptr);
  EXPECT_EQ(six->routing, 2);
  EXPECT_EQ(six->routedChannels, 6u);
  // Media channels come in the order of the mask bits, with the LFE fourth. The engine's rows keep
  // the LFE in the last slot, 7, so the two back channels move up to slots 3 and 4.
  const int slots[] = {0, 1, 2, 7, 3, 4};
  for (int ch = 0; ch < 6; ++ch) {
    for (int slot = 0; slot < 8; ++slot)
      EXPECT_EQ(six->speakerRows[ch][slot], slot == slots[ch] ? 1.0f : 0.0f) << ch << " " << slot;
    EXPECT_EQ(six->channelInputs[ch].size(), hv::audio::kResamplerInputFrames);
  }
  EXPECT_EQ(Access::StartVoice(e, 0x11, At())->routing, 0);
  EXPECT_EQ(Access::StartVoice(e, 0x12, At())->routing, 2);
  const Voice* lfe = Access::StartVoice(e, 0x13, At());
  EXPECT_EQ(lfe->routing, 1);
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(lfe->speakerRows[0][slot], slot == 7 ? 1.0f : 0.0f);
  // The LFE enters the stereo downmix at one half, not at the 0.707 of a mono channel with no LFE
  // mask.
  EXPECT_FLOAT_EQ(lfe->leftGains[0], 0.5f);
}

TEST(Voice, DownmixGainsAndSpeakerSlots) {
  std::array<float, 8> left{}, right{};
  DownmixGains(4, 0x3, left, right);  // two bits for four channels: 0x33
  // The mask's bits do not match the channel count, so a standard layout for four channels takes
  // its place. Front channels go to their own side at full level and back channels to their own
  // side at 0.707.
  EXPECT_EQ(left, (std::array<float, 8>{1, 0, 0.70710677f, 0, 0, 0, 0, 0}));
  EXPECT_EQ(right, (std::array<float, 8>{0, 1, 0, 0.70710677f, 0, 0, 0, 0}));
  // With two bits for two channels the same mask is taken as it stands.
  DownmixGains(2, 0x3, left, right);
  EXPECT_EQ(left, (std::array<float, 8>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(right, (std::array<float, 8>{0, 1, 0, 0, 0, 0, 0, 0}));
  DownmixGains(3, 0x10C, left, right);  // centre, LFE, back centre
  EXPECT_EQ(left, (std::array<float, 8>{0.70710677f, 0.5f, 0.5f, 0, 0, 0, 0, 0}));

  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    const std::uint32_t speaker = 1u << bit;
    // SpeakerSlot knows seven speakers. The LFE bit, 8, is not among them although the speaker
    // rows put that channel in slot 7, so code that fills rows cannot rely on this lookup alone
    // for it.
    const int expected = speaker == 1     ? 0
                         : speaker == 2   ? 1
                         : speaker == 4   ? 2
                         : speaker == 16  ? 3
                         : speaker == 32  ? 4
                         : speaker == 512 ? 5
                         : speaker == 1024 ? 6
                                           : -1;
    EXPECT_EQ(hv::audio::SpeakerSlot(speaker), expected) << speaker;
  }
  // The argument must be a single speaker bit; two bits together have no slot.
  EXPECT_EQ(hv::audio::SpeakerSlot(3), -1);
}

TEST(Voice, GlobalLimitReplacesTheWeakestOldestVoice) {
  Rig r;
  r.b.Settings().maxVoices = 2;
  // Property 5 is the priority that decides which voice gives way when the global limit is
  // reached.
  r.b.Sound(0x10, 0, 1).node.props = {{5, 50.0f}};
  r.b.Sound(0x11, 0, 1).node.props = {{5, 60.0f}};
  r.media = {{1, Generated(1, 100000)}};
  SoundEngine& e = r.Build();
  Voice* first = Access::StartVoice(e, 0x10, At());
  Voice* second = Access::StartVoice(e, 0x10, At());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Access::StartVoice(e, 0x10, At()), nullptr);  // 50 does not beat 50
  // A priority of 60 beats both voices at 50. Between equals the older one gives way, so `first`
  // ends and `second` plays on.
  ASSERT_NE(Access::StartVoice(e, 0x11, At()), nullptr);
  EXPECT_TRUE(first->ending);
  EXPECT_FALSE(second->ending);
  // An ending voice no longer counts. The two that do have priorities 50 and 60, and a newcomer at
  // 50 does not beat the weaker of them.
  EXPECT_EQ(Access::StartVoice(e, 0x10, At()), nullptr);
}

TEST(Voice, PlaybackLimitRefusesTheNewestOrFadesTheOldest) {
  for (const bool killNewest : {true, false}) {
    Rig r;
    auto& limited = r.b.Sound(0x10, 0, 1);
    // This limit counts the instances on one game object. The voice started for object 8 therefore
    // does not use up a place of object 7, and the third start on object 7 is the first to go
    // over.
    limited.node.advanced.maxInstances = 2;
    limited.node.advanced.killNewest = killNewest;
    r.media = {{1, Generated(1, 100000)}};
    SoundEngine& e = r.Build();
    Voice* oldest = Access::StartVoice(e, 0x10, At(7));
    ASSERT_NE(Access::StartVoice(e, 0x10, At(7)), nullptr);
    ASSERT_NE(Access::StartVoice(e, 0x10, At(8)), nullptr);  // another game object
    Voice* third = Access::StartVoice(e, 0x10, At(7));
    if (killNewest) {
      EXPECT_EQ(third, nullptr);
      EXPECT_FALSE(oldest->stopping);
    } else {
      EXPECT_NE(third, nullptr);
      // The oldest voice is not cut off but gets a 5 ms fade to silence, so for a short while it
      // sounds beside the new one.
      EXPECT_TRUE(oldest->stopping);
      EXPECT_EQ(oldest->stopFade.to, 0.0f);
      EXPECT_EQ(oldest->stopFade.length, hv::audio::RampFrames(5.0f));
    }
  }
}

TEST(Voice, AtMostTwiceTheVoiceLimitStartInOneBlock) {
  Rig r;
  r.b.Settings().maxVoices = 2;
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, Generated(1, 100000)}};
  SoundEngine& e = r.Build();
  // With a limit of 2, four starts fit in a block. Each voice is marked as ending right away so
  // that the global limit never refuses one, which leaves the count of starts as the only reason
  // for the fifth to fail.
  for (int i = 0; i < 4; ++i) {
    Voice* v = Access::StartVoice(e, 0x10, At());
    ASSERT_NE(v, nullptr) << i;
    v->MarkEnding(0);  // out of the way of the global limit
  }
  EXPECT_EQ(Access::StartVoice(e, 0x10, At()), nullptr);
  // Rendering a block begins a new count, and the next start is accepted again.
  RenderBlock(e);
  EXPECT_NE(Access::StartVoice(e, 0x10, At()), nullptr);
}

TEST(Voice, StopsEndAtOnceOrFade) {
  Rig r;
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, Generated(1, 1000000)}};
  SoundEngine& e = r.Build();
  RenderBlock(e);  // now = 256

  Voice* instant = Access::StartVoice(e, 0x10, At());
  // A stop without a fade ends the voice at the very frame given.
  Access::StopVoice(e, *instant, 256, 0.0f);
  EXPECT_TRUE(instant->ending);
  EXPECT_EQ(instant->endFrame, 256u);

  PlayContext later = At();
  later.startFrame = 5000;
  Voice* waiting = Access::StartVoice(e, 0x10, later);
  // The stop comes at frame 300 while the voice is due at 5000. Nothing is sounding yet, so the
  // 500 ms fade is dropped and the voice ends at once.
  Access::StopVoice(e, *waiting, 300, 500.0f);
  EXPECT_TRUE(waiting->ending);
  EXPECT_EQ(waiting->endFrame, 5000u);  // never before its start

  Voice* paused = Access::StartVoice(e, 0x10, At());
  // A paused voice has no sound to fade either, so it ends directly in spite of the 500 ms asked
  // for.
  paused->paused = true;
  Access::StopVoice(e, *paused, 256, 500.0f);
  EXPECT_TRUE(paused->ending);

  Voice* fading = Access::StartVoice(e, 0x10, At());
  Access::StopVoice(e, *fading, 256, 100.0f);
  ASSERT_TRUE(fading->stopping);
  // Two fades are compared by the frame at which they end, not by length alone, since a later fade
  // may also start later.
  const std::uint64_t shortEnd = fading->stopFade.startFrame + fading->stopFade.length;
  Access::StopVoice(e, *fading, 256, 1000.0f);  // longer: the shorter fade goes on
  EXPECT_EQ(fading->stopFade.startFrame + fading->stopFade.length, shortEnd);
  Access::StopVoice(e, *fading, 256, 20.0f);  // shorter: it takes over
  EXPECT_LT(fading->stopFade.startFrame + fading->stopFade.length, shortEnd);
  // However often the fade is replaced, the voice is only stopping. It is not ending until the
  // fade has run.
  EXPECT_FALSE(fading->ending);
}

TEST(Voice, TheFinishedStepRunsOnceAndEndsThePlayingIdInThatCallback) {
  Rig r;
  r.b.Event(0x100, {0x1});
  r.b.Action(0x1, kPlay, 0x10);
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, Generated(1, 1000000)}};
  SoundEngine& e = r.Build();
  const std::uint32_t id = e.PostEvent(0x100, 3, nullptr);
  RenderBlock(e);
  ASSERT_EQ(Access::Voices(e).size(), 1u);
  EXPECT_TRUE(Access::Voices(e)[0]->started);
  // While the voice plays there must be no notification, so the one taken later can only come from
  // the stop.
  EXPECT_TRUE(e.TakeNotifications().empty());
  EXPECT_TRUE(e.IsPlaying(id));

  // The media has 1000000 frames, far more than two blocks, so only this stop can finish the
  // voice. The single block after it must apply the stop, remove the voice, report the end and
  // release the playing id.
  e.QueueStopPlayingId(id, 0.0f, 4);
  RenderBlock(e);
  EXPECT_TRUE(Access::Voices(e).empty());
  const auto notifications = e.TakeNotifications();
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].kind, EngineNotification::kEnded);
  EXPECT_EQ(notifications[0].playingId, id);
  EXPECT_FALSE(e.IsPlaying(id));
}

TEST(Voice, AStopFadeEndsTheVoiceWhenItIsOver) {
  Rig r;
  r.b.Event(0x100, {0x1});
  r.b.Action(0x1, kPlay, 0x10);
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, Generated(1, 1000000)}};
  SoundEngine& e = r.Build();
  const std::uint32_t id = e.PostEvent(0x100, 3, nullptr);
  RenderBlock(e);
  // The queued stop takes its fade in seconds, whereas StopVoice takes milliseconds.
  e.QueueStopPlayingId(id, 0.05f, 4);  // 50 ms
  int blocks = 0;
  // The cap of 100 blocks turns a fade that never ends into a failed check instead of a test that
  // hangs.
  while (e.IsPlaying(id) && blocks < 100) {
    RenderBlock(e);
    ++blocks;
  }
  // The fade lasts RampFrames(50) frames from the first block's end.
  EXPECT_EQ(static_cast<std::uint64_t>(blocks), (hv::audio::RampFrames(50.0f) + 255) / 256);
}

TEST(Voice, MotionNodes) {
  Rig r;
  auto& motion = r.b.Add<hv::audio::FeedbackNodeObject>(17, 0x30);
  hv::audio::FeedbackSource source;
  source.deviceId = 406;
  source.volumeOffset = -3.0f;
  source.source.pluginId = 0x01950005;
  source.source.sourceId = 0x60;
  // The list takes a copy of `source`, so changing the same object for the next two nodes leaves
  // this node's entry alone.
  motion.sources = {source};
  auto& broken = r.b.Add<hv::audio::FeedbackNodeObject>(17, 0x31);
  source.source.sourceId = 0x61;
  broken.sources = {source};
  auto& none = r.b.Add<hv::audio::FeedbackNodeObject>(17, 0x32);
  // Device 405 is not taken as a rumble motion generator, so this node is refused although its
  // plug-in is the same.
  source.deviceId = 405;
  none.sources = {source};
  std::vector<std::uint8_t> block(36, 0);
  const float fixed = 0.5f;
  // The duration in seconds is the float at byte 8. Half a second gives the 24000 frames expected
  // below.
  std::memcpy(block.data() + 8, &fixed, 4);
  block[32] = 1;  // fixed duration
  r.b.Fx(0x60, 0x01950005).params = block;
  // One byte short of the 36 of the good block, so these parameters count as malformed.
  r.b.Fx(0x61, 0x01950005).params = std::vector<std::uint8_t>(35, 0);
  SoundEngine& e = r.Build();
  hv::test::LogCapture log;
  // The second pass adds no lines: parameter block 0x61 (97) and nodes 0x31 and 0x32 (49 and 50)
  // are each reported once.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Access::StartVoice(e, 0x31, At()), nullptr);
    EXPECT_EQ(Access::StartVoice(e, 0x32, At()), nullptr);
  }
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                  "warn audio: motion generator parameters 97 missing or malformed",
                                  "warn audio: motion node 49 has no rumble motion generator",
                                  "warn audio: motion node 50 has no rumble motion generator",
                              }));
  const Voice* v = Access::StartVoice(e, 0x30, At());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->source, SourceKind::Motion);
  EXPECT_EQ(v->outputBus, 0u);
  EXPECT_EQ(v->generatorLength, 24000u);
  EXPECT_FLOAT_EQ(v->volumeOffset, -3.0f);
  EXPECT_EQ(v->loopsLeft, 0);
  // It plays its 24000 frames (0.5 s) and ends in the block that holds its end.
  for (int block = 0; block < 93; ++block) RenderBlock(e);
  // After 93 blocks 23808 frames have played, still short of 24000. The 94th block reaches 24064,
  // so the voice must be gone after it.
  EXPECT_EQ(Access::Voices(e).size(), 1u);
  RenderBlock(e);
  EXPECT_TRUE(Access::Voices(e).empty());
}

}  // namespace

namespace {

TEST(Voice, SeekingMovesThePlayingIdsVoicesInsideTheirRegion) {
  Rig r;
  r.b.Event(0x100, {0x1});
  r.b.Action(0x1, kPlay, 0x10);
  r.b.Sound(0x10, 0, 7);
  // The loop [1000, 2000) is much shorter than the media. The seeks to 24000 and 200000 show that
  // a position is held inside the play region, not inside the loop.
  r.media = {{7, LoopedPcm(200000, 1000, 2000)}};
  SoundEngine& e = r.Build();
  const std::uint32_t id = e.PostEvent(0x100, 0, nullptr);
  RenderBlock(e);
  Voice& v = *Access::Voices(e).at(0);
  // The voice is put in the state of one that has read on and run out of data, so that the checks
  // show the seek clearing both.
  v.readPosition = 7.5;
  v.sourceExhausted = true;
  struct Case {
    float seconds;
    std::uint64_t position;
  };
  // At 48000 frames per second 0.5 s is frame 24000. A negative time gives the region's start and
  // 100 s its end. 1e30 s would not fit a 64-bit frame count, so the time has to be limited before
  // it is converted.
  for (const Case c : {Case{0.5f, 24000}, Case{-1.0f, 0}, Case{100.0f, 200000}, Case{1e30f, 200000}}) {
    e.QueueSeekPlayingId(id, c.seconds);
    e.Render(nullptr, 0, 2);  // applies the seek; renders nothing
    EXPECT_EQ(v.position, c.position) << c.seconds;
    // The reader has to move along with the voice's own position, or the next frames read would
    // come from the old place.
    EXPECT_EQ(v.reader->Position(), c.position) << c.seconds;
    EXPECT_EQ(v.readPosition, 1.0);
    EXPECT_FALSE(v.sourceExhausted);
  }
}

}  // namespace

namespace {

TEST(Voice, TraceLinesOfStartAndFinish) {
  Rig r;
  r.b.Event(0x100, {0x1});
  r.b.Action(0x1, kPlay, 0x10);
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, Generated(1, 1000000)}};
  hv::test::ScopedEnv env;
  // Set before the engine is built, so that the engine finds the variable even if it looks only
  // once, at construction.
  env.Set("HV_AUDIO_TRACE", "1");
  SoundEngine& e = r.Build();
  hv::test::LogCapture log;
  const std::uint32_t id = e.PostEvent(0x100, 0, nullptr);
  RenderBlock(e);
  e.QueueStopPlayingId(id, 0.0f, 4);
  RenderBlock(e);
  // The names print in decimal, so node 0x10 shows as 16.
  EXPECT_EQ(log.LinesStartingWith("audio 0.0000: voice"),
            std::vector<std::string>{"audio 0.0000: voice 1 node 16 media 0 start 0.0000 bus 0 seq 0/0"});
  // The stop is taken at the start of the second block, frame 256, and 256 / 48000 is 0.0053
  // seconds.
  EXPECT_EQ(log.LinesStartingWith("audio 0.0053: voice"),
            std::vector<std::string>{"audio 0.0053: voice 1 finished at 0.0053"});
}

TEST(Voice, PathChoiceAndOffsets) {
  for (const std::uint32_t mode : {0u, 1u}) {
    Rig r;
    auto& sound = r.b.Sound(0x10, 0, 1);
    auto& p = sound.node.positioning;
    p.overrideParent = true;
    p.has3D = true;
    p.pathMode = mode;
    p.vertices = {{0, 0, 0, 0}};
    p.paths = {{0, 1}, {0, 1}, {0, 1}};
    // A range is the full width around the path, half to each side: 2 and 4 allow offsets of up to
    // 1 and 2. The other two paths have no width, so their offset must be exactly 0.
    p.pathRanges = {{2.0f, 4.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    r.media = {{1, Generated(1, 100)}};
    SoundEngine& e = r.Build();
    std::vector<std::uint32_t> chosen;
    // Five starts on three paths are enough to see the choice in turn wrap round to path 0.
    for (int i = 0; i < 5; ++i) {
      const Voice* v = Access::StartVoice(e, 0x10, At());
      ASSERT_NE(v, nullptr);
      chosen.push_back(v->pathIndex);
      if (v->pathIndex == 0) {
        EXPECT_LE(std::abs(v->pathOffset[0]), 1.0f);
        EXPECT_LE(std::abs(v->pathOffset[1]), 2.0f);
      } else {
        EXPECT_EQ(v->pathOffset[0], 0.0f);
      }
    }
    if (mode == 0) {
      EXPECT_EQ(chosen, (std::vector<std::uint32_t>{0, 1, 2, 0, 1}));  // in turn
    } else {
      // In this mode the order is left open, and only the bounds of the index are checked.
      for (const std::uint32_t i : chosen) EXPECT_LT(i, 3u);
    }
  }
}

TEST(Voice, FadeInStartsAtTheStartFrame) {
  Rig r;
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, Generated(1, 100000)}};
  SoundEngine& e = r.Build();
  PlayContext c = At();
  c.startFrame = 1000;
  c.fadeInMs = 100.0f;
  const Voice* v = Access::StartVoice(e, 0x10, c);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->playFade.ValueAt(1000), 0.0f);
  EXPECT_EQ(v->playFade.startFrame, 1000u);
  EXPECT_EQ(v->playFade.length, hv::audio::RampFrames(100.0f));
  // The fade reaches full level exactly one fade length after the start frame, not after the
  // moment the voice was created.
  EXPECT_EQ(v->playFade.ValueAt(1000 + v->playFade.length), 1.0f);
  c.fadeInMs = 0.5f;  // under a millisecond: no fade
  // With no fade the gain is already 1 at frame 0, before the voice's start frame of 1000.
  EXPECT_EQ(Access::StartVoice(e, 0x10, c)->playFade.ValueAt(0), 1.0f);
}

TEST(Voice, RemainingFrames) {
  Voice v;
  v.source = SourceKind::Silence;
  v.generatorLength = 1000;
  v.generatorPosition = 400;
  // The rate is still at its default here, so this is simply 1000 - 400.
  EXPECT_EQ(v.RemainingFrames(), 600u);
  v.playbackRate = 2.0;
  // At twice the speed the 600 source frames last for 300 output frames.
  EXPECT_EQ(v.RemainingFrames(), 300u);
  v.playbackRate = 0.0;  // counts as 0.01
  // The lowest rate of 0.01 keeps the division from being by zero: 600 / 0.01 is 60000.
  EXPECT_EQ(v.RemainingFrames(), 60000u);
  v.playbackRate = 1.0;
  v.loopsLeft = 2;  // the passes left count to the end, not to the pass's end
  EXPECT_EQ(v.FramesToEnd(), 600u + 2u * 1000u);
  EXPECT_EQ(v.RemainingFrames(), 600u);
  v.loopsLeft = -1;  // endless: the present pass
  EXPECT_EQ(v.FramesToEnd(), 600u);
  v.loopsLeft = 0;
  v.generatorPosition = 2000;
  // The position lies past the end, where the unsigned 1000 - 2000 would wrap to a huge number.
  // The result must be 0.
  EXPECT_EQ(v.RemainingFrames(), 0u);
  v.source = SourceKind::Media;  // without a reader
  EXPECT_EQ(v.RemainingFrames(), 0u);
}

}  // namespace
