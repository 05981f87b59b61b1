// The museum's music player: its track reader over a media whose samples are
// their frame index, and the player over the real sound system rendered
// offline on writer-made banks and streams in a synthetic game folder.
#include "game/sound/museum_music.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "audio/banks/sound_package.h"
#include "audio/media/audio_names.h"
#include "audio/sound/sound_system.h"
#include "display/scoped_env.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "support/anim/file_writers.h"
#include "support/audio/package_writer.h"
#include "support/audio/riff_writer.h"
#include "support/audio/sox_stat.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// TrackReader

constexpr std::uint32_t kRate = 48000;
// The 300 s media has 14'400'000 frames, below 2^24 = 16'777'216, so a float holds each frame
// index exactly. That is what lets the tests compare samples with EXPECT_EQ; a longer media would
// start to round its indices.
constexpr std::uint64_t kEnd = 14'040'000;       // 292.5 s
// The loop spans 14'040'000 - 2'040'000 = 12'000'000 frames, far more than a test reads, so a
// reading test meets the wrap once at most.
constexpr std::uint64_t kLoopStart = 2'040'000;  // 42.5 s

// One channel whose every sample is its frame index; `frames` long.
class IndexReader final : public audio::MediaReader {
 public:
  explicit IndexReader(std::uint64_t frames) : frames_(frames) {}
  std::uint32_t Read(float* out, std::uint32_t frames) override {
    // The subtraction is unsigned and needs at_ <= frames_. Seek refuses targets past the end and
    // a read advances by no more than what is left, so it cannot wrap. At the end n is 0.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, frames_ - at_));
    for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(at_ + i);
    at_ += n;
    return n;
  }
  // The end itself is a valid target, after which reads give 0 frames. A refused seek leaves the
  // position where it was.
  bool Seek(std::uint64_t frame) override {
    if (frame > frames_) return false;
    at_ = frame;
    return true;
  }
  std::uint64_t Position() const override { return at_; }

 private:
  std::uint64_t frames_;
  std::uint64_t at_ = 0;
};

// The reader through a generated 300 s media, as the player makes it.
std::unique_ptr<audio::MediaReader> OpenIndexMedia(std::uint64_t frames = 300ull * kRate) {
  // The factory captures `frames` by value, so it does not refer to this function's parameter when
  // it is called later.
  auto media = audio::MakeGeneratedMedia(
      1, kRate, frames, [frames] { return std::make_unique<IndexReader>(frames); }, 0);
  return media->OpenReader();
}

// Puts a TrackReader over the index media, already standing at `origin`. `mediaFrames` and `end`
// are separate so that a test can claim an end the media does not reach.
struct TrackFixture {
  explicit TrackFixture(std::uint64_t origin, bool loop, std::uint64_t mediaFrames = 300ull * kRate,
                        std::uint64_t end = kEnd) {
    state->loop = loop;
    auto inner = OpenIndexMedia(mediaFrames);
    // The inner reader is moved before it is wrapped: the first sample a test reads is then the
    // frame `origin` itself.
    inner->Seek(origin);
    reader = std::make_unique<TrackReader>(std::move(inner), 1, origin, end, kLoopStart, state);
  }
  // The initialiser runs before the constructor body, which sets the loop flag in it. The test
  // keeps this pointer to look at what the reader publishes: position and ended.
  std::shared_ptr<MuseumMusic::State> state = std::make_shared<MuseumMusic::State>();
  std::unique_ptr<TrackReader> reader;
};

