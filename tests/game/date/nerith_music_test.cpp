// The date music's reader and media: the loop with its crossfade, the
// release into the outro, seeking, a music without a loop, the mixing thread
// against the game thread, and the music through the real sound system on
// SDL's disk driver.
#include "game/date/nerith_music.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <numbers>
#include <span>
#include <thread>
#include <vector>

#include "audio/sound/sound_system.h"
#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "platform/threads.h"
#include "support/audio/capture_gaps.h"
#include "support/audio/float_wav_writer.h"
#include "support/audio/sox_stat.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// Stereo noise from a fixed seed: every frame differs, so a wrong source
// frame shows.
std::shared_ptr<const NerithDatePcm> NoisePcm(std::uint64_t frames, std::uint32_t channels = 2) {
  auto pcm = std::make_shared<NerithDatePcm>();
  pcm->channels = channels;
  pcm->sampleRate = 48000;
  pcm->samples.resize(frames * channels);
  std::uint32_t r = 12345;
  for (auto& s : pcm->samples) {
    r = r * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(r >> 16);
  }
  return pcm;
}

// Frames whose channel 0 is the frame index's low 15 bits and channel 1 the
// bits above.
std::shared_ptr<const NerithDatePcm> IndexPcm(std::uint64_t frames) {
  auto pcm = std::make_shared<NerithDatePcm>();
  pcm->channels = 2;
  pcm->sampleRate = 48000;
  pcm->samples.resize(frames * 2);
  for (std::uint64_t i = 0; i < frames; ++i) {
    pcm->samples[2 * i] = static_cast<std::int16_t>(i & 0x7FFF);
    pcm->samples[2 * i + 1] = static_cast<std::int16_t>(i >> 15);
  }
  return pcm;
}

std::uint64_t IndexOf(const float* frame) {
  return static_cast<std::uint64_t>(std::lround(frame[0] * 32768.0f)) |
         (static_cast<std::uint64_t>(std::lround(frame[1] * 32768.0f)) << 15);
}

constexpr NerithMusicLoop kLoop{3000, 15000, 2000};  // A, B, X
constexpr std::uint64_t kFrames = 20000;             // N
constexpr std::uint64_t kFade = kLoop.end - kLoop.crossfade;
constexpr std::uint64_t kSpan = kLoop.end - kLoop.start;

// Reads `count` frames in blocks of `block`; fewer when the reader ends.
std::vector<float> Drain(NerithMusicReader& reader, std::uint64_t count, std::uint32_t block, std::uint32_t c = 2) {
  std::vector<float> out;
  std::vector<float> buffer(std::size_t{block} * c);
  while (count > 0) {
    const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, count));
    const std::uint32_t got = reader.Read(buffer.data(), ask);
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::size_t{got} * c);
    count -= got;
    if (got < ask) break;
  }
  return out;
}

constexpr std::uint32_t kBlocks[] = {1, 7, 512, 1024, 4096};

