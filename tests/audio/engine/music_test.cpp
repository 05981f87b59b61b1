// Music players: segments placed from exit cue to entry cue, the clips of
// their tracks as voices, sub-track choice, playlist walks, fades, stop and
// pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "engine_rig.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::MusicRanSeqObject;
using hv::audio::MusicSegmentObject;
using hv::audio::MusicTrackObject;
using hv::audio::PlaylistItem;
using hv::audio::TrackSourceInfo;
using hv::audio::Voice;
using hv::test::audio::ActionCode;
using hv::test::audio::EngineRig;
using hv::test::audio::kPlayAction;
using hv::test::audio::PcmMedia;
using Access = hv::audio::SoundEngineTestAccess;

// Segments 0x40 to 0x42 give their tracks the ids 0x50 to 0x52, so 0x60 is free for the playlist.
constexpr std::uint32_t kPlaylist = 0x60;

// Segment `id` of `durationMs` with `markers` (ms) and one track `id` + 0x10
// of `clips`, under `parent`; media 1, 2 and 3 are ten seconds long.
MusicTrackObject& AddSegment(EngineRig& r, std::uint32_t id, double durationMs, std::vector<double> markers,
                             std::vector<TrackSourceInfo> clips, std::uint32_t parent = 0) {
  MusicSegmentObject& segment = r.b.Add<MusicSegmentObject>(10, id);
  segment.music.node.parentId = parent;
  segment.duration = durationMs;
  // The earliest marker serves as the entry cue and the latest as the exit cue, in whatever order
  // they are listed: {8500, 500} enters at 500 ms and exits at 8500 ms. With no markers the
  // segment runs from 0 to its duration.
  for (const double m : markers) segment.markers.push_back({0, m, {}});
  segment.music.children = {id + 0x10};
  MusicTrackObject& track = r.b.Add<MusicTrackObject>(11, id + 0x10);
  track.node.parentId = id;
  track.playlist = std::move(clips);
  // 480000 frames at 48 kHz are the ten seconds. Ids past 3 get no media here, which the
  // missing-media test relies on when it uses source 9.
  for (std::uint32_t m = 1; m <= 3; ++m)
    if (!r.media.contains(m)) r.media[m] = PcmMedia(m, 480000);
  return track;
}

// Times are in milliseconds. The clip plays its source from the beginning unless the caller sets a
// trim afterwards.
TrackSourceInfo Clip(std::uint32_t source, double playAt, double durationMs, std::uint32_t subTrack = 0) {
  TrackSourceInfo clip;
  clip.trackIndex = subTrack;
  clip.sourceId = source;
  clip.playAt = playAt;
  clip.sourceDuration = durationMs;
  return clip;
}

PlaylistItem Leaf(std::uint32_t segment, std::int16_t loops = 1) {
  PlaylistItem item;
  item.segmentId = segment;
  item.loopCount = loops;
  return item;
}

// The tests use kind 0 for a continuous sequence, 1 for a step sequence and 2 for a random order.
// A loop count of 0 repeats for ever, and a negative one gives a single pass.
PlaylistItem Group(std::int32_t kind, std::int16_t loops, std::vector<PlaylistItem> children) {
  PlaylistItem item;
  item.type = kind;
  item.loopCount = loops;
  item.children = std::move(children);
  return item;
}

// A playlist 0x60 with `root`, played by event 0x900.
void AddPlaylist(EngineRig& r, PlaylistItem root) {
  r.b.Add<MusicRanSeqObject>(13, kPlaylist).root = std::move(root);
  r.EventAction(0x900, 0x800, kPlayAction, kPlaylist);
}

// Segments 0x40 (A) and 0x41 (B) of the playlist, one second each, one clip each.
void AddTwoSegments(EngineRig& r) {
  AddSegment(r, 0x40, 1000.0, {}, {Clip(1, 0.0, 1000.0)}, kPlaylist);
  AddSegment(r, 0x41, 1000.0, {}, {Clip(2, 0.0, 1000.0)}, kPlaylist);
}

// The segments of the clip voices started in the next `seconds` seconds and
// on the frame after, by their track.
std::vector<std::uint32_t> SegmentsPlayed(EngineRig& r, int seconds) {
  // The extra frame matters: a segment due exactly at the end of the span, such as frame 48000
  // after one second, has a voice only once that frame is rendered. A track's id is its segment's
  // plus 0x10, so subtracting 0x10 from the voice's node gives the segment.
  std::vector<std::uint32_t> segments;
  r.FramesSeeing(static_cast<std::uint64_t>(seconds) * 48000 + 1, 4800,
                 [&](const Voice& v) { segments.push_back(v.node->id - 0x10); });
  return segments;
}