// Follows the stream frame by frame over the loop point with several block sizes. The start lies
// 20003 frames before the end, so for each size but 1 the wrap falls inside a block: with 480, 41
// whole blocks leave 323 frames before it.
TEST(TrackReader, LoopsAcrossTheEndWithNoFrameLostOrRepeated) {
  for (std::uint32_t block : {1u, 480u, 1024u, 4096u, 7777u}) {
    SCOPED_TRACE(fmt::format("blocks of {}", block));
    const std::uint64_t origin = kEnd - 20000 - 3;
    TrackFixture t(origin, true);
    std::vector<float> out(block);
    std::uint64_t expected = origin;
    std::uint64_t read = 0;
    bool wrapped = false;
    while (read < 60000) {
      ASSERT_EQ(t.reader->Read(out.data(), block), block);
      for (std::uint32_t i = 0; i < block; ++i) {
        // The end is exclusive: kEnd - 1 is the last frame heard and kLoopStart follows it
        // directly. The check comes before the comparison because kEnd itself must not be
        // delivered.
        if (expected == kEnd) {
          expected = kLoopStart;
          wrapped = true;
        }
        ASSERT_EQ(static_cast<std::uint64_t>(out[i]), expected) << "frame " << read + i;
        ++expected;
      }
      read += block;
      // The published position: the frame after the last one delivered.
      EXPECT_EQ(t.state->position.load(), expected);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_FALSE(t.state->ended.load());
    // Position() counts from the origin in unsigned frames. The loop start lies below the origin
    // here, so the reader has to give 0 where a plain difference would wrap to a huge number.
    EXPECT_EQ(t.reader->Position(), 0u) << "back in the loop, before the origin";
  }
}

// From kEnd - 100 a request for 256 frames gives 100, the last of them at index 99. The position
// then rests on kEnd and further reads give nothing.
TEST(TrackReader, WithoutLoopTheReadEndsShortAndSetsEnded) {
  TrackFixture t(kEnd - 100, false);
  std::vector<float> out(256);
  EXPECT_EQ(t.reader->Read(out.data(), 256), 100u);
  EXPECT_EQ(out[99], static_cast<float>(kEnd - 1));
  EXPECT_TRUE(t.state->ended.load());
  EXPECT_EQ(t.state->position.load(), kEnd);
  EXPECT_EQ(t.reader->Read(out.data(), 256), 0u);
}

TEST(TrackReader, SeekWrapsIntoTheLoopOnlyWhileLooping) {
  const std::uint64_t origin = 1000;
  struct Case {
    bool loop;
    std::uint64_t target;  // absolute
    std::uint64_t lands;
  };
  // With a span of 12'000'000, the target kEnd + 2 * span + 7 = 38'040'007 lies several passes on
  // and lands at kLoopStart + 7 = 2'040'007: the excess over the end is taken modulo the span.
  const std::uint64_t span = kEnd - kLoopStart;
  const Case cases[] = {
      {true, kEnd, kLoopStart},
      {true, kEnd + 5, kLoopStart + 5},
      {true, kEnd + 2 * span + 7, kLoopStart + 7},
      {true, kEnd - 1, kEnd - 1},
      {false, kEnd + 5, kEnd},
      {false, 5000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("loop {} target {}", c.loop, c.target));
    TrackFixture t(origin, c.loop);
    // Seek takes frames counted from the origin, while the table holds absolute frames, hence the
    // subtraction.
    ASSERT_TRUE(t.reader->Seek(c.target - origin));
    EXPECT_EQ(t.reader->CurrentFrame(), c.lands);
    EXPECT_EQ(t.state->position.load(), c.lands);
    float sample = -1.0f;
    // The case that lands on kEnd has no frame left to read, so the sample is compared only below
    // the end.
    if (c.lands < kEnd) {
      ASSERT_EQ(t.reader->Read(&sample, 1), 1u);
      EXPECT_EQ(sample, static_cast<float>(c.lands));
    }
  }
  TrackFixture before(origin, false);  // Position counts from the origin, 0 before it
  ASSERT_TRUE(before.reader->Seek(0));
  EXPECT_EQ(before.reader->Position(), 0u);
  float sample = 0.0f;
  before.reader->Read(&sample, 1);
  EXPECT_EQ(before.reader->Position(), 1u);
  TrackFixture looped(kEnd - 1, true);
  looped.reader->Read(&sample, 1);
  // The first read took the last frame, kEnd - 1; this one is the first after the wrap.
  looped.reader->Read(&sample, 1);
  EXPECT_EQ(sample, static_cast<float>(kLoopStart));
  EXPECT_EQ(looped.reader->Position(), 0u) << "looped back before the origin";
}

// The end given to the reader is a claim that the media may not meet. Here the media has 1000
// frames and the claimed end is 2000: the read comes back short and EndFrame() drops to 1000.
TEST(TrackReader, AMediaThatRunsDryEarlyLowersTheEnd) {
  TrackFixture dry(0, false, 1000, 2000);
  std::vector<float> out(1500);
  EXPECT_EQ(dry.reader->Read(out.data(), 1500), 1000u);
  EXPECT_EQ(dry.reader->EndFrame(), 1000u);
  EXPECT_TRUE(dry.state->ended.load());
  // Looping, with the loop start past what the media holds: it ends too.
  TrackFixture looping(kEnd - 10, true, kEnd - 5, kEnd);
  std::vector<float> more(64);
  // Frames kEnd - 10 to kEnd - 6 fill the first five places, then the media is out. The loop start
  // is still inside the media, so the read goes on from there and fills all 64 frames.
  EXPECT_EQ(looping.reader->Read(more.data(), 64), 64u);
  EXPECT_EQ(more[5], static_cast<float>(kLoopStart)) << "wraps where the media ran dry";
  EXPECT_EQ(looping.reader->EndFrame(), kEnd - 5);
}

// ---------------------------------------------------------------------------
// MuseumMusic over the sound system

constexpr std::uint32_t kToneMedia = 0x601;  // 4 s of 440 Hz in the banks
// Ends in a slash, so that file names are appended as they are, both here and in the expected log
// lines.
constexpr const char* kStreamDir = "/Assets/qorv/sound/stream/";

// The length is cut to whole frames: 1.5 s gives 72000. The durations used here all come out
// exact, so a test can compare them without a tolerance.
Bytes Sine(double seconds, double frequency = 440.0) {
  return test::audio::SineWave({.frequency = frequency, .frames = static_cast<std::uint32_t>(seconds * kRate)});
}

// Cuts a media file into stream messages: the first carries the total size and up to 1000 bytes,
// the following ones up to 4096 bytes each. A media of 64 bytes fits in the first, and the loop
// does not run.
Bytes ChunkedStream(const Bytes& media) {
  test::anim::DemoStreamWriter w;
  const std::size_t first = std::min<std::size_t>(media.size(), 1000);
  w.SoundFirst(0.0, static_cast<std::uint32_t>(media.size()), Bytes(media.begin(), media.begin() + first));
  for (std::size_t at = first; at < media.size(); at += 4096)
    w.SoundMore(Bytes(media.begin() + at, media.begin() + std::min(media.size(), at + 4096)));
  w.End(0.0);
  return w.Take();
}

// The game folder of these tests: the default one, with the second resident package replaced by
// the two event banks and the stream files added. Both banks name the master bus by its hash and
// do not define it themselves.
test::SyntheticGame Content() {
  test::SyntheticGame content = test::DefaultSyntheticGame();
  const std::uint32_t master = audio::HashName32("Master Audio Bus");
  test::audio::EventBankSpec bank{.bankId = 0x700, .eventId = audio::HashName32("Play_museum_tone"), .actionId = 0x701,
                                  .soundId = 0x702, .busId = master, .mediaId = kToneMedia,
                                  .media = {{kToneMedia, Sine(4.0)}}, .withMasterBus = false};
  // The event through which the game sound plays media of its own.
  test::audio::EventBankSpec external{.bankId = 0x710, .eventId = audio::kExternalSourceEventId, .actionId = 0x711,
                                      .soundId = 0x712, .busId = master, .mediaId = 0x999, .pluginId = 0x00080001,
                                      .withMasterBus = false};
  for (auto& file : content.archiveFiles)
    if (file.path == audio::ResidentPackages()[1])
      file.data = test::audio::WritePackage(
          {{"bnk", test::audio::WriteEventBank(bank)}, {"bnk", test::audio::WriteEventBank(external)}});
  const std::string dir = kStreamDir;
  // The two files of this name differ in length, 3 s and 2 s, so the duration of what is resolved
  // tells which one was taken.
  content.archiveFiles.push_back({dir + "both.fsm", ChunkedStream(Sine(3.0))});
  content.archiveFiles.push_back({dir + "#Eng/both.fsm", ChunkedStream(Sine(2.0))});
  content.archiveFiles.push_back({dir + "plain.fsm", ChunkedStream(Sine(1.5))});
  // Two ways to be unusable: this one is a wave file without the stream's message framing, the
  // next has proper framing around 64 bytes that are no wave file.
  content.archiveFiles.push_back({dir + "notchunked.fsm", Sine(1.0)});
  content.archiveFiles.push_back({dir + "nowav.fsm", ChunkedStream(Bytes(64, 0x55))});
  return content;
}

class MuseumMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables set in the shell that runs the tests must not change what is played, so they are
    // removed first. SDL's dummy driver keeps the tests off any real audio device.
    env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC").Unset("HV_MUTE_EVENT").Set("SDL_AUDIODRIVER", "dummy");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(Content(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    game = std::make_unique<Game>(vfs, nullptr);
    sound = std::make_unique<GameSound>(*game);
    // The language matches the "#Eng/" folder that Content() puts a stream variant in.
    ASSERT_TRUE(sound->Init(false, "Eng", false));
  }
  void TearDown() override {
    // The player is stopped through the sound front end, so this has to come before the shutdown.
    music.Stop(sound.get());
    sound->Shutdown();
  }
  // Renders `seconds` in blocks of 1024 frames with an Update after each;
  // the number of Updates that reported an end.
  int Run(double seconds, std::vector<float>* keep = nullptr) {
    int ends = 0;
    std::vector<float> out(2048);
    // Time is rounded up to whole blocks: 0.2 s is 9600 frames and renders 10 blocks, 10240
    // frames. Expected positions need room for this.
    for (std::uint64_t done = 0; done < static_cast<std::uint64_t>(seconds * kRate); done += 1024) {
      sound->System().RenderOffline(out.data(), 1024);
      if (keep != nullptr) keep->insert(keep->end(), out.begin(), out.end());
      if (music.Update(*sound)) ++ends;
    }
    return ends;
  }

  // An entry that lives as long as the test (the player keeps a pointer).
  const ArchiveEntry& Music(std::string_view id, std::string_view source, float end = 0.0f, float loopStart = 0.0f) {
    // An end of 0 stands for the whole media, as the 4 s duration in
    // SeekAndPlayLimitsAndPauseLines shows.
    return entries.emplace_back(
        ArchiveEntry{.id = id, .kind = ArchiveKind::Music, .asset = source, .end = end, .loopStart = loopStart});
  }

  // Members are destroyed in reverse order: the player goes before the entries it points to, the
  // sound front end before the game, and the game before the file system it was built on.
  test::ScopedEnv env;
  test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<Game> game;
  std::unique_ptr<GameSound> sound;
  // A list, because adding an entry does not move the earlier ones; references handed out by
  // Music() stay valid.
  std::list<ArchiveEntry> entries;
  MuseumMusic music;
  // 0x601 is written in decimal, so this is "media:1537", the number that also appears in
  // SourcesResolve.
  const std::string tone = fmt::format("media:{}", kToneMedia);
};

