// What an event's actions do: play a node; stop, pause, resume, break or seek
// what plays within the action's scope; ramp the volume, pitch, low-pass and
// bus-volume modifiers of a target; set a state, a switch or a game
// parameter. Handlers only set flags, ramps and schedules; the block loop
// removes what ended. Render thread only.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "audio/banks/prop_list.h"
#include "audio/engine/sound_engine.h"

namespace hv::audio {
namespace {

// These values are the high byte of actionType, compared against TypeOf. A type not listed here
// reaches the default branch of ExecuteAction, which warns and does nothing else.
enum : std::uint8_t {
  kStop = 1,
  kPause = 2,
  kResume = 3,
  kPlay = 4,
  kPlaySecond = 5,
  kMute = 6,
  kUnmute = 7,
  kSetPitch = 8,
  kResetPitch = 9,
  kSetVolume = 10,
  kResetVolume = 11,
  kSetBusVolume = 12,
  kResetBusVolume = 13,
  kSetLowPass = 14,
  kResetLowPass = 15,
  kSetState = 18,
  kSetGameParameter = 19,
  kResetGameParameter = 20,
  kSetSwitch = 25,
  kBreak = 28,
  kSeek = 30,
};

// Property id of the fade time in milliseconds, looked up through ActionProp.
enum : std::uint8_t { kPropFadeMs = 15 };
// Indices into the ramps of an ActionModifier. A set type and its reset type share one slot, so
// the reset ramps the very value the set changed.
enum : std::uint8_t { kSlotVolume = 0, kSlotPitch = 1, kSlotLowPass = 2, kSlotBusVolume = 3 };

// With this valueMeaning a set action adds to the ramp's present target; any other meaning
// replaces it.
constexpr std::uint8_t kValueAdds = 2;
constexpr float kMutedDb = -96.3f;

// The type sits in the high byte and the scope in the low byte: 0x0403 is type 4, a play, with
// scope 3.
std::uint8_t TypeOf(const ActionObject& action) { return static_cast<std::uint8_t>(action.actionType >> 8); }
std::uint8_t ScopeOf(const ActionObject& action) { return static_cast<std::uint8_t>(action.actionType & 0xFF); }
// Accepts null and answers false for it, so callers can test a waiting action's pointer and type
// in one step.
bool IsPlay(const ActionObject* action) {
  return action && (TypeOf(*action) == kPlay || TypeOf(*action) == kPlaySecond);
}
// Pause and Resume of exactly these scopes set and clear the all-paused flag.
bool TakesAll(std::uint8_t scope) { return scope == 4 || scope == 8; }

// A frame `time` pushed later by the span from `pausedAt` to `resumedAt`.
std::uint64_t ShiftedByPause(std::uint64_t time, std::uint64_t pausedAt, std::uint64_t resumedAt) {
  // The frames are unsigned, so resumedAt must not lie before pausedAt or the difference wraps;
  // each caller compares the two first. A step due at 48000, paused at 10000 and resumed at 34000,
  // becomes due at 72000.
  return time + (resumedAt - pausedAt);
}

}  // namespace

// The fixed value, 0 when absent, plus a random offset if the action has a range for the same id.
// With a range each call draws again, so two reads of one property can differ.
float SoundEngine::ActionProp(const ActionObject& action, std::uint8_t id) {
  float value = PropList{action.props}.Get(id, 0.0f);
  if (const PropRange* range = RangedPropList{action.propRanges}.Find(id))
    value += RandomBetween(range->min, range->max);
  return value;
}

// Sends one action to its handler by type. `time` is the frame the action takes effect, at 48000
// per second; `media` is only handed on to plays.
void SoundEngine::ExecuteAction(const ActionObject& action, std::uint32_t playingId, std::uint64_t gameObject,
                                std::uint64_t time, const std::shared_ptr<const Media>& media) {
  const float fade = ActionProp(action, kPropFadeMs);
  if (trace_) {
    LogDebug("audio {:.4f}: action 0x{:04X} {} target {} object {} fade {} ms", static_cast<double>(time) / 48000.0,
             action.actionType, action.id, action.targetId, gameObject, fade);
  }
  const auto curve = static_cast<std::int32_t>(action.fadeCurve);
  const std::uint8_t scope = ScopeOf(action);
  switch (TypeOf(action)) {
    case kStop:
      ActionStop(action, gameObject, time, fade, curve);
      break;
    case kPause:
      ActionPauseResume(action, gameObject, time, fade, curve, true);
      if (TakesAll(scope)) {
        // Voices still fading out from an earlier pause of everything fade
        // again from here; voices it already holds stay held and the clock
        // with them.
        const std::uint64_t fadeEnd = time + RampFrames(fade);
        // The first pause of everything sets the fade end; a repeated one may move it later, never
        // earlier, and only while it has not passed. With a 24000-frame fade at 48000 the end is
        // 72000. A second pause at 60000 with 48000 frames moves it to 108000, but one at 80000
        // leaves it at 72000.
        if (!allPaused_) {
          allPausedFadeEnd_ = fadeEnd;
        } else if (allPausedFadeEnd_ > time) {
          allPausedFadeEnd_ = std::max(allPausedFadeEnd_, fadeEnd);
        }
        allPaused_ = true;
      }
      break;
    case kResume:
      ActionPauseResume(action, gameObject, time, fade, curve, false);
      // The old fade end may stay behind, because the next pause of everything finds the flag
      // clear and overwrites it.
      if (TakesAll(scope)) allPaused_ = false;
      break;
    case kPlay:
    case kPlaySecond: {
      PlayContext context;
      context.playingId = playingId;
      context.gameObject = gameObject;
      context.startFrame = time;
      context.fadeInMs = fade;
      context.fadeInCurve = action.fadeCurve;
      context.media = media;
      PlayTarget(action.targetId, std::move(context));
      break;
    }
    case kMute:
    case kUnmute:
    case kSetPitch:
    case kResetPitch:
    case kSetVolume:
    case kResetVolume:
    case kSetBusVolume:
    case kResetBusVolume:
    case kSetLowPass:
    case kResetLowPass:
      ActionSetProperty(action, gameObject, time);
      break;
    case kSetState:
      SetState(action.stateGroupId, action.stateId, time);
      break;
    case kSetGameParameter:
    case kResetGameParameter:
      ActionSetGameParameter(action, gameObject, time);
      break;
    case kSetSwitch:
      // A switch is kept per game object, unlike a state, which is set without naming one.
      GetGameObject(gameObject).switches[action.switchGroupId] = action.switchStateId;
      break;
    case kBreak:
      ActionBreak(action, gameObject);
      break;
    case kSeek:
      ActionSeek(action, gameObject);
      break;
    default:
      if (FirstReport(action.id)) LogWarn("audio: action 0x{:04X} ({}) not supported", action.actionType, action.id);
      break;
  }
}

// For players and waiting plays, which are matched by the bus of their node. Voices call
// ActionMatches directly with the output bus they carry themselves. A null node matches nothing.
bool SoundEngine::ActionMatchesNode(const ActionObject& action, std::uint64_t gameObject, const NodeInfo* node,
                                    std::uint64_t actionGameObject) const {
  return node && ActionMatches(action, gameObject, node, node->outputBus, actionGameObject);
}

// Marks every matching player first and finishes them in a second pass, so a parent told by a
// finishing child already carries its own mark. The second pass goes by index and rereads the
// size, which stays valid if the list changes on the way.
void SoundEngine::StopPlayers(const PlayerFilter& take) {
  for (const auto& player : containerPlayers_)
    if (!player->finished && take(player->playingId, player->gameObject, player->node)) player->finished = true;
  for (const auto& player : musicPlayers_) {
    if (player->stopping || !take(player->playingId, player->gameObject, player->node)) continue;
    player->stopping = true;
    // Drops the waiting step, so a later resume does not schedule it again.
    player->nextScheduled = false;
  }
  // Finishing a player may tell its parent, which is further up the list.
  for (std::size_t i = 0; i < containerPlayers_.size(); ++i) FinishContainerPlayer(*containerPlayers_[i], 0);
  for (std::size_t i = 0; i < musicPlayers_.size(); ++i) FinishMusicPlayer(*musicPlayers_[i]);
}

// The fade applies to the voices alone. Waiting plays and players are covered too, since either
// could otherwise start new sound after the stop.
void SoundEngine::ActionStop(const ActionObject& action, std::uint64_t a, std::uint64_t time, float fadeMs,
                             std::int32_t curve) {
  for (const auto& voice : voices_) {
    Voice& v = *voice;
    if (v.ending || !v.node || !ActionMatches(action, v.gameObject, v.node, v.outputBus, a)) continue;
    StopVoice(v, time, fadeMs, curve);
  }
  for (const std::span<DelayedAction> waiting : WaitingActions()) {
    for (DelayedAction& delayed : waiting) {
      // Only plays are cancelled; a waiting stop, volume change or other action still runs when
      // due.
      if (delayed.cancelled || !IsPlay(delayed.action)) continue;
      if (ActionMatchesNode(action, delayed.gameObject, FindNode(delayed.action->targetId), a))
        delayed.cancelled = true;
    }
  }
  StopPlayers([&](std::uint32_t, std::uint64_t gameObject, const NodeInfo* node) {
    return ActionMatchesNode(action, gameObject, node, a);
  });
}

// Applies one pause or resume to voices, music players, waiting plays and container players. Each
// keeps the frame its pause began, and the resume uses it to move pending times later by the
// length of the pause.
void SoundEngine::ActionPauseResume(const ActionObject& action, std::uint64_t a, std::uint64_t time, float fadeMs,
                                    std::int32_t curve, bool pause) {
  for (const auto& voice : voices_) {
    Voice& v = *voice;
    if (v.ending || !v.node || !ActionMatches(action, v.gameObject, v.node, v.outputBus, a)) continue;
    if (pause) {
      if (v.paused) continue;
      // A second pause during the fade-out starts the fade again but keeps the first pause frame.
      if (!v.pausing) v.pausedAt = time;
      // `pausing` means the fade-out is still running, `paused` that the voice is held. A voice
      // that has not started has nothing to fade and is held at once.
      if (RampFrames(fadeMs) != 0 && v.started) {
        v.pausing = true;
        v.pauseFade.Start(0.0f, time, fadeMs, curve, false, true);
      } else {
        v.paused = true;
        v.pausing = false;
        v.pauseFade.Start(0.0f, time, 0.0f, curve, false, true);
      }
    } else {
      if (!v.paused && !v.pausing) continue;
      // A voice paused before its start keeps its remaining wait: start 96000, paused at 48000,
      // resumed at 72000 gives a delay of 24000 frames.
      if (!v.started && v.pausedAt < v.startFrame && v.pausedAt < time) v.DelayStart(time - v.pausedAt);
      // A virtual voice's clock stood through the pause: it goes on from
      // where it stood, so the time it went virtual moves later by the pause.
      if (v.isVirtual && v.paused) {
        // If the voice went virtual after its clock had stopped, only the rest of the pause
        // counts. With virtualSince 10000, PausedClock 30000 and a resume at 50000, virtualSince
        // becomes 30000, so 20000 virtual frames have passed both before and after. With
        // virtualSince 40000 it becomes 50000, so none have.
        const std::uint64_t stood = std::max(v.virtualSince, v.PausedClock());
        if (time > stood) v.virtualSince = ShiftedByPause(v.virtualSince, stood, time);
      }
      v.paused = false;
      v.pausing = false;
      v.pauseFade.Start(1.0f, time, fadeMs, curve, false, true);
    }
  }

  // Players keep their schedule while paused; a resume moves the next step
  // later by the paused time and schedules it again.
  const auto pauseOrResume = [&](auto& player, bool waiting, std::uint8_t kind) {
    if (pause) {
      // Returning early keeps the first pause frame; overwriting it would lose the time already
      // spent paused.
      if (player.paused) return;
      player.paused = true;
      player.pausedAt = time;
    } else if (player.paused) {
      player.paused = false;
      // Without a waiting step, nextTime has nothing to move and nothing is scheduled.
      if (waiting && player.pausedAt < time) {
        player.nextTime = ShiftedByPause(player.nextTime, player.pausedAt, time);
        ScheduleStep(player.nextTime, kind, player.id);
      }
    }
  };
  for (const auto& player : musicPlayers_) {
    MusicPlayer& m = *player;
    if (m.done || !ActionMatchesNode(action, m.gameObject, m.node, a)) continue;
    pauseOrResume(m, m.nextScheduled && !m.stopping, ScheduledStep::kMusic);
  }

  for (const std::span<DelayedAction> waiting : WaitingActions()) {
    for (DelayedAction& delayed : waiting) {
      // A pause passes over cancelled plays but a resume does not, so a play cancelled while
      // paused still loses its pause mark.
      if (!IsPlay(delayed.action) || (pause && delayed.cancelled)) continue;
      if (!ActionMatchesNode(action, delayed.gameObject, FindNode(delayed.action->targetId), a)) continue;
      if (pause) {
        if (delayed.paused) continue;
        delayed.paused = true;
        delayed.pauseFrame = time;
      } else if (delayed.paused) {
        delayed.paused = false;
        if (delayed.pauseFrame < time) delayed.due = ShiftedByPause(delayed.due, delayed.pauseFrame, time);
      }
    }
  }

  for (const auto& player : containerPlayers_) {
    ContainerPlayer& c = *player;
    if (c.finished || !ActionMatchesNode(action, c.gameObject, c.node, a)) continue;
    pauseOrResume(c, c.nextScheduled, ScheduledStep::kContainer);
  }
}

void SoundEngine::ActionSetProperty(const ActionObject& action, std::uint64_t a, std::uint64_t time) {
  const float fade = ActionProp(action, kPropFadeMs);
  const auto curve = static_cast<std::int32_t>(action.fadeCurve);
  const std::uint8_t type = TypeOf(action);
  // Volume is the default slot, which also serves Mute and Unmute.
  std::size_t slot = kSlotVolume;
  if (type == kSetPitch || type == kResetPitch) slot = kSlotPitch;
  if (type == kSetBusVolume || type == kResetBusVolume) slot = kSlotBusVolume;
  if (type == kSetLowPass || type == kResetLowPass) slot = kSlotLowPass;
  const bool decibels = slot == kSlotVolume || slot == kSlotBusVolume;
  // Drawn once per action, so all the records it touches get the same offset.
  const float r = RandomBetween(action.valueMin, action.valueMax);
  const bool setType = type == kSetPitch || type == kSetVolume || type == kSetBusVolume || type == kSetLowPass;
  // The reset types and Unmute keep this 0 as their target, without the random part.
  float value = 0.0f;
  if (setType) value = action.value + r;
  if (type == kMute) value = kMutedDb;
  const bool adds = setType && action.valueMeaning == kValueAdds;

  const auto apply = [&](ActionModifier& record) {
    Ramp& ramp = record.ramps[slot];
    // Adding starts from the ramp's target, not from where the ramp stands now. Two additions of
    // -4 dB in quick succession therefore end at -8 dB, even if the first is still fading.
    ramp.Start(adds ? value + ramp.to : value, time, fade, curve, decibels, true);
  };

  const std::uint8_t scope = ScopeOf(action);
  // The lowest scope bit limits the action to the records of its own game object; the other bits
  // give the reach. Scope 5 is reach 4 for one object, scope 3 is reach 2, a single target.
  const bool ownObject = (scope & 1) != 0;
  const std::uint8_t reach = scope & 0xFE;
  if (reach == 4 || reach == 8) {
    // Every existing record; none is created.
    for (auto& [target, records] : actionModifiers_) {
      for (ActionModifier& record : records)
        if (!ownObject || (!record.global && record.gameObject == a)) apply(record);
    }
    return;
  }
  std::vector<ActionModifier>& records = actionModifiers_[action.targetId];
  // A target has at most one global record and one per game object made here. The global flag is
  // tested first, because a global record also stores the object that created it.
  const auto found = std::find_if(records.begin(), records.end(), [&](const ActionModifier& record) {
    return ownObject ? !record.global && record.gameObject == a : record.global;
  });
  if (found != records.end()) {
    apply(*found);
    return;
  }
  ActionModifier& record = records.emplace_back();
  record.gameObject = a;
  record.global = !ownObject;
  apply(record);
}

void SoundEngine::ActionBreak(const ActionObject& action, std::uint64_t a) {
  for (std::size_t i = 0; i < containerPlayers_.size(); ++i) {
    ContainerPlayer& c = *containerPlayers_[i];
    if (c.finished || !ActionMatchesNode(action, c.gameObject, c.node, a)) continue;
    c.breakRequested = true;
    FinishContainerPlayer(c, 0);
  }
  for (const auto& voice : voices_) {
    Voice& v = *voice;
    if (v.ending || !v.node || !ActionMatches(action, v.gameObject, v.node, v.outputBus, a)) continue;
    // No further loops: the voice plays on past the loop end instead of being cut off.
    v.loopsLeft = 0;
  }
}

void SoundEngine::ActionSeek(const ActionObject& action, std::uint64_t a) {
  // One draw serves all matching voices, so they seek by the same amount.
  const float value = action.seekValue + RandomBetween(action.seekMin, action.seekMax);
  for (const auto& voice : voices_) {
    Voice& v = *voice;
    if (v.ending || !v.reader || !v.node || !ActionMatches(action, v.gameObject, v.node, v.outputBus, a)) continue;
    std::uint64_t position = v.regionStart;
    if (action.seekRelativeToDuration) {
      // A NaN from the bank's values (or an infinite random range) seeks to
      // the region's start; clamp alone would pass it on to the conversion.
      const float fraction = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
      // The fraction is of the region, not of the whole media: a region from 48000 to 240000 with
      // 0.25 seeks to 96000.
      const float into = static_cast<float>(v.regionEnd - v.regionStart) * fraction;
      position += static_cast<std::uint64_t>(into);
    } else {
      position += MsToFrames(std::max(value, 0.0f));
    }
    // A position past the loop end folds back into the loop while loops remain. With a loop from
    // 1000 to 5000, position 11000 becomes 1000 + 10000 % 4000 = 3000. The last test keeps the
    // divisor above zero.
    if (v.mediaLoop && v.loopsLeft != 0 && position >= v.loopEnd && v.loopEnd > v.loopStart)
      position = v.loopStart + (position - v.loopStart) % (v.loopEnd - v.loopStart);
    v.SeekTo(std::min(position, v.regionEnd), now_);
  }
}

}  // namespace hv::audio
