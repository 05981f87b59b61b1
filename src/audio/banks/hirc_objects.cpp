/*
 * Maps a hierarchy type id to the parser that builds its record, and later maps the finished
 * record back to the parts that several types share. ReadHircObject only picks the parser; the
 * caller stores the type and id in the result. NodeParamsOf and ChildrenOf switch on that stored
 * type, so they give null until it is set. Their results point into the object and last only as
 * long as it does.
 */
#include "audio/banks/hirc_objects.h"

namespace hv::audio {
namespace {

// The HIRC type ids.
enum : std::uint8_t {
  // The values count up from 1 to kAuxBus at 20 and are the ids in the file, so inserting or
  // reordering a name shifts every later id.
  kState = 1,
  kSound,
  kAction,
  kEvent,
  kRanSeq,
  kSwitch,
  kActorMixer,
  kBus,
  kLayer,
  kMusicSegment,
  kMusicTrack,
  kMusicSwitch,
  kMusicRanSeq,
  kAttenuation,
  kDialogueEvent,
  kFeedbackBus,
  kFeedbackNode,
  kFxShareSet,
  kFxCustom,
  kAuxBus,
};

// The record of `object` when it is a T; the type id picks T, the cast keeps
// a record built for another type from being read as this one.
template <class T>
const T* As(const HircObject* object) {
  // Gives null both for a null object and for a record of another class.
  return dynamic_cast<const T*>(object);
}

}  // namespace

std::unique_ptr<HircObject> ReadHircObject(std::uint8_t type, BankCursor& cursor, bool feedback) {
  switch (type) {
    case kState:
      return ReadState(cursor);
    case kSound:
      return ReadSound(cursor, feedback);
    case kAction:
      return ReadAction(cursor);
    case kEvent:
      return ReadEvent(cursor);
    case kRanSeq:
      return ReadRanSeq(cursor, feedback);
    case kSwitch:
      return ReadSwitch(cursor, feedback);
    case kActorMixer:
      return ReadActorMixer(cursor, feedback);
    // Three ids share one record layout; afterwards only the stored type tells them apart.
    case kBus:
    case kFeedbackBus:
    case kAuxBus:
      return ReadBus(cursor, feedback);
    case kLayer:
      return ReadLayer(cursor, feedback);
    case kMusicSegment:
      return ReadMusicSegment(cursor, feedback);
    case kMusicTrack:
      return ReadMusicTrack(cursor, feedback);
    case kMusicSwitch:
      return ReadMusicSwitch(cursor, feedback);
    case kMusicRanSeq:
      return ReadMusicRanSeq(cursor, feedback);
    case kAttenuation:
      return ReadAttenuation(cursor);
    case kDialogueEvent:
      return ReadDialogueEvent(cursor);
    case kFeedbackNode:
      return ReadFeedbackNode(cursor, feedback);
    case kFxShareSet:
    case kFxCustom:
      return ReadFx(cursor);
    default:
      // Type 0 and types 21 and above build nothing; the bank reader steps
      // over their bodies.
      return nullptr;
  }
}

const NodeBaseParams* NodeParamsOf(const HircObject* object) {
  if (!object) return nullptr;
  // The null test must come before the member's address is taken, since a failed cast arrives here
  // as null.
  auto node = [](const auto* o) -> const NodeBaseParams* { return o ? &o->node : nullptr; };
  // Segments, switches and sequences of the music kind keep their node parameters one level
  // deeper, inside the music member.
  auto music = [](const auto* o) -> const NodeBaseParams* { return o ? &o->music.node : nullptr; };
  switch (object->type) {
    case kSound:
      return node(As<SoundObject>(object));
    case kRanSeq:
      return node(As<RanSeqObject>(object));
    case kSwitch:
      return node(As<SwitchObject>(object));
    case kActorMixer:
      return node(As<ActorMixerObject>(object));
    case kLayer:
      return node(As<LayerObject>(object));
    // A music track holds its node directly, unlike the other music types, so it belongs in this
    // group.
    case kMusicTrack:
      return node(As<MusicTrackObject>(object));
    case kFeedbackNode:
      return node(As<FeedbackNodeObject>(object));
    case kMusicSegment:
      return music(As<MusicSegmentObject>(object));
    case kMusicSwitch:
      return music(As<MusicSwitchObject>(object));
    case kMusicRanSeq:
      return music(As<MusicRanSeqObject>(object));
    default:
      return nullptr;
  }
}

// Null means the type has no child list here, while a pointer to an empty vector means a parent
// without children. Callers must test the pointer before looping.
const std::vector<std::uint32_t>* ChildrenOf(const HircObject* object) {
  if (!object) return nullptr;
  auto children = [](const auto* o) -> const std::vector<std::uint32_t>* { return o ? &o->children : nullptr; };
  auto music = [](const auto* o) -> const std::vector<std::uint32_t>* { return o ? &o->music.children : nullptr; };
  switch (object->type) {
    case kRanSeq:
      return children(As<RanSeqObject>(object));
    case kSwitch:
      return children(As<SwitchObject>(object));
    case kActorMixer:
      return children(As<ActorMixerObject>(object));
    case kLayer:
      return children(As<LayerObject>(object));
    case kMusicSegment:
      return music(As<MusicSegmentObject>(object));
    case kMusicSwitch:
      return music(As<MusicSwitchObject>(object));
    case kMusicRanSeq:
      return music(As<MusicRanSeqObject>(object));
    // Sounds, music tracks and feedback nodes end here although NodeParamsOf does answer for them.
    default:
      return nullptr;
  }
}

}  // namespace hv::audio