TEST_F(MuseumMusicTest, LoopingGoesBackOncePerPass) {
  const ArchiveEntry& entry = Music("loop_tone", tone, 3.5f, 0.5f);
  music.SetLoop(true);
  test::LogCapture log;
  ASSERT_TRUE(music.Play(vfs, *sound, entry, 0.0));
  EXPECT_EQ(music.Duration(), 3.5);
  EXPECT_EQ(log.Lines("info").back(),
            fmt::format("museum: loop_tone plays {} (3.5 s, from 0.0 s, playing id {})", tone, music.playingId));
  EXPECT_EQ(Run(9.8), 0);  // passes end at 3.5, 6.5 and 9.5 s
  const auto loops = log.LinesStartingWith("museum: loop_tone looped back to ");
  ASSERT_EQ(loops.size(), 3u);
  for (const std::string& line : loops) EXPECT_TRUE(line.starts_with("museum: loop_tone looped back to 0.5")) << line;
  EXPECT_TRUE(music.Playing());
}

// Half a second is left from the start at 0.5 s, and the run goes on for a second longer to show
// that the end is reported once. After it the player is paused at 0, so Resume starts from the
// beginning and not from the loop start.
TEST_F(MuseumMusicTest, WithoutLoopTheTrackEndsAndResumesFromTheStart) {
  const ArchiveEntry& entry = Music("end_tone", tone, 1.0f, 0.5f);
  test::LogCapture log;
  ASSERT_TRUE(music.Play(vfs, *sound, entry, 0.5));
  EXPECT_EQ(Run(1.5), 1);
  EXPECT_EQ(log.LinesStartingWith("museum: end_tone ended").size(), 1u);
  EXPECT_TRUE(log.LinesStartingWith("museum: end_tone looped").empty());
  EXPECT_EQ(music.Position(), 0.0);
  EXPECT_TRUE(music.paused);
  EXPECT_FALSE(music.Update(*sound));
  ASSERT_TRUE(music.Resume(*sound));
  EXPECT_EQ(log.Lines("info").back(), "museum: end_tone resumes at 0.0 s");
  Run(0.2);
  // The bounds are wide because Run(0.2) renders about 0.213 s and the position follows what the
  // mixer has read.
  EXPECT_GT(music.Position(), 0.1);
  EXPECT_LT(music.Position(), 0.3);
}

