// The blocks that music segments and music random/sequence and switch
// containers share: the music node head (node parameters, children, meter,
// stingers) and the transition rules of the containers.
//
// Music node head (little-endian, no padding):
//   node base parameters (node_params.h, with the bank's feedback flag)
//   u32 child count C, C x u32 child id
//   f64 grid period (ms), f64 grid offset (ms), f32 tempo (bpm),
//   u8 beats per bar, u8 beat value, u8 meter overrides parent
//   u32 stinger count S, S x {u32 trigger id, u32 segment id, u32 sync-play-at,
//                             u32 cue filter hash, s32 don't-repeat time (ms),
//                             u32 look-ahead count}
// Transition rules: u32 rule count, then per rule
//   u32 source count, ids; u32 destination count, ids
//   source fade {s32 time ms, u32 curve, s32 offset ms}, u32 sync type,
//   u32 cue filter hash, u8 play post-exit
//   destination fade, u32 cue filter hash, u32 jump-to id, u16 entry type,
//   u8 play pre-entry, u8 match source cue name
//   u8 has transition segment; when not 0: u32 segment id, fade-in, fade-out,
//   u8 play pre-entry, u8 play post-exit
// A rule with one source, one destination and no segment is 62 bytes; the
// segment adds 30. Sync types, entry types and hashes are kept as read.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/banks/bank_cursor.h"
#include "audio/banks/node_params.h"

namespace hv::audio {

struct Stinger {
  std::uint32_t triggerId = 0;
  std::uint32_t segmentId = 0;  // the segment played as the stinger
  std::uint32_t syncPlayAt = 0;
  std::uint32_t cueFilterHash = 0;
  std::int32_t dontRepeatTime = 0;  // milliseconds
  std::uint32_t lookAheadCount = 0;
};

struct MusicNodeParams {
  NodeBaseParams node;
  std::vector<std::uint32_t> children;
  // Meter.
  double gridPeriod = 0.0;  // milliseconds
  double gridOffset = 0.0;  // milliseconds
  float tempo = 0.0f;       // beats per minute
  std::uint8_t beatsPerBar = 0;
  std::uint8_t beatValue = 0;
  bool meterOverridesParent = false;
  std::vector<Stinger> stingers;
};

// `curve` is a fade shape 0 to 9; 4 (linear) only when not read from a file.
struct FadeParams {
  std::int32_t time = 0;  // milliseconds
  std::uint32_t curve = 4;
  std::int32_t offset = 0;  // milliseconds
};

struct TransitionSegment {
  std::uint32_t segmentId = 0;
  FadeParams fadeIn;
  FadeParams fadeOut;
  bool playPreEntry = false;
  bool playPostExit = false;
};

struct MusicTransitionRule {
  std::vector<std::uint32_t> sourceIds;       // the nodes being left
  std::vector<std::uint32_t> destinationIds;  // the nodes being entered
  // Source side.
  FadeParams sourceFade;
  std::uint32_t sourceSyncType = 0;
  std::uint32_t sourceCueFilterHash = 0;
  bool playPostExit = false;
  // Destination side.
  FadeParams destinationFade;
  std::uint32_t destinationCueFilterHash = 0;
  std::uint32_t jumpToId = 0;
  std::uint16_t entryType = 0;
  bool playPreEntry = false;
  bool matchSourceCueName = false;
  bool hasTransitionSegment = false;
  TransitionSegment transitionSegment;  // defaults when the rule has none
};

// Fills `params` from the cursor; on a read error `params` may be partly
// filled and the object holding it is to be dropped.
void ReadMusicNodeParams(BankCursor& cursor, bool feedback, MusicNodeParams& params);
std::vector<MusicTransitionRule> ReadTransitionRules(BankCursor& cursor);
FadeParams ReadFadeParams(BankCursor& cursor);

}  // namespace hv::audio