TEST(NerithMusicReader, CrossfadesIntoTheLoopStartAndJumpsOncePerPass) {
  // Stereo takes the reader's four-frame path; one and three channels the plain one.
  for (std::uint32_t c : {2u, 1u, 3u}) {
    const auto pcm = NoisePcm(kFrames, c);
    const auto& s = pcm->samples;
    for (std::uint32_t block : kBlocks) {
      SCOPED_TRACE(fmt::format("{} channels, blocks of {}", c, block));
      NerithMusicReader reader(pcm, kLoop, nullptr);
      const auto state = reader.State();
      // Two passes and a bit: 0 .. B, then A .. B, then into the third.
      const std::uint64_t total = kLoop.end + kSpan + 100;
      const std::vector<float> out = Drain(reader, total, block, c);
      ASSERT_EQ(out.size(), total * c);
      std::uint64_t p = 0;
      for (std::uint64_t o = 0; o < total; ++o) {
        for (std::uint32_t ch = 0; ch < c; ++ch) {
          const float got = out[o * c + ch];
          if (p >= kFade) {
            const std::uint64_t k = p - kFade;
            const double theta = std::min((k + 1.0) / kLoop.crossfade, 1.0) * std::numbers::pi / 2;
            const double want = (s[p * c + ch] * std::cos(theta) + s[(p - kSpan) * c + ch] * std::sin(theta)) / 32768.0;
            ASSERT_NEAR(got, want, 2e-6) << "output frame " << o << " crossfade frame " << k;
          } else {
            ASSERT_EQ(got, s[p * c + ch] / 32768.0f) << "output frame " << o;
          }
        }
        if (++p == kLoop.end) p = kLoop.start;
      }
      // The named crossfade frames by the formula, and the frame after the seam.
      for (std::uint64_t k : {std::uint64_t{0}, kLoop.crossfade / 2, kLoop.crossfade - 1}) {
        const auto [gOut, gIn] = DateMusicCrossfadeGains(k, kLoop.crossfade);
        const double theta = std::min((k + 1.0) / kLoop.crossfade, 1.0) * std::numbers::pi / 2;
        EXPECT_DOUBLE_EQ(gOut, std::cos(theta));
        EXPECT_DOUBLE_EQ(gIn, std::sin(theta));
        EXPECT_NEAR(out[(kFade + k) * c],
                    (s[(kFade + k) * c] * gOut + s[(kFade + k - kSpan) * c] * gIn) / 32768.0, 2e-6);
      }
      EXPECT_EQ(out[kLoop.end * c], s[kLoop.start * c] / 32768.0f) << "B plays A";
      EXPECT_EQ(state->seams.load(), 2);
      EXPECT_FALSE(state->outro.load());
      EXPECT_FALSE(state->ended.load());
      EXPECT_EQ(state->position.load(), kLoop.start + 100);
      EXPECT_EQ(reader.Position(), total);
    }
  }
}

TEST(NerithMusicReader, ReleasedOutsideACrossfadeRunsIntoTheOutro) {
  const auto pcm = IndexPcm(kFrames);
  for (std::uint32_t block : kBlocks) {
    SCOPED_TRACE(fmt::format("blocks of {}", block));
    NerithMusicReader reader(pcm, kLoop, nullptr);
    const auto state = reader.State();
    // One pass, then released inside the loop before F.
    Drain(reader, kLoop.end + 500, block);
    ASSERT_EQ(state->seams.load(), 1);
    const std::uint64_t p = reader.FilePosition();
    ASSERT_EQ(p, kLoop.start + 500);
    EXPECT_EQ(FramesToMusicEnd(reader.Loop(), kFrames, p, reader.Crossfading()), kFrames - p);
    state->released.store(true);
    const std::vector<float> before = Drain(reader, kFade - p, block);
    EXPECT_FALSE(state->outro.load()) << "not before F";
    const std::vector<float> rest = Drain(reader, kFrames, block);
    EXPECT_TRUE(state->outro.load());
    EXPECT_TRUE(state->ended.load());
    EXPECT_EQ(state->seams.load(), 1) << "no more jumps";
    ASSERT_EQ(rest.size() / 2, kFrames - kFade) << "fewer frames at the end";
    for (std::uint64_t i = 0; i < kFrames - kFade; ++i) ASSERT_EQ(IndexOf(&rest[i * 2]), kFade + i);
    EXPECT_EQ(state->position.load(), kFrames);
    float frame[2];
    EXPECT_EQ(reader.Read(frame, 1), 0u);
    EXPECT_EQ(reader.Position(), kLoop.end + 500 + (kFade - p) + (kFrames - kFade));
  }
}