TEST(SoundEngineMusic, SegmentsFollowFromExitCueToEntryCue) {
  EngineRig r;
  AddSegment(r, 0x40, 9000.0, {8500.0, 500.0}, {Clip(1, 0.0, 9000.0)});
  AddSegment(r, 0x41, 4000.0, {}, {Clip(2, 0.0, 4000.0)});
  AddSegment(r, 0x42, 4000.0, {}, {Clip(3, 0.0, 4000.0)});
  AddPlaylist(r, Group(0, 1, {Leaf(0x40), Leaf(0x41), Leaf(0x42)}));
  r.Build();
  r.Until(1000);
  r.Post(0x900);
  std::vector<Voice*> voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 1u);
  // The exit at 8500 ms is frame 408000 and the entry at 500 ms is frame 24000, so the next
  // segment is due 384000 frames after this one starts. The clip's region still runs to 432000,
  // its full 9000 ms, and so sounds 24000 frames into the next segment.
  EXPECT_EQ(voices[0]->startFrame, 1000u);
  EXPECT_EQ(voices[0]->regionStart, 24000u);
  EXPECT_EQ(voices[0]->regionEnd, 432000u);
  EXPECT_EQ(voices[0]->loopsLeft, 0);
  ASSERT_EQ(Access::MusicPlayers(r.E()).size(), 1u);
  EXPECT_EQ(Access::MusicPlayers(r.E())[0]->nextTime, 1000u + 384000u);

  // Each clip's voice ends with its clip, so each is looked at while it plays.
  r.Until(1000 + 384000 + 1);
  voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0]->startFrame, 1000u + 384000u);
  EXPECT_EQ(voices[0]->regionStart, 0u);
  r.Until(1000 + 384000 + 192000 + 1);
  voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0]->startFrame, 1000u + 384000u + 192000u);
}

// Entry cue at 500 ms: clips must reach more than 0.01 ms past it (or past
// their own start); one that starts later begins part-way into the segment.
TEST(SoundEngineMusic, ClipsBeforeTheEntryCueAreCut) {
  EngineRig r;
  TrackSourceInfo trimmed = Clip(3, 100.0, 1000.0);
  trimmed.beginTrimOffset = 600.0;  // starts at 700 ms
  // The first clip reaches only 0.005 ms past the entry and is cut, while the second reaches 0.02
  // ms past it and stays. The last starts after the entry but is itself just 0.005 ms long, so it
  // is cut too.
  AddSegment(r, 0x40, 2000.0, {500.0, 1500.0},
             {Clip(1, 0.0, 500.005), Clip(2, 0.0, 500.02), trimmed, Clip(1, 800.0, 0.005)});
  r.EventAction(0x900, 0x800, kPlayAction, 0x40);
  r.Build();
  r.Post(0x900);
  const std::vector<Voice*> voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices[0]->media->Id(), 2u);
  EXPECT_EQ(voices[1]->media->Id(), 3u);
  EXPECT_EQ(voices[1]->startFrame, 9600u);  // 200 ms past the entry
  // The 600 ms trim is skipped in the media, 600 * 48 = 28800, and the region ends at the clip's
  // full 1000 ms, frame 48000.
  EXPECT_EQ(voices[1]->regionStart, 28800u);
  EXPECT_EQ(voices[1]->regionEnd, 48000u);
}

TEST(SoundEngineMusic, SubTracksOfRandomAndSequenceTracks) {
  EngineRig r;
  MusicTrackObject& random =
      AddSegment(r, 0x40, 1000.0, {}, {Clip(1, 0, 500, 0), Clip(2, 0, 500, 1), Clip(3, 0, 500, 2)});
  random.trackType = 1;
  random.subTrackCount = 3;
  MusicTrackObject& sequence =
      AddSegment(r, 0x41, 1000.0, {}, {Clip(1, 0, 500, 0), Clip(2, 0, 500, 1), Clip(3, 0, 500, 2)});
  sequence.trackType = 2;
  sequence.subTrackCount = 3;
  // The track type stays at its default here, which plays all sub-tracks together: two voices from
  // one post, where the random track gives one.
  MusicTrackObject& every = AddSegment(r, 0x42, 1000.0, {}, {Clip(1, 0, 500, 0), Clip(2, 0, 500, 1)});
  every.subTrackCount = 2;
  r.EventAction(0x901, 0x801, kPlayAction, 0x40);
  r.EventAction(0x903, 0x803, kPlayAction, 0x42);
  AddPlaylist(r, Leaf(0x41, 4));
  r.Build();

  r.Post(0x901);
  EXPECT_EQ(r.NewVoices().size(), 1u);
  r.Post(0x903);
  EXPECT_EQ(r.NewVoices().size(), 2u);

  // Voices made by the post itself are collected first, then those that start while time runs. The
  // earlier posts' voices were already taken by NewVoices, so they do not appear in the list.
  const auto sources = [&](int seconds) {
    std::vector<std::uint32_t> ids;
    for (const Voice* v : r.NewVoices()) ids.push_back(v->media->Id());
    r.FramesSeeing(static_cast<std::uint64_t>(seconds) * 48000, 4800,
                   [&](const Voice& v) { ids.push_back(v.media->Id()); });
    return ids;
  };
  r.Post(0x900);
  // Four passes over three sub-tracks wrap round to the first. The segments take four seconds, so
  // the fifth lets this player finish before the next post.
  EXPECT_EQ(sources(5), (std::vector<std::uint32_t>{1, 2, 3, 1}));
  r.Post(0x900);  // a new player counts from sub-track 0
  EXPECT_EQ(sources(4), (std::vector<std::uint32_t>{1, 2, 3, 1}));
}