TEST_F(MuseumMusicTest, SeekAndPlayLimitsAndPauseLines) {
  const ArchiveEntry& entry = Music("tone", tone);  // the whole 4 s
  test::LogCapture log;
  // A place at or past the end is pulled back to the last frame, 192000 - 1 = 191999, so that
  // there is still something to play.
  const double last = 191999.0 / kRate;
  ASSERT_TRUE(music.Play(vfs, *sound, entry, 1000.0));
  EXPECT_EQ(music.Position(), last);
  // The log line gives the place that was asked for, 1000.0 s, although playback starts at the
  // last frame.
  EXPECT_TRUE(log.Lines("info").back().starts_with("museum: tone plays " + tone + " (4.0 s, from 1000.0 s"));
  music.Seek(*sound, -3.0);
  EXPECT_EQ(music.Position(), 0.0);
  EXPECT_EQ(log.Lines("info").back(), "museum: tone at 0.0 s");
  music.Seek(*sound, 50.0);
  EXPECT_EQ(music.Position(), last);
  music.Seek(*sound, 1.0);
  Run(0.5);
  const double at = music.Position();
  EXPECT_NEAR(at, 1.5, 0.05);
  music.Pause(*sound);
  EXPECT_EQ(log.Lines("info").back(), fmt::format("museum: tone paused at {:.1f} s", at));
  // Pausing gives up the playing id; the place is kept in the player, and Resume makes a new start
  // from it.
  EXPECT_EQ(music.playingId, 0u);
  Run(0.2);
  EXPECT_EQ(music.Position(), at) << "a paused track holds its place";
  music.Seek(*sound, 2.0);  // while paused only the place moves
  EXPECT_EQ(music.playingId, 0u);
  EXPECT_EQ(music.Position(), 2.0);
  ASSERT_TRUE(music.Resume(*sound));
  EXPECT_EQ(log.Lines("info").back(), "museum: tone resumes at 2.0 s");
  EXPECT_FALSE(music.Resume(*sound)) << "not paused";
  music.Stop(sound.get());
  EXPECT_EQ(log.Lines("info").back(), "museum: tone stops");
  EXPECT_EQ(music.Position(), 0.0);
  EXPECT_EQ(music.Duration(), 0.0);
}