TEST(NerithMusicReader, ReleasedDuringACrossfadeCompletesItAndJumpsOnceMore) {
  const auto pcm = IndexPcm(kFrames);
  for (std::uint32_t block : kBlocks) {
    SCOPED_TRACE(fmt::format("blocks of {}", block));
    NerithMusicReader reader(pcm, kLoop, nullptr);
    const auto state = reader.State();
    Drain(reader, kFade + 700, block);
    ASSERT_TRUE(reader.Crossfading());
    const std::uint64_t p = reader.FilePosition();
    const std::uint64_t left = FramesToMusicEnd(reader.Loop(), kFrames, p, reader.Crossfading());
    EXPECT_EQ(left, (kLoop.end - p) + (kFrames - kLoop.start));
    state->released.store(true);
    Drain(reader, kLoop.end - p, block);
    EXPECT_EQ(state->seams.load(), 1) << "the running crossfade jumps back";
    EXPECT_EQ(reader.FilePosition(), kLoop.start);
    EXPECT_FALSE(state->outro.load());
    const std::vector<float> loop = Drain(reader, kFade - kLoop.start, block);
    for (std::uint64_t i = 0; i < kFade - kLoop.start; ++i) ASSERT_EQ(IndexOf(&loop[i * 2]), kLoop.start + i);
    EXPECT_FALSE(state->outro.load());
    const std::vector<float> rest = Drain(reader, kFrames, block);
    EXPECT_TRUE(state->outro.load()) << "at the following F";
    EXPECT_TRUE(state->ended.load());
    EXPECT_EQ(state->seams.load(), 1);
    EXPECT_EQ((kLoop.end - p) + loop.size() / 2 + rest.size() / 2, left) << "FramesToMusicEnd counted right";
  }
}

TEST(NerithMusicReader, SeekLandsInTheLoopAtTheSamePhase) {
  const auto pcm = IndexPcm(kFrames);
  struct Case {
    std::uint64_t frame;
    std::uint64_t lands;
    bool crossfading;
  };
  const Case cases[] = {
      {kLoop.end, kLoop.start, false},
      {kLoop.end + 5, kLoop.start + 5, false},
      {kLoop.end + 3 * kSpan + 11, kLoop.start + 11, false},
      {kLoop.end + kSpan - 10, kLoop.end - 10, true},
      {kFade, kFade, true},
      {kFade - 1, kFade - 1, false},
      {100, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("seek {}", c.frame));
    NerithMusicReader reader(pcm, kLoop, nullptr);
    EXPECT_TRUE(reader.Seek(c.frame));
    EXPECT_EQ(reader.FilePosition(), c.lands);
    EXPECT_EQ(reader.Crossfading(), c.crossfading);
    EXPECT_EQ(reader.Position(), c.frame);
    EXPECT_EQ(reader.State()->position.load(), c.lands);
    float frame[2];
    ASSERT_EQ(reader.Read(frame, 1), 1u);
    if (!c.crossfading) {
      EXPECT_EQ(IndexOf(frame), c.lands);
    }
    EXPECT_EQ(reader.Position(), c.frame + 1);
  }
  // Released: a seek into the fade does not crossfade.
  NerithMusicReader released(pcm, kLoop, nullptr);
  released.State()->released.store(true);
  released.Seek(kFade + 3);
  EXPECT_FALSE(released.Crossfading());
  // Without a loop: at most the end.
  NerithMusicReader once(pcm, {}, nullptr);
  EXPECT_FALSE(once.Seek(kFrames + 40));
  EXPECT_EQ(once.FilePosition(), kFrames);
  EXPECT_EQ(once.Position(), kFrames + 40);
}