TEST(SoundEngineMusic, PlaylistWalks) {
  struct Case {
    const char* name;
    PlaylistItem root;
    int seconds;
    std::vector<std::uint32_t> segments;
    bool over;  // no segment waits after the last
  };
  // The seconds leave room for a finished walk to play out its last clip; an endless walk is cut
  // off just as its last listed segment starts. The step sequence stays on its first child on
  // every pass seen here.
  const std::vector<Case> cases = {
      {"continuous sequence twice", Group(0, 2, {Leaf(0x40), Leaf(0x41)}), 6, {0x40, 0x41, 0x40, 0x41}, true},
      {"continuous sequence for ever",
       Group(0, 0, {Leaf(0x40), Leaf(0x41)}),
       6,
       {0x40, 0x41, 0x40, 0x41, 0x40, 0x41},
       false},
      {"step sequence", Group(1, 0, {Leaf(0x40), Leaf(0x41)}), 4, {0x40, 0x40, 0x40, 0x40}, false},
      {"leaf three times", Group(0, 1, {Leaf(0x40, 3), Leaf(0x41)}), 6, {0x40, 0x40, 0x40, 0x41}, true},
      {"negative loop count: one pass", Group(0, -1, {Leaf(0x40), Leaf(0x41)}), 4, {0x40, 0x41}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig r;
    AddTwoSegments(r);
    AddPlaylist(r, c.root);
    r.Build();
    r.Post(0x900);
    std::vector<std::uint32_t> segments;
    for (const Voice* v : r.NewVoices()) segments.push_back(v->node->id - 0x10);
    // The post already started the segment at second 0, so one second less remains. In the endless
    // case the sixth segment starts exactly at five seconds, on the extra frame.
    const std::vector<std::uint32_t> later = SegmentsPlayed(r, c.seconds - 1);
    segments.insert(segments.end(), later.begin(), later.end());
    EXPECT_EQ(segments, c.segments);
    // A walk that is over ends its player with the last clip's voice.
    const auto& players = Access::MusicPlayers(r.E());
    if (c.over) {
      EXPECT_TRUE(players.empty());
    } else {
      ASSERT_EQ(players.size(), 1u);
      EXPECT_TRUE(players[0]->nextScheduled);
    }
  }
}

// Random kinds draw their order from the engine's generator: a seed repeats it.
TEST(SoundEngineMusic, ARandomPlaylistRepeatsWithTheSeed) {
  std::vector<std::vector<std::uint32_t>> runs;
  for (int run = 0; run < 2; ++run) {
    EngineRig r;
    AddTwoSegments(r);
    AddSegment(r, 0x42, 1000.0, {}, {Clip(3, 0.0, 1000.0)});
    AddPlaylist(r, Group(2, 0, {Leaf(0x40), Leaf(0x41), Leaf(0x42)}));
    r.Build();
    // The seed is queued before the post, so the playlist's first draw already comes from the
    // seeded generator.
    r.E().QueueSeedRandom(7);
    r.Post(0x900);
    runs.push_back(SegmentsPlayed(r, 12));
    // The order within a pass is random, so the first three are sorted before comparing: each
    // segment must come up once before any repeats.
    std::vector<std::uint32_t> pass(runs.back().begin(), runs.back().begin() + 3);
    std::sort(pass.begin(), pass.end());
    EXPECT_EQ(pass, (std::vector<std::uint32_t>{0x40, 0x41, 0x42}));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(SoundEngineMusic, ThePlayerEndsWithItsLastClip) {
  EngineRig r;
  AddTwoSegments(r);
  AddPlaylist(r, Group(0, 1, {Leaf(0x40), Leaf(0x41)}));
  r.EventAction(0x901, 0x801, kPlayAction, kPlaylist).props = {{15, 300.0f}};
  r.Build();
  const std::uint32_t id = r.Post(0x901);
  const std::vector<Voice*> first = r.NewVoices();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->playFade.length, hv::audio::RampFrames(300.0f));
  // The first segment's clip ends after a second; only the first voice fades in.
  std::vector<std::uint64_t> fades;
  r.FramesSeeing(48001, 4800, [&](const Voice& v) { fades.push_back(v.playFade.length); });
  EXPECT_EQ(fades, std::vector<std::uint64_t>{0});
  // At frame 48001 the second and last segment has just started. Nothing is scheduled after it,
  // yet the player and its playing id live on until that clip ends at 96000.
  EXPECT_FALSE(Access::MusicPlayers(r.E()).at(0)->nextScheduled);
  EXPECT_TRUE(r.E().IsPlaying(id));
  r.Frames(48000);
  EXPECT_TRUE(Access::MusicPlayers(r.E()).empty());
  EXPECT_FALSE(r.E().IsPlaying(id));
}

TEST(SoundEngineMusic, TraceLinesOfSegmentsAndItems) {
  EngineRig r;
  AddSegment(r, 0x40, 9000.0, {8500.0, 500.0}, {Clip(1, 0.0, 9000.0)});
  r.EventAction(0x900, 0x800, kPlayAction, 0x40);
  auto& container = r.b.Add<hv::audio::RanSeqObject>(5, 0x30);
  container.continuous = true;
  container.sequence = true;
  container.playlist = {{0x10, 1}, {0x11, 1}};
  r.b.Sound(0x10, 0x30, 1);
  r.EventAction(0x901, 0x801, kPlayAction, 0x30);
  {
    // The variable is set only while the engine is built, and the later posts are still traced, so
    // the engine reads it during construction.
    hv::test::ScopedEnv env;
    env.Set("HV_AUDIO_TRACE", "1");
    r.Build();
  }
  hv::test::LogCapture log;
  r.Until(48000);
  r.Post(0x900);
  r.Post(0x901);
  // Ids are printed in decimal: segment 0x40 shows as 64 and sound 0x10 as 16. Frame 48000 is the
  // time 1.0000.
  EXPECT_EQ(
      log.LinesStartingWith("audio 1.0000: music"),
      std::vector<std::string>{"audio 1.0000: music 1 segment 64 at 1.000000, entry 500 ms, exit 8500 ms, 1 voices"});
  EXPECT_EQ(log.LinesStartingWith("audio 1.0000: sequencer"),
            std::vector<std::string>{"audio 1.0000: sequencer 3 item 0 (16) at 1.0000, 1 left in pass, loops -1"});
}

TEST(SoundEngineMusic, AMissingClipMediaWarnsOnceAndTheOthersPlay) {
  EngineRig r;
  AddSegment(r, 0x40, 1000.0, {}, {Clip(9, 0.0, 1000.0), Clip(1, 0.0, 1000.0)});
  r.EventAction(0x900, 0x800, kPlayAction, 0x40);
  r.Build();
  hv::test::LogCapture log;
  r.Post(0x900);
  r.Post(0x900);
  // Each post still plays its clip of media 1, and the second post adds no further warning.
  EXPECT_EQ(r.NewVoices().size(), 2u);
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"audio: music media 9 not loaded"});
}

