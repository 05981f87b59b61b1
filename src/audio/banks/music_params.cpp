/*
 * Reads the head shared by music nodes and the transition rules of music containers.
 * ReadMusicNodeParams starts with the generic node block and goes on from where that leaves the
 * cursor, so the feedback flag must match the bank or the later fields are taken from the wrong
 * offset. ReadTransitionRules builds each rule from ReadIdList and ReadFadeParams.
 */
#include "audio/banks/music_params.h"

namespace hv::audio {

// A rule without ids and without a transition segment.
constexpr std::uint64_t kLeastRuleBytes = 4 + 4 + 12 + 4 + 4 + 1 + 12 + 4 + 4 + 2 + 1 + 1 + 1;

void ReadMusicNodeParams(BankCursor& cursor, bool feedback, MusicNodeParams& params) {
  params.node = ReadNodeBaseParams(cursor, feedback);
  params.children = ReadIdList(cursor);
  params.gridPeriod = cursor.ReadF64();
  params.gridOffset = cursor.ReadF64();
  params.tempo = cursor.ReadF32();
  params.beatsPerBar = cursor.ReadU8();
  params.beatValue = cursor.ReadU8();
  params.meterOverridesParent = cursor.ReadBool();
  // Six 4-byte fields make the 24 bytes of a stinger.
  params.stingers = cursor.ReadList(cursor.ReadU32(), 24, [](BankCursor& cursor) {
    Stinger s;
    s.triggerId = cursor.ReadU32();
    s.segmentId = cursor.ReadU32();
    s.syncPlayAt = cursor.ReadU32();
    s.cueFilterHash = cursor.ReadU32();
    s.dontRepeatTime = cursor.ReadS32();
    s.lookAheadCount = cursor.ReadU32();
    return s;
  });
}

FadeParams ReadFadeParams(BankCursor& cursor) {
  FadeParams f;
  f.time = cursor.ReadS32();
  f.curve = cursor.ReadU32();
  f.offset = cursor.ReadS32();
  return f;
}

std::vector<MusicTransitionRule> ReadTransitionRules(BankCursor& cursor) {
  // kLeastRuleBytes comes to 54: 8 for two zero id counts, 24 for the two fades and 22 for the
  // other fields.
  return cursor.ReadList(cursor.ReadU32(), kLeastRuleBytes, [](BankCursor& cursor) {
    MusicTransitionRule r;
    r.sourceIds = ReadIdList(cursor);
    r.destinationIds = ReadIdList(cursor);
    r.sourceFade = ReadFadeParams(cursor);
    r.sourceSyncType = cursor.ReadU32();
    r.sourceCueFilterHash = cursor.ReadU32();
    r.playPostExit = cursor.ReadBool();
    r.destinationFade = ReadFadeParams(cursor);
    r.destinationCueFilterHash = cursor.ReadU32();
    r.jumpToId = cursor.ReadU32();
    r.entryType = cursor.ReadU16();
    r.playPreEntry = cursor.ReadBool();
    r.matchSourceCueName = cursor.ReadBool();
    r.hasTransitionSegment = cursor.ReadBool();
    // Without the flag the next rule starts right here, so these 30 bytes must not be read.
    if (r.hasTransitionSegment) {
      TransitionSegment& t = r.transitionSegment;
      t.segmentId = cursor.ReadU32();
      t.fadeIn = ReadFadeParams(cursor);
      t.fadeOut = ReadFadeParams(cursor);
      t.playPreEntry = cursor.ReadBool();
      t.playPostExit = cursor.ReadBool();
    }
    return r;
  });
}

}  // namespace hv::audio