// A seek or a resume stops the playing reader with a short fade, so the mixer
// reads it a little longer; a reader over the state it was started with
// stands for it here. Its reads must not move the new start's position.
TEST_F(MuseumMusicTest, AReaderFadingOutLeavesThePositionOfTheNextStart) {
  const ArchiveEntry& entry = Music("tone", tone);  // the whole 4 s
  ASSERT_TRUE(music.Play(vfs, *sound, entry, 0.5));
  // Has to be called before the seek or resume under test: it takes music.state as it is at that
  // moment, as the reader then playing would have it.
  auto fading = [&] {
    auto inner = OpenIndexMedia();
    const std::uint64_t at = music.state->position.load();
    inner->Seek(at);
    return std::make_unique<TrackReader>(std::move(inner), 1, at, 4ull * kRate, 0, music.state);
  };
  std::vector<float> out(1024);

  std::unique_ptr<TrackReader> old = fading();
  music.Seek(*sound, 2.0);
  // If this read still reached the shown position, it would stand 1024 frames after 0.5 s, at
  // about 0.52 s, and not at 2.0 s.
  ASSERT_EQ(old->Read(out.data(), 1024), 1024u);
  EXPECT_EQ(music.Position(), 2.0);
  // A second skip from the shown place goes on from the first.
  old = fading();
  music.Seek(*sound, music.Position() + 1.0);
  ASSERT_EQ(old->Read(out.data(), 1024), 1024u);
  EXPECT_EQ(music.Position(), 3.0);
  // A pause in the fade keeps the sought place, and so does the resume.
  old = fading();
  music.Seek(*sound, 1.0);
  ASSERT_EQ(old->Read(out.data(), 1024), 1024u);
  music.Pause(*sound);
  EXPECT_EQ(music.Position(), 1.0);
  // Taken from the state the paused player holds, so the resume too has to keep its position apart
  // from earlier readers.
  old = fading();
  ASSERT_TRUE(music.Resume(*sound));
  ASSERT_EQ(old->Read(out.data(), 1024), 1024u);
  EXPECT_EQ(music.Position(), 1.0);
}