TEST(SoundEngineMusic, StopAndPauseHoldTheNextSegment) {
  EngineRig r;
  AddTwoSegments(r);
  AddPlaylist(r, Group(0, 0, {Leaf(0x40), Leaf(0x41)}));
  r.EventAction(0x950, 0x850, ActionCode(2, 2), kPlaylist);
  r.EventAction(0x951, 0x851, ActionCode(3, 2), kPlaylist);
  r.EventAction(0x952, 0x852, ActionCode(1, 2), kPlaylist);
  r.Build();
  const std::uint32_t id = r.Post(0x900);
  // Taking the first segment's voice here means that later calls report new segments alone.
  r.NewVoices();
  r.Until(12000);
  r.Post(0x950);
  r.Until(60000);
  // The next segment was due at 48000, which has passed while paused.
  EXPECT_TRUE(r.NewVoices().empty());
  r.Post(0x951);  // paused 48000 frames: the next segment at 96000
  r.Until(96001);
  std::vector<Voice*> voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0]->startFrame, 96000u);

  r.Post(0x952);
  // Two seconds is long enough for further segments of this endless playlist to start had the stop
  // not ended its player.
  r.Frames(96000);
  EXPECT_TRUE(r.NewVoices().empty());
  EXPECT_TRUE(Access::MusicPlayers(r.E()).empty());
  EXPECT_FALSE(r.E().IsPlaying(id));
}

}  // namespace
