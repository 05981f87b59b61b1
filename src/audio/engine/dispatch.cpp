// Event dispatch on the render thread: a posted event's actions run at once or
// wait as delayed actions, a dialogue event walks its decision tree to one
// node, and PlayTarget plays a node of the hierarchy through the start
// operation of its kind. A playing id lives while something holds it and ends
// with its last release.
#include <cmath>
#include <utility>

#include "core/log.h"
#include "audio/banks/prop_list.h"
#include "audio/engine/sound_engine.h"
#include "audio/media/audio_names.h"

namespace hv::audio {
namespace {

constexpr std::uint8_t kActionType = 3;

// Object kinds PlayTarget starts.
enum : std::uint8_t {
  kSound = 2,
  kRanSeq = 5,
  kSwitch = 6,
  kLayer = 9,
  kMusicSegment = 10,
  kMusicRanSeq = 13,
  kFeedbackNode = 17,
};

// Two of these are delays in different units: an action's delay goes to MsToFrames as it is, a
// node's initial delay is multiplied by 1000 first.
enum : std::uint8_t {
  kPropVolume = 0,
  kPropPitch = 2,
  kPropLowPass = 3,
  kPropDelayMs = 14,
  kPropInitialDelay = 25,  // seconds
};

// The child a dialogue tree level takes for `value`: the last child keyed
// `value` when that is not 0, else the last child keyed 0; null when neither.
const DecisionNode* PickDialogueChild(const DecisionNode& node, std::uint32_t value) {
  // With children keyed 0, 7 and 7, value 7 takes the third and value 5 the first.
  const DecisionNode* exact = nullptr;
  const DecisionNode* fallback = nullptr;
  for (const DecisionNode& child : node.children) {
    if (value != 0 && child.key == value) exact = &child;
    if (child.key == 0) fallback = &child;
  }
  return exact ? exact : fallback;
}

}  // namespace

// 2.5 ms gives 120 frames. Both tests are negated comparisons so that NaN fails the first and
// infinity the second, before the cast to an integer, which is undefined for either.
std::uint64_t MsToFrames(double ms) {
  if (!(ms > 0.0)) return 0;  // NaN too
  const double frames = std::nearbyint(ms * 48.0);
  if (!(frames < static_cast<double>(kMaxFrameSpan))) return kMaxFrameSpan;
  return static_cast<std::uint64_t>(frames);
}

// Runs the event's actions in list order, each at once or queued with its own hold on the playing
// id. An unknown event, or one whose actions start nothing, still reaches the final release, so
// the id ends and its end notification is queued.
void SoundEngine::StartEvent(std::uint32_t playingId, std::uint32_t eventId, std::uint64_t gameObject,
                             const std::shared_ptr<const Media>& media) {
  playingRecords_[playingId] = PlayingRecord{eventId, gameObject, 0};
  GetGameObject(gameObject);
  BeginDispatch();
  // The record starts with 0 holds. Without this one, a hold taken and released within the first
  // action would end the id while later actions still need it.
  HoldPlayingId(playingId);  // for the length of the dispatch
  if (const EventObject* event = FindEvent(eventId)) {
    for (const std::uint32_t actionId : event->actions) {
      const HircObject* object = banks_->FindObject(actionId);
      if (!object || object->type != kActionType) continue;
      const auto* action = dynamic_cast<const ActionObject*>(object);
      if (!action) continue;
      const float delay = ActionProp(*action, kPropDelayMs);
      // A negative delay counts as none.
      if (delay <= 0.0f) {
        ExecuteAction(*action, playingId, gameObject, now_, media);
        continue;
      }
      DelayedAction& delayed = delayedActions_.emplace_back();
      delayed.due = now_ + MsToFrames(delay);
      delayed.serial = scheduleSerial_++;
      delayed.playingId = playingId;
      delayed.gameObject = gameObject;
      delayed.action = action;
      delayed.media = media;
      // With two delayed actions the count goes 1, 2, 3, and the release below leaves 2, which
      // keeps the id alive until both have been taken.
      HoldPlayingId(playingId);
    }
  }
  ReleasePlayingId(playingId);
}

// Walks one tree level per argument the dialogue event declares, not per argument passed: a
// missing one counts as 0 and takes the child keyed 0, and surplus ones are ignored. A level
// without a matching child makes the node null, which ends the walk with nothing played.
void SoundEngine::StartDialogueEvent(std::uint32_t playingId, std::uint32_t dialogueEventId,
                                     std::uint64_t gameObject, const std::vector<std::uint32_t>& arguments) {
  playingRecords_[playingId] = PlayingRecord{dialogueEventId, gameObject, 0};
  BeginDispatch();
  HoldPlayingId(playingId);
  const DialogueEventObject* dialogue = FindDialogueEvent(dialogueEventId);
  if (dialogue && dialogue->tree) {
    const DecisionNode* node = &*dialogue->tree;
    for (std::size_t i = 0; node && i < dialogue->arguments.size(); ++i)
      node = PickDialogueChild(*node, i < arguments.size() ? arguments[i] : 0);
    if (node && node->audioNodeId != 0) {
      PlayContext context;
      context.playingId = playingId;
      context.gameObject = gameObject;
      context.startFrame = now_;
      PlayTarget(node->audioNodeId, std::move(context));
    }
  }
  ReleasePlayingId(playingId);
}

// Returns what the start operation of the node's kind returns, or 0 when the target is refused.
// The context comes by value, so the offsets and delay added for this node don't reach the
// caller's copy.
std::uint64_t SoundEngine::PlayTarget(std::uint32_t targetId, PlayContext context) {
  if (playBudget_ == 0) {
    const auto record = playingRecords_.find(context.playingId);
    const std::uint32_t eventId = record == playingRecords_.end() ? 0 : record->second.eventId;
    // The insert succeeds once per event id, which keeps a runaway event from flooding the log.
    // The id is 0 when the playing record is gone.
    if (overBudgetEvents_.insert(eventId).second) LogWarn("audio: event {} starts too many nodes", eventId);
    return 0;
  }
  // Spent before the target is looked up, so refused and unknown targets use up budget too.
  --playBudget_;
  if (context.depth > kMaxPlayDepth) {
    const auto record = playingRecords_.find(context.playingId);
    const std::uint32_t eventId = record == playingRecords_.end() ? 0 : record->second.eventId;
    if (deepEvents_.insert(eventId).second)
      LogWarn("audio: event {} nests containers deeper than {} levels and is refused", eventId, kMaxPlayDepth);
    // The players above start no further item: a container that plays itself
    // would otherwise try again and again.
    for (const auto& player : containerPlayers_)
      if (player->playingId == context.playingId) player->finished = true;
    return 0;
  }
  const NodeInfo* node = FindNode(targetId);
  if (!node) {
    if (FirstReport(targetId)) LogWarn("audio: play target {} not found", targetId);
    return 0;
  }
  // Must come before the switch, as the start operations receive the context with this node's
  // offsets and start frame already in it.
  ApplyNodeRandomizers(*node->base, context);
  const HircObject& object = *node->object;
  switch (object.type) {
    case kSound:
    case kFeedbackNode:
      return PlaySoundNode(*node, context);
    case kRanSeq:
      // When the object's class doesn't fit its type byte, the cast gives null and the case breaks
      // out to the warning below.
      if (const auto* container = dynamic_cast<const RanSeqObject*>(&object))
        return PlayRanSeq(*node, *container, context);
      break;
    case kSwitch:
      if (const auto* container = dynamic_cast<const SwitchObject*>(&object)) return PlaySwitch(*container, context);
      break;
    case kLayer:
      if (const auto* container = dynamic_cast<const LayerObject*>(&object)) return PlayLayer(*container, context);
      break;
    case kMusicSegment:
    case kMusicRanSeq:
      return PlayMusic(*node, context);
    default:
      break;
  }
  if (FirstReport(targetId)) LogWarn("audio: {} {} cannot be played", HircTypeName(object.type), targetId);
  return 0;
}

// Draws one random value per range and adds it to what the context already carries, so offsets add
// up rather than replace each other. The delay is the fixed property plus its random part: 0.5 s
// with a draw of -0.25 moves the start by 12000 frames.
void SoundEngine::ApplyNodeRandomizers(const NodeBaseParams& params, PlayContext& context) {
  float delay = PropList{params.props}.Get(kPropInitialDelay, 0.0f);
  for (const PropRange& range : params.propRanges) {
    const float r = RandomBetween(range.min, range.max);
    switch (range.id) {
      case kPropVolume:
        context.volumeOffset += r;
        break;
      case kPropPitch:
        context.pitchOffset += r;
        break;
      case kPropLowPass:
        context.lowPassOffset += r;
        break;
      case kPropInitialDelay:
        delay += r;
        break;
      default:
        break;
    }
  }
  // A sum of 0 or less leaves the start frame alone; a node can't start before the frame its
  // context came with.
  if (delay > 0.0f) context.startFrame += MsToFrames(static_cast<double>(delay) * 1000.0);
}

// Does nothing for an id without a record, so a late hold can't revive an id that has ended.
void SoundEngine::HoldPlayingId(std::uint32_t playingId) {
  const auto it = playingRecords_.find(playingId);
  if (it != playingRecords_.end()) ++it->second.holds;
}

// Drops one hold and, with the last, removes what is kept under the id and queues its end for both
// lists below. Once the record is erased further releases return early, so an end is reported once
// per record.
void SoundEngine::ReleasePlayingId(std::uint32_t playingId) {
  const auto it = playingRecords_.find(playingId);
  if (it == playingRecords_.end()) return;
  // Compares the count before the decrement: 2 becomes 1 and the id lives on, while 1 goes through
  // to the clean-up.
  if (it->second.holds-- > 1) return;
  playingRecords_.erase(it);
  mediaIdLists_.erase(playingId);
  donorPlayingIds_.erase(playingId);
  finishedPlayingIds_.push_back(playingId);
  callbackNotifications_.push_back(EngineNotification{EngineNotification::kEnded, playingId, {}});
}

}  // namespace hv::audio
