// The music objects of a bank's hierarchy: segments, tracks, random/sequence
// containers with their play-list trees, and switch containers.
//
// MusicSegment (10): music head (music_params.h); f64 duration (ms); u32
//   marker count, each {u32 id, f64 position (ms), u32 name length L, L name
//   bytes}; trailing zero bytes of a name are dropped (zeros inside stay).
// MusicTrack (11): u32 source count and that many source data blocks; u32
//   play-list count P and, when P > 0, P x {u32 track index, u32 source id,
//   f64 play-at, f64 begin trim, f64 end trim, f64 source duration} and a
//   u32 sub-track count; u32 clip automation count, each {u32 clip index,
//   u32 automation type, u32 point count, graph points}; node parameters;
//   u32 track type; s32 look-ahead time (ms).
// MusicSwitchCntr (12): music head, transition rules; the rest of the body is
//   consumed and dropped.
// MusicRanSeqCntr (13): music head; transition rules; u32 play-list item
//   count (stored, it does not bound the tree); one root play-list item.
// Play-list item, 26 bytes then its children depth first: u32 segment id,
//   u32 item id, u32 child count, s32 type, s16 loop count, u32 weight,
//   u16 avoid-repeat count, u8 use weight, u8 shuffle. Items nest at most
//   kMaxPlaylistDepth levels below the root ("music playlist too deep").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/music_params.h"
#include "audio/banks/node_params.h"
#include "audio/banks/positioning.h"

namespace hv::audio {

inline constexpr int kMaxPlaylistDepth = 64;

struct MusicMarker {
  std::uint32_t id = 0;
  double position = 0.0;  // milliseconds from the segment's start
  std::string name;       // empty when the file gives none
};

struct MusicSegmentObject : HircObject {
  MusicNodeParams music;
  double duration = 0.0;  // milliseconds
  std::vector<MusicMarker> markers;
};

// One clip of a track's time line.
struct TrackSourceInfo {
  std::uint32_t trackIndex = 0;  // the sub-track
  std::uint32_t sourceId = 0;
  double playAt = 0.0;  // milliseconds
  double beginTrimOffset = 0.0;
  double endTrimOffset = 0.0;
  double sourceDuration = 0.0;
};

struct ClipAutomation {
  std::uint32_t clipIndex = 0;
  std::uint32_t automationType = 0;  // as read
  std::vector<GraphPoint> points;
};

struct MusicTrackObject : HircObject {
  std::vector<SourceData> sources;
  std::vector<TrackSourceInfo> playlist;
  std::uint32_t subTrackCount = 0;  // 0 when the play list is empty
  std::vector<ClipAutomation> clipAutomation;
  NodeBaseParams node;
  std::uint32_t trackType = 0;     // as read
  std::int32_t lookAheadTime = 0;  // milliseconds
};

struct MusicSwitchObject : HircObject {
  MusicNodeParams music;
  std::vector<MusicTransitionRule> rules;
};

// A node of a music container's play list; owns its children.
struct PlaylistItem {
  std::uint32_t segmentId = 0;
  std::uint32_t itemId = 0;
  std::int32_t type = -1;      // as read; -1 only before it is read
  std::int16_t loopCount = 0;  // 0: without end
  std::uint32_t weight = 0;
  std::uint16_t avoidRepeatCount = 0;
  bool useWeight = false;
  bool shuffle = false;
  std::vector<PlaylistItem> children;  // file order
};

struct MusicRanSeqObject : HircObject {
  MusicNodeParams music;
  std::vector<MusicTransitionRule> rules;
  std::uint32_t playlistItemCount = 0;  // as read
  PlaylistItem root;
};

std::unique_ptr<HircObject> ReadMusicSegment(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadMusicTrack(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadMusicSwitch(BankCursor& cursor, bool feedback);
std::unique_ptr<HircObject> ReadMusicRanSeq(BankCursor& cursor, bool feedback);
// One item with its subtree; `depth` is 0 for the root. Throws BankError
// "music playlist too deep" for a depth above kMaxPlaylistDepth.
PlaylistItem ReadPlaylistItem(BankCursor& cursor, int depth);

}  // namespace hv::audio