// The loop setting takes effect in the middle of a track. From 1.5 s the end at 2.0 s comes after
// half a second and wraps to 0.5 s; a second of running leaves the place near 1.0 s. With the loop
// off again the end is one more second away, inside the 2 s run.
TEST_F(MuseumMusicTest, LoopSwitchedDuringPlay) {
  const ArchiveEntry& entry = Music("switch", tone, 2.0f, 0.5f);
  ASSERT_TRUE(music.Play(vfs, *sound, entry, 1.5));
  test::LogCapture log;
  music.SetLoop(true);
  EXPECT_EQ(log.Lines("info").back(), "museum: loop on");
  EXPECT_EQ(Run(1.0), 0) << "wraps instead of ending";
  EXPECT_EQ(log.LinesStartingWith("museum: switch looped back to").size(), 1u);
  music.SetLoop(false);
  EXPECT_EQ(Run(2.0), 1) << "ends at the next end point";
  EXPECT_FALSE(music.loop);
}

TEST_F(MuseumMusicTest, SourcesResolve) {
  struct Case {
    std::string source;
    double duration;  // 0: no media
  };
  const std::string dir = std::string("stream:") + kStreamDir;
  // A number is read up to the first character that is no digit, so "1537trailing" still resolves.
  // A plus sign, no digits at all, and 4294967296, which is 2^32 and too large for a 32-bit id,
  // give nothing. 99 is well formed, but the banks hold no such media.
  const Case cases[] = {
      {dir + "both.fsm", 2.0},   // the "#Eng/" variant first
      {dir + "plain.fsm", 1.5},  // no variant: the path itself
      {dir + "missing.fsm", 0.0},
      {"stream:", 0.0},
      {tone, 4.0},
      {tone + "trailing", 4.0},
      {"media:4294967296", 0.0},
      {"media:", 0.0},
      {"media:+1537", 0.0},
      {"media:99", 0.0},
      {"sound:1537", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const SharedMedia media = MuseumMusic::ResolveTrackMedia(vfs, *sound, c.source);
    if (c.duration == 0.0) {
      EXPECT_EQ(media, nullptr);
    } else {
      ASSERT_NE(media, nullptr);
      EXPECT_EQ(static_cast<double>(media->FrameCount()) / media->Wave().sampleRate, c.duration);
    }
  }
}

TEST_F(MuseumMusicTest, BadStreamsLeaveThePlayerIdle) {
  const std::string dir = std::string("stream:") + kStreamDir;
  // Set before the failing plays, so that the check below can tell a kept setting from a default.
  music.SetLoop(true);
  struct Case {
    std::string source;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {dir + "notchunked.fsm", {"museum: no media for bad (" + dir + "notchunked.fsm)"}},
      {dir + "nowav.fsm",
       {fmt::format("museum: stream {}nowav.fsm unreadable: not a RIFF/WAVE file", kStreamDir),
        "museum: no media for bad (" + dir + "nowav.fsm)"}},
      {"media:4294967296", {"museum: no media for bad (media:4294967296)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const ArchiveEntry& entry = Music("bad", c.source);
    test::LogCapture log;
    EXPECT_FALSE(music.Play(vfs, *sound, entry, 0.0));
    // Compares the whole list, so a further warning would fail too. The stream without a wave file
    // gives two: the reason first, then the player's own line.
    EXPECT_EQ(log.Lines("warn"), c.warnings);
    EXPECT_EQ(music.entry, nullptr);
    EXPECT_EQ(music.media, nullptr);
    EXPECT_EQ(music.playingId, 0u);
    EXPECT_FALSE(music.Playing());
    EXPECT_TRUE(music.loop) << "the loop setting stays";
    EXPECT_FALSE(music.Update(*sound));
  }
}

// sox hears the looped sine's frequency, and the loop joins two whole
// periods with no step larger than the sine's own.
TEST_F(MuseumMusicTest, ALoopedSineStaysWholeAcrossItsEnd) {
  // A missing sox fails the test; it is not skipped.
  ASSERT_TRUE(std::filesystem::exists(test::audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  // 440 Hz repeats every 48000 / 440 frames: 1 s and 2 s both fall on period starts.
  const ArchiveEntry& entry = Music("sine", tone, 2.0f, 1.0f);
  music.SetLoop(true);
  ASSERT_TRUE(music.Play(vfs, *sound, entry, 1.5));
  std::vector<float> out;
  // Starting at 1.5 s, the wrap at 2.0 s comes about half a second into the output, well inside
  // the range searched below.
  Run(1.0, &out);
  std::vector<float> left(out.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
  // Steps in the first 0.2 s of steady tone (after the voice's start) give the sine's own.
  float ownStep = 0.0f;
  for (std::size_t i = 4800; i < 9600; ++i) ownStep = std::max(ownStep, std::fabs(left[i + 1] - left[i]));
  // Guards the comparison: in silence both steps would be 0 and the test would pass. At 440 Hz the
  // largest step is about 0.058 times the amplitude, so this asks for an amplitude of at least
  // 0.17 or so.
  ASSERT_GT(ownStep, 0.01f);
  float worst = 0.0f;
  for (std::size_t i = 4800; i + 1 < left.size(); ++i) worst = std::max(worst, std::fabs(left[i + 1] - left[i]));
  // A join out of phase would show as a jump between two neighbouring samples; the 2 % leaves room
  // for rounding.
  EXPECT_LE(worst, ownStep * 1.02f);

  // Written as a 16-bit stereo WAV for sox.
  std::vector<std::int16_t> pcm(out.size());
  // Clamping first keeps the scaled value within 16 bits: 1.0 becomes 32767, and a peak above it
  // does not overflow.
  for (std::size_t i = 0; i < out.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(out[i], -1.0f, 1.0f) * 32767.0f));
  const Bytes wav = test::WriteRiffWave(
      {test::FmtChunk({.channels = 2, .bytesPerSecond = kRate * 4, .blockAlign = 4}),
       test::DataChunk(test::Pcm16Bytes(pcm))});
  const std::filesystem::path path = dir / "looped.wav";
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(wav.data(), 1, wav.size(), f);
  std::fclose(f);
  // The trim drops the first 0.1 s, the same stretch that the step search leaves out at the
  // voice's start.
  const test::audio::SoxStats heard = test::audio::SoxStat(path, {}, {"trim", "0.1"});
  ASSERT_TRUE(heard.ok) << heard.error;
  EXPECT_NEAR(heard.roughFrequency, 440.0, 20.0);
}

}  // namespace
}  // namespace hv::game
