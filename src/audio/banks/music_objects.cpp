/*
 * Decodes four kinds of music record from a BankCursor into heap objects. Each reader takes its
 * fields strictly in file order, so moving one read shifts the later ones. Segments, switch
 * containers and random/sequence containers begin with ReadMusicNodeParams, while a track has its
 * sources, clips and automation first and plain node parameters near the end. ReadMusicRanSeq
 * hands over to ReadPlaylistItem, which calls itself for the tree. When a BankError leaves a
 * reader, the unique_ptr frees the half-filled object.
 */
#include "audio/banks/music_objects.h"

#include <utility>

namespace hv::audio {
namespace {

// Least bytes one list element can take, with its variable parts empty: here id 4, position 8 and
// name length 4.
constexpr std::uint64_t kMarkerBytes = 16;
// Four u32 fields and the flags byte: a source with stream type 1 and no plugin parameters.
constexpr std::uint64_t kTrackSourceBytes = 17;
constexpr std::uint64_t kTrackClipBytes = 40;
constexpr std::uint64_t kClipAutomationBytes = 12;
constexpr std::uint64_t kPlaylistItemBytes = 26;

}  // namespace

std::unique_ptr<HircObject> ReadMusicSegment(BankCursor& c, bool feedback) {
  auto o = std::make_unique<MusicSegmentObject>();
  ReadMusicNodeParams(c, feedback, o->music);
  o->duration = c.ReadF64();
  o->markers = c.ReadList(c.ReadU32(), kMarkerBytes, [](BankCursor& c) {
    MusicMarker m;
    m.id = c.ReadU32();
    m.position = c.ReadF64();
    const std::uint32_t length = c.ReadU32();
    const std::vector<std::uint8_t> name = c.ReadBytes(length);
    m.name.assign(name.begin(), name.end());
    while (!m.name.empty() && m.name.back() == '\0') m.name.pop_back();
    return m;
  });
  return o;
}

std::unique_ptr<HircObject> ReadMusicTrack(BankCursor& c, bool feedback) {
  auto o = std::make_unique<MusicTrackObject>();
  o->sources = c.ReadList(c.ReadU32(), kTrackSourceBytes, ReadSourceData);
  const std::uint32_t clipCount = c.ReadU32();
  if (clipCount > 0) {
    o->playlist = c.ReadList(clipCount, kTrackClipBytes, [](BankCursor& c) {
      TrackSourceInfo t;
      t.trackIndex = c.ReadU32();
      t.sourceId = c.ReadU32();
      t.playAt = c.ReadF64();
      t.beginTrimOffset = c.ReadF64();
      t.endTrimOffset = c.ReadF64();
      t.sourceDuration = c.ReadF64();
      return t;
    });
    // Stored only after a non-empty clip list; reading it regardless would swallow the automation
    // count that follows.
    o->subTrackCount = c.ReadU32();
  }
  o->clipAutomation = c.ReadList(c.ReadU32(), kClipAutomationBytes, [](BankCursor& c) {
    ClipAutomation a;
    a.clipIndex = c.ReadU32();
    a.automationType = c.ReadU32();
    const std::uint32_t points = c.ReadU32();
    a.points = ReadGraphPoints(c, points);
    return a;
  });
  o->node = ReadNodeBaseParams(c, feedback);
  o->trackType = c.ReadU32();
  o->lookAheadTime = c.ReadS32();
  return o;
}

std::unique_ptr<HircObject> ReadMusicSwitch(BankCursor& c, bool feedback) {
  auto o = std::make_unique<MusicSwitchObject>();
  ReadMusicNodeParams(c, feedback, o->music);
  o->rules = ReadTransitionRules(c);
  // Switch groups, the default switch and the associations are not kept.
  c.Skip(c.Remaining());
  return o;
}

PlaylistItem ReadPlaylistItem(BankCursor& c, int depth) {
  // Checked before any read, so depth 64 still parses and 65 throws. This also bounds the
  // recursion.
  if (depth > kMaxPlaylistDepth) throw BankError("music playlist too deep");
  PlaylistItem item;
  item.segmentId = c.ReadU32();
  item.itemId = c.ReadU32();
  // Needed only after the remaining 14 bytes of the item, since the children follow the whole
  // 26-byte header.
  const std::uint32_t childCount = c.ReadU32();
  item.type = c.ReadS32();
  // The cast restores the sign: a stored 0xFFFF becomes -1.
  item.loopCount = static_cast<std::int16_t>(c.ReadU16());
  item.weight = c.ReadU32();
  item.avoidRepeatCount = c.ReadU16();
  item.useWeight = c.ReadBool();
  item.shuffle = c.ReadBool();
  if (depth == 0) {
    item.children =
        c.ReadList(childCount, kPlaylistItemBytes, [depth](BankCursor& c) { return ReadPlaylistItem(c, depth + 1); });
  } else {
    // A nested list grows with the items actually read: room for all the
    // bank could hold, reserved at every level while the levels above keep
    // theirs, would ask for many times the bank's size.
    for (std::uint32_t i = 0; i < childCount; ++i) item.children.push_back(ReadPlaylistItem(c, depth + 1));
  }
  return item;
}

std::unique_ptr<HircObject> ReadMusicRanSeq(BankCursor& c, bool feedback) {
  auto o = std::make_unique<MusicRanSeqObject>();
  ReadMusicNodeParams(c, feedback, o->music);
  o->rules = ReadTransitionRules(c);
  o->playlistItemCount = c.ReadU32();
  o->root = ReadPlaylistItem(c, 0);
  return o;
}

}  // namespace hv::audio