// A reader started part way into the file, where an earlier one stood, runs
// on as that one would have: through the loop, inside its crossfade, or
// released in the outro to the end; seeks count from its start.
TEST(NerithMusicReader, AReaderStartedPartWayGoesOnFromThere) {
  const auto pcm = IndexPcm(kFrames);
  struct Case {
    const char* name;
    std::uint64_t start;
    bool released;
    bool crossfading;
    bool outro;
  };
  const Case cases[] = {
      {"before F", 500, false, false, false},
      {"inside the crossfade", kFade + 700, false, true, false},
      {"released inside the fade", kFade + 700, true, false, true},
      {"released past B", kLoop.end + 1000, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto state = std::make_shared<NerithMusicState>();
    state->released.store(c.released);
    NerithMusicReader reader(pcm, kLoop, state, nullptr, c.start);
    EXPECT_EQ(reader.FilePosition(), c.start);
    EXPECT_EQ(reader.Crossfading(), c.crossfading);
    EXPECT_EQ(state->outro.load(), c.outro);
    EXPECT_EQ(state->position.load(), c.start);
    EXPECT_EQ(reader.Position(), 0u);
    if (c.released) {
      // Straight on to the end of the file.
      const std::vector<float> rest = Drain(reader, kFrames, 512);
      ASSERT_EQ(rest.size() / 2, kFrames - c.start);
      for (std::uint64_t i = 0; i < kFrames - c.start; ++i) ASSERT_EQ(IndexOf(&rest[i * 2]), c.start + i);
      EXPECT_TRUE(state->ended.load());
      EXPECT_EQ(state->seams.load(), 0);
    } else {
      // To B, then back to A.
      const std::vector<float> first = Drain(reader, 1, 1);
      if (!c.crossfading) {
        EXPECT_EQ(IndexOf(first.data()), c.start);
      }
      Drain(reader, kLoop.end - c.start - 1, 512);
      EXPECT_EQ(state->seams.load(), 1);
      EXPECT_EQ(reader.FilePosition(), kLoop.start);
    }
    // Frame 0 of a seek is the start again.
    EXPECT_TRUE(reader.Seek(0));
    EXPECT_EQ(reader.FilePosition(), c.start);
    EXPECT_EQ(reader.Crossfading(), c.crossfading);
  }
  // Past B, released, a seek runs on in the outro rather than into the loop.
  const auto state = std::make_shared<NerithMusicState>();
  state->released.store(true);
  NerithMusicReader outro(pcm, kLoop, state, nullptr, kLoop.end + 1000);
  EXPECT_TRUE(outro.Seek(100));
  EXPECT_EQ(outro.FilePosition(), kLoop.end + 1100);
  // At or past the end: ended at once.
  NerithMusicReader over(pcm, kLoop, nullptr, nullptr, kFrames + 5);
  EXPECT_EQ(over.FilePosition(), kFrames);
  EXPECT_TRUE(over.State()->ended.load());
  // Without a loop the media is what is left of the file.
  EXPECT_EQ(NerithMusicMedia(pcm, {}, nullptr, 6000)->FrameCount(), kFrames - 6000);
  EXPECT_EQ(NerithMusicMedia(pcm, kLoop, nullptr, 6000)->FrameCount(), kEndlessMusicFrames);
}

TEST(NerithMusicMedia, LoopingMusicIsEndlessAndEveryOpeningSharesTheState) {
  const auto pcm = IndexPcm(kFrames);
  const auto state = std::make_shared<NerithMusicState>();
  const auto media = NerithMusicMedia(pcm, kLoop, state);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->FrameCount(), 1'099'511'627'776u);
  EXPECT_EQ(media->Wave().channels, 2u);
  EXPECT_EQ(media->Wave().sampleRate, 48000u);
  for (int opening = 0; opening < 2; ++opening) {
    auto reader = media->OpenReader();
    ASSERT_NE(reader, nullptr);
    std::vector<float> out(2 * 4096);
    for (std::uint64_t done = 0; done < kLoop.end + 10; done += 4096) reader->Read(out.data(), 4096);
  }
  EXPECT_EQ(state->seams.load(), 2) << "one pass each";
}

