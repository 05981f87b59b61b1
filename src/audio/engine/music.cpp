// Interactive music: a music player walks a music playlist (or plays one
// segment), starts the clips of each segment's tracks as voices at
// sample-exact frames, and schedules the next segment at the present one's
// exit cue so that the next entry cue falls on it. Transition rules,
// stingers and segment fades of the banks are not used: segments follow
// each other back to back. Render thread only.
#include <algorithm>
#include <numeric>
#include <random>
#include <utility>

#include "core/log.h"
#include "audio/engine/sound_engine.h"

namespace hv::audio {
namespace {

constexpr std::uint8_t kMusicSegmentType = 10;
constexpr std::uint8_t kMusicTrackType = 11;
constexpr std::uint8_t kMusicRanSeqType = 13;
// Track kinds: every clip plays, or the clips of one sub-track picked at
// random or in sequence; other kinds play sub-track 0.
constexpr std::uint32_t kTrackRandom = 1;
constexpr std::uint32_t kTrackSequence = 2;
// Playlist item kinds: 0 continuous sequence, 1 step sequence, 2 continuous
// random, 3 step random.
bool IsRandomKind(std::int32_t kind) { return kind == 2 || kind == 3; }
bool IsStepKind(std::int32_t kind) { return kind == 1 || kind == 3; }
// A walk that finds no segment in this many steps is over.
constexpr int kMaxPlaylistSteps = 4096;
// A clip must reach this far past the entry cue (or its own start) to play.
constexpr double kMinClipMs = 0.01;

PlaylistLevel LevelFor(const PlaylistItem& item) {
  PlaylistLevel level;
  level.item = &item;
  level.order.resize(item.children.size());
  std::iota(level.order.begin(), level.order.end(), std::uint64_t{0});
  return level;
}

// Entry cue: the first marker; exit cue: the last; without markers the
// segment's start and its duration.
std::pair<double, double> Cues(const MusicSegmentObject& segment) {
  if (segment.markers.empty()) return {0.0, segment.duration};
  double entry = segment.markers.front().position;
  double exit = entry;
  for (const MusicMarker& marker : segment.markers) {
    entry = std::min(entry, marker.position);
    exit = std::max(exit, marker.position);
  }
  return {entry, exit};
}

}  // namespace

std::uint64_t SoundEngine::PlayMusic(const NodeInfo& node, const PlayContext& context) {
  std::unique_ptr<MusicPlayer> owned = TakeSparePlayer(spareMusicPlayers_);
  MusicPlayer& m = *owned;
  m.id = nextInstanceId_++;
  m.playingId = context.playingId;
  m.gameObject = context.gameObject;
  m.node = &node;
  m.layers = context.layers;
  m.firstFadeMs = context.fadeInMs;
  m.firstFadeShape = static_cast<std::int32_t>(context.fadeInCurve);
  std::uint32_t segment = node.id;
  if (node.object->type == kMusicRanSeqType) {
    m.playlist = dynamic_cast<const MusicRanSeqObject*>(node.object);
    if (!m.playlist) return 0;  // the player is dropped
    m.cursor.push_back(LevelFor(m.playlist->root));
    segment = NextPlaylistSegment(m);
  }
  if (segment == 0) return 0;
  HoldPlayingId(m.playingId);
  const std::uint32_t id = m.id;
  musicPlayers_.push_back(std::move(owned));
  StartSegment(m, segment, context.startFrame);
  return id;
}

std::uint32_t SoundEngine::NextPlaylistSegment(MusicPlayer& player) {
  for (int step = 0; step < kMaxPlaylistSteps; ++step) {
    if (player.cursor.empty()) return 0;
    PlaylistLevel& level = player.cursor.back();
    const PlaylistItem& item = *level.item;
    if (item.children.empty()) {
      if (item.segmentId != 0 && (item.loopCount == 0 || level.passesDone < item.loopCount)) {
        ++level.passesDone;
        return item.segmentId;
      }
      player.cursor.pop_back();
      continue;
    }
    if (level.position < level.order.size()) {
      if (level.position == 0 && IsRandomKind(item.type)) {
        for (std::size_t i = level.order.size() - 1; i > 0; --i) {
          std::uniform_int_distribution<std::size_t> pick(0, i);
          std::swap(level.order[i], level.order[pick(random_)]);
        }
      }
      const PlaylistItem& child = item.children[level.order[level.position]];
      ++level.position;
      if (IsStepKind(item.type)) level.position = level.order.size();
      player.cursor.push_back(LevelFor(child));  // `level` is not used past here
      continue;
    }
    ++level.passesDone;
    if (item.loopCount != 0 && level.passesDone >= item.loopCount) {
      player.cursor.pop_back();
    } else {
      level.position = 0;
    }
  }
  return 0;
}

void SoundEngine::StartSegment(MusicPlayer& player, std::uint32_t segmentId, std::uint64_t start) {
  player.nextScheduled = false;
  const HircObject* object = banks_->FindObject(segmentId);
  const auto* segment =
      object && object->type == kMusicSegmentType ? dynamic_cast<const MusicSegmentObject*>(object) : nullptr;
  if (!segment || player.stopping) {
    FinishMusicPlayer(player);
    return;
  }
  player.currentSegment = segmentId;
  const auto [entry, exit] = Cues(*segment);

  for (const std::uint32_t trackId : segment->music.children) {
    const NodeInfo* trackNode = FindNode(trackId);
    if (!trackNode || trackNode->object->type != kMusicTrackType) continue;
    const auto* track = dynamic_cast<const MusicTrackObject*>(trackNode->object);
    if (!track) continue;
    const std::uint32_t count = track->subTrackCount;
    std::uint32_t k = 0;
    if (track->trackType == kTrackSequence && count >= 2) {
      k = player.trackCounters[trackId]++ % count;
    } else if (track->trackType == kTrackRandom && count >= 2) {
      k = static_cast<std::uint32_t>(Random01() * static_cast<float>(count)) % count;
    }
    for (const TrackSourceInfo& clip : track->playlist) {
      if (track->trackType != 0 && clip.trackIndex != k) continue;
      std::shared_ptr<const Media> media = banks_->FindMedia(clip.sourceId);
      if (!media) {
        if (FirstReport(clip.sourceId)) LogWarn("audio: music media {} not loaded", clip.sourceId);
        continue;
      }
      const double clipStart = clip.playAt + clip.beginTrimOffset;
      const double clipEnd = clip.playAt + clip.sourceDuration + clip.endTrimOffset;
      const double s = std::max(entry, clipStart);
      if (!(clipEnd > s + kMinClipMs)) continue;
      PlayContext context;
      context.playingId = player.playingId;
      context.gameObject = player.gameObject;
      context.startFrame = start + MsToFrames(s - entry);
      if (player.firstFadePending) {
        context.fadeInMs = player.firstFadeMs;
        context.fadeInCurve = static_cast<std::uint32_t>(player.firstFadeShape);
      }
      context.layers = player.layers;
      Voice* voice = StartVoice(*trackNode, context, std::move(media), MsToFrames(s - clip.playAt),
                                MsToFrames(clipEnd - clip.playAt));
      if (!voice) continue;
      voice->musicPlayerId = player.id;
      ++player.liveVoices;
    }
  }
  player.firstFadePending = false;
  if (trace_) {
    LogDebug("audio {:.4f}: music {} segment {} at {:.6f}, entry {} ms, exit {} ms, {} voices",
             static_cast<double>(now_) / 48000.0, player.id, segmentId, static_cast<double>(start) / 48000.0, entry,
             exit, player.liveVoices);
  }
  player.nextSegment = 0;
  if (player.playlist) {
    player.nextSegment = NextPlaylistSegment(player);
    player.nextScheduled = player.nextSegment != 0;
    if (player.nextScheduled) {
      player.nextTime = start + MsToFrames(exit - entry);
      ScheduleStep(player.nextTime, ScheduledStep::kMusic, player.id);
    }
  }
  FinishMusicPlayer(player);
}

void SoundEngine::FinishMusicPlayer(MusicPlayer& player) {
  if (player.done || player.liveVoices > 0 || (player.nextScheduled && !player.stopping)) return;
  player.done = true;
  ReleasePlayingId(player.playingId);
}

MusicPlayer* SoundEngine::FindMusicPlayer(std::uint32_t id) {
  if (id == 0) return nullptr;
  for (const auto& player : musicPlayers_)
    if (player->id == id) return player.get();
  return nullptr;
}

}  // namespace hv::audio