TEST(NerithMusicMedia, MusicWithoutAUsableLoopPlaysOnce) {
  const auto pcm = IndexPcm(kFrames);
  const NerithMusicLoop unusable[] = {
      {},
      {3000, 25000, 2000},  // past N
      {1000, 15000, 2000},  // X > A
      {3000, 4000, 2000},   // X > B - A
      {5000, 5000, 10},
  };
  for (const NerithMusicLoop& loop : unusable) {
    SCOPED_TRACE(fmt::format("{} {} {}", loop.start, loop.end, loop.crossfade));
    const auto state = std::make_shared<NerithMusicState>();
    const auto media = NerithMusicMedia(pcm, loop, state);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->FrameCount(), kFrames);
    auto reader = media->OpenReader();
    std::vector<float> out(2 * 3000);
    std::uint64_t total = 0;
    std::uint64_t expected = 0;
    while (const std::uint32_t got = reader->Read(out.data(), 3000)) {
      for (std::uint32_t i = 0; i < got; ++i) ASSERT_EQ(IndexOf(&out[i * 2]), expected++);
      total += got;
    }
    EXPECT_EQ(total, kFrames);
    EXPECT_TRUE(state->ended.load());
    EXPECT_EQ(state->seams.load(), 0);
  }
  EXPECT_EQ(NerithMusicMedia(nullptr, kLoop, nullptr), nullptr);
  EXPECT_EQ(NerithMusicMedia(std::make_shared<NerithDatePcm>(), kLoop, nullptr), nullptr);
  EXPECT_EQ(NerithMusicMedia(std::make_shared<NerithDatePcm>(NerithDatePcm{2, 0, {1, 2}}), {}, nullptr), nullptr);
  EXPECT_EQ(NerithMusicMedia(std::make_shared<NerithDatePcm>(NerithDatePcm{0, 48000, {1, 2}}), {}, nullptr), nullptr);
}

// The mixing thread reads while the game thread releases and watches the
// state, as the date does; ThreadSanitizer checks the sharing.
TEST(NerithMusicThreads, TheMixerReadsWhileTheGameReleases) {
  const auto pcm = IndexPcm(kFrames);
  const auto state = std::make_shared<NerithMusicState>();
  const auto media = NerithMusicMedia(pcm, kLoop, state);
  std::atomic<std::uint64_t> delivered{0};
  std::thread mixer = StartThread([&] {
    auto reader = media->OpenReader();
    std::vector<float> out(2 * 256);
    while (reader->Read(out.data(), 256) > 0) delivered.store(reader->Position());
  });
  // The game thread releases after the first seam and watches for the end.
  bool releasedOnce = false;
  std::uint64_t lastPosition = 0;
  while (!state->ended.load()) {
    if (!releasedOnce && state->seams.load() >= 1) {
      state->released.store(true);
      releasedOnce = true;
    }
    lastPosition = state->position.load();
    EXPECT_LE(lastPosition, kFrames);
    std::this_thread::yield();
  }
  mixer.join();
  EXPECT_TRUE(releasedOnce);
  EXPECT_TRUE(state->outro.load());
  EXPECT_GE(state->seams.load(), 1);
  EXPECT_EQ(state->position.load(), kFrames);
  EXPECT_GT(delivered.load(), kFrames);
}

// ---------------------------------------------------------------------------
// Through the real sound system

// A 200 Hz cosine, whose first frame is not silent, so the start shows in
// what the device played. Its period of 240 frames divides B - A of the 90 s
// music's loop: the crossfade joins it in phase and any gap is the reader's.
std::shared_ptr<const NerithDatePcm> SinePcm(double seconds) {
  auto pcm = std::make_shared<NerithDatePcm>();
  pcm->channels = 2;
  pcm->sampleRate = 48000;
  const auto frames = static_cast<std::uint64_t>(seconds * 48000);
  pcm->samples.resize(frames * 2);
  for (std::uint64_t i = 0; i < frames; ++i) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i % 240) / 240.0;
    const auto v = static_cast<std::int16_t>(std::lround(12000.0 * std::cos(phase)));
    pcm->samples[2 * i] = v;
    pcm->samples[2 * i + 1] = v;
  }
  return pcm;
}

TEST(NerithMusicDisk, NinetySecondsLoopOnARealDeviceWithoutAGap) {
  ASSERT_TRUE(std::filesystem::exists(test::audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  test::ScratchDir dir;
  test::ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "disk").Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC").Unset("HV_MUTE_EVENT");
  env.Set("SDL_DISKAUDIOFILE", (dir / "played.raw").string());
  env.Set("SDL_DISKAUDIODELAY", "0");
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir / "game", &error)) << error;
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir / "game"));

  const auto pcm = SinePcm(90.0);
  const NerithMusicLoop loop = FindDateMusicLoop(*pcm, 1.0);
  ASSERT_EQ(loop, (NerithMusicLoop{1'610'544, 4'155'984, 72'000}));
  const auto state = std::make_shared<NerithMusicState>();
  const auto media = NerithMusicMedia(pcm, loop, state);
  ASSERT_NE(media, nullptr);
  constexpr std::uint64_t kPlayed = 100 * 48000;
  {
    audio::SoundSystem sound;
    ASSERT_TRUE(sound.Init(vfs, false, false));
    ASSERT_NE(sound.PostMedia(media, 0), 0u);  // heard from the device's first block
    ASSERT_TRUE(sound.OpenDevice(false));
    while (sound.FramesPlayed() < kPlayed) std::this_thread::yield();
    sound.Shutdown();
  }
  sdl::QuitSubSystem(sdl::kInitAudio);
  EXPECT_EQ(state->seams.load(), 1);
  EXPECT_GE(state->position.load(), loop.start);
  EXPECT_LT(state->position.load(), loop.end);

  // The music starts at the first sound after the driver's silence.
  const auto raw = test::ReadFileBytes(dir / "played.raw");
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  std::uint64_t start = 0;
  while (start * 2 < samples.size() && samples[start * 2] == 0.0f) ++start;
  const std::uint64_t seamFrame = start + loop.end;
  ASSERT_GE(samples.size() / 2, seamFrame + 48000) << "the device played past the seam";
  // The 12 s around the seam as a WAVE file, read back the way captures are
  // and measured by sox.
  const std::uint64_t from = seamFrame - 11 * 48000;
  const std::span<const float> stretch(samples.data() + from * 2, 12 * 48000 * 2);
  test::WriteFileBytes(dir / "seam.wav", test::audio::FloatWave(stretch, 2, 48000));
  std::string readError;
  const auto capture = test::audio::ReadFloatCapture(dir / "seam.wav", &readError);
  ASSERT_TRUE(capture) << readError;
  const std::optional<std::uint64_t> quiet = test::audio::FirstQuietWindow(*capture, 0, 12 * 48000, 96, 0.02f);
  EXPECT_FALSE(quiet) << "silent from " << *quiet << " frames into the stretch (the seam at 11 s)";
  // The crossfade's start at 9.5 s, the seam at 11 s: before them, over the
  // whole crossfade and across the seam the sine keeps its pitch and level.
  const auto stat = [&](double at, double length) {
    return test::audio::SoxStat(dir / "seam.wav", {},
                                {"trim", fmt::format("{:.3f}", at), fmt::format("{:.3f}", length)});
  };
  const test::audio::SoxStats before = stat(7.0, 2.0);
  const test::audio::SoxStats fade = stat(9.5, 1.5);
  const test::audio::SoxStats seam = stat(10.5, 1.0);
  for (const test::audio::SoxStats* figures : {&before, &fade, &seam}) {
    ASSERT_TRUE(figures->ok) << figures->error;
    EXPECT_NEAR(figures->roughFrequency, 200.0, 10.0);
  }
  EXPECT_GT(fade.rms, 0.9 * before.rms) << "the equal-power crossfade keeps the level of an in-phase join";
  EXPECT_GT(seam.rms, 0.9 * before.rms);
}

}  // namespace
}  // namespace hv::game
