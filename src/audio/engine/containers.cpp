// Containers: a random/sequence container picks one playlist item per play,
// or, when continuous, becomes a container player that starts item after
// item at sample-exact frames; a switch container plays the package of the
// present switch or state; a layer container plays all its children with
// their layers. Every child goes back through PlayTarget with its own copy
// of the play context, so containers nest. Render thread only.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "audio/engine/sound_engine.h"

namespace hv::audio {
namespace {

constexpr std::uint32_t kStateGroupKind = 1;
// Transition modes: the next item a transition after the previous ended
// (delay), or after it started (trigger rate); every other mode follows at
// the end, mode 0 with the item's length in whole 1024-frame units.
constexpr std::uint8_t kModeFollow = 0;
constexpr std::uint8_t kModeDelay = 3;
constexpr std::uint8_t kModeTriggerRate = 5;
constexpr std::uint64_t kLengthUnit = 1024;
// An item that started nothing is retried no sooner than this.
constexpr double kEmptyItemRetryMs = 100.0;

bool Contains(const std::vector<std::uint64_t>& list, std::uint64_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The play state is kept per container and game object, and created on first use. A global
// container leaves the game object out of the key, so all objects share one state.
ContainerState& SoundEngine::ContainerStateFor(const RanSeqObject& container, std::uint64_t gameObject) {
  const std::uint64_t key = (container.global ? 0 : gameObject * 0x9E3779B97F4A7C15ull) ^ container.id;
  return containerStates_[key];
}

// Returns a playlist index and moves `state` on, or -1 for an empty playlist. A sequence follows
// the stored position; otherwise the pick is a weighted draw among the items not played recently.
std::int64_t SoundEngine::PickItem(const RanSeqObject& container, ContainerState& state) {
  const std::uint64_t n = container.playlist.size();
  if (n == 0) return -1;
  if (container.sequence) {
    const std::uint64_t i = std::min(state.position, n - 1);
    // Without restartBackward the position wraps to 0. With it the direction turns at both ends
    // without repeating the end item: three items play 0, 1, 2, 1, 0, 1 and so on.
    if (!container.restartBackward) {
      state.position = (i + 1) % n;
    } else if (!state.backward) {
      if (i + 1 < n) {
        state.position = i + 1;
      } else {
        state.backward = true;
        state.position = i == 0 ? 0 : i - 1;
      }
    } else if (i == 0) {
      state.backward = false;
      state.position = n > 1 ? 1 : 0;
    } else {
      state.position = i - 1;
    }
    return static_cast<std::int64_t>(i);
  }

  // Capped at n - 1 so that the recent list cannot cover the whole playlist: with three items at
  // most two are held back.
  const std::uint64_t avoid = std::min<std::uint64_t>(container.avoidRepeatCount, n - 1);
  std::vector<std::uint64_t> candidates;
  if (container.shuffle) {
    // Shuffle draws from a pool that each pick leaves, so an item comes back only after the pool
    // has run empty and been refilled.
    if (state.pool.empty())
      for (std::uint64_t i = 0; i < n; ++i) state.pool.push_back(i);
    for (const std::uint64_t i : state.pool)
      if (!Contains(state.recent, i)) candidates.push_back(i);
    if (candidates.empty()) candidates = state.pool;
  } else {
    for (std::uint64_t i = 0; i < n; ++i)
      if (!Contains(state.recent, i)) candidates.push_back(i);
    if (candidates.empty())
      for (std::uint64_t i = 0; i < n; ++i) candidates.push_back(i);
  }
  // A weight of 0 or less (the file's signed value) counts 0.
  const auto weight = [&](std::uint64_t i) {
    if (!container.useWeight) return 1.0;
    const auto w = static_cast<std::int32_t>(container.playlist[i].weight);
    return w > 0 ? static_cast<double>(w) : 0.0;
  };
  double total = 0.0;
  for (const std::uint64_t i : candidates) total += weight(i);
  // Stands when all candidates weigh 0: the first one is taken without a draw.
  std::uint64_t result = candidates.front();
  if (total > 0.0) {
    // Walks the weights until the drawn share is used up. With weights 1 and 3 a draw of 0.5 gives
    // a target of 2; the first item leaves 1, the second takes it to -2 and is chosen. The last
    // candidate is preset in case rounding leaves a remainder.
    double target = total * static_cast<double>(Random01());
    result = candidates.back();
    for (const std::uint64_t i : candidates) {
      target -= weight(i);
      if (target <= 0.0) {
        result = i;
        break;
      }
    }
  }
  if (avoid > 0) {
    state.recent.push_back(result);
    while (state.recent.size() > avoid) state.recent.erase(state.recent.begin());
  }
  if (container.shuffle) std::erase(state.pool, result);
  return static_cast<std::int64_t>(result);
}

// A non-continuous container plays one item and returns what that started. A continuous one sets
// up a player, starts its first item at once and returns the player's id. If the playing id
// carries media ids that match playlist items, those indices replace the container's own choice.
std::uint64_t SoundEngine::PlayRanSeq(const NodeInfo& node, const RanSeqObject& container, const PlayContext& context) {
  const std::vector<std::uint32_t> chosen = ChildrenWithMediaIds(context.playingId, container.playlist);
  if (!container.continuous) {
    const std::int64_t index = chosen.empty() ? PickItem(container, ContainerStateFor(container, context.gameObject))
                                              : static_cast<std::int64_t>(chosen.front());
    if (index < 0) return 0;
    PlayContext child = context;
    ++child.depth;
    return PlayTarget(container.playlist[static_cast<std::size_t>(index)].nodeId, std::move(child));
  }

  std::unique_ptr<ContainerPlayer> owned = TakeSparePlayer(spareContainerPlayers_);
  ContainerPlayer& p = *owned;
  p.id = nextInstanceId_++;
  p.container = &container;
  p.node = &node;
  p.playingId = context.playingId;
  p.gameObject = context.gameObject;
  p.parentPlayerId = context.parentPlayerId;
  p.parentSerial = context.itemSerial;
  p.layers = context.layers;
  p.media = context.media;
  p.volumeOffset = context.volumeOffset;
  p.pitchOffset = context.pitchOffset;
  p.lowPassOffset = context.lowPassOffset;
  p.depth = context.depth;
  // A loop count of 0 means endless, kept as -1, which the pass countdown leaves alone.
  if (container.loopCount == 0) {
    p.passesLeft = -1;
  } else if (container.loopModMin != 0 || container.loopModMax != 0) {
    // The minimum is a distance downwards: a count of 5 with 2 and 1 draws from -2 to 1 and gives
    // 3 to 6 passes. The floor of 1 keeps a low draw from turning negative, which would read as
    // endless.
    const float drawn = RandomBetween(-static_cast<float>(container.loopModMin), container.loopModMax);
    p.passesLeft = std::max(1, container.loopCount + static_cast<std::int32_t>(std::round(drawn)));
  } else {
    p.passesLeft = container.loopCount;
  }
  p.itemsLeft = container.playlist.size();
  if (!chosen.empty()) {
    // Items chosen by media id are played once, in the order given, whatever the loop count.
    p.chosenOrder.assign(chosen.begin(), chosen.end());
    p.passesLeft = 1;
    p.itemsLeft = chosen.size();
  }
  // The player starts from a copy of the stored state, and its own picks move that copy.
  if (!container.resetPlayListAtEachPlay) p.state = ContainerStateFor(container, context.gameObject);
  p.firstFadeMs = context.fadeInMs;
  p.firstFadeShape = static_cast<std::int32_t>(context.fadeInCurve);
  // A nested player counts as one voice of its parent's item until FinishContainerPlayer reports
  // it ended. It has to be counted before the first step, which may already finish it.
  if (ContainerPlayer* parent = FindContainerPlayer(context.parentPlayerId))
    ++parent->ItemFor(context.itemSerial).voices;
  HoldPlayingId(p.playingId);
  const std::uint32_t id = p.id;
  // Listed before its first step, because whatever the item starts looks its parent up by id.
  containerPlayers_.push_back(std::move(owned));
  AdvanceContainerPlayer(p, context.startFrame);
  return id;
}

// One step of a player: end it, put it off while paused, or pick an item and start it at frame
// `t`. The following step is scheduled here for trigger rate and for items that started nothing;
// otherwise it comes from ContainerItemEnded.
void SoundEngine::AdvanceContainerPlayer(ContainerPlayer& player, std::uint64_t t) {
  ContainerPlayer* const p = &player;
  p->nextScheduled = false;
  if (p->finished || p->breakRequested) {
    // Does nothing while items are still sounding; the end of the last one finishes the player.
    // Time 0 becomes the present clock there.
    FinishContainerPlayer(*p, 0);
    return;
  }
  if (p->paused) {
    // The step waits; the resume re-schedules it.
    p->nextScheduled = true;
    p->nextTime = std::max(now_, t);
    ScheduleStep(p->nextTime, ScheduledStep::kContainer, p->id);
    return;
  }
  const RanSeqObject& container = *p->container;
  const std::uint64_t size = container.playlist.size();
  if (p->itemsLeft == 0) {
    // A pass is paid for when its items are used up: with 2 passes of three items, the count drops
    // to 1 after the third item and to 0 after the sixth, which ends the player.
    if (p->passesLeft > 0) --p->passesLeft;
    if (p->passesLeft == 0 || size == 0) {
      p->finished = true;
      FinishContainerPlayer(*p, 0);
      return;
    }
    p->itemsLeft = size;
    // A plain sequence begins each pass at its first item; back-and-forth and random order carry
    // on from where they were.
    if (container.sequence && !container.restartBackward) p->state.position = 0;
  }
  std::int64_t index = -1;
  if (!p->chosenOrder.empty()) {
    index = static_cast<std::int64_t>(
        p->chosenOrder[std::min<std::uint64_t>(p->chosenPosition, p->chosenOrder.size() - 1)]);
    ++p->chosenPosition;
  } else {
    index = PickItem(container, p->state);
  }
  if (index < 0 || static_cast<std::uint64_t>(index) >= size) {
    p->finished = true;
    FinishContainerPlayer(*p, 0);
    return;
  }
  --p->itemsLeft;
  const std::uint32_t childId = container.playlist[static_cast<std::size_t>(index)].nodeId;
  if (trace_) {
    LogDebug("audio {:.4f}: sequencer {} item {} ({}) at {:.4f}, {} left in pass, loops {}",
             static_cast<double>(now_) / 48000.0, p->id, index, childId, static_cast<double>(t) / 48000.0, p->itemsLeft,
             p->passesLeft);
  }
  // The serial ties each end report to its own item, since with trigger rate several items can
  // sound at once. The entry must exist before PlayTarget, as nested players count themselves on
  // it.
  const std::uint32_t serial = p->nextSerial++;
  ItemInFlight& item = p->ItemFor(serial);
  item.voices = 0;
  item.hasStart = true;
  item.start = t;

  PlayContext context;
  context.playingId = p->playingId;
  context.gameObject = p->gameObject;
  context.startFrame = t;
  if (p->firstFadePending) {
    context.fadeInMs = p->firstFadeMs;
    context.fadeInCurve = static_cast<std::uint32_t>(p->firstFadeShape);
  }
  // The fade-in is spent on the first item tried, even if that one starts nothing.
  p->firstFadePending = false;
  context.parentPlayerId = p->id;
  context.itemSerial = serial;
  context.layers = p->layers;
  context.media = p->media;
  context.volumeOffset = p->volumeOffset;
  context.pitchOffset = p->pitchOffset;
  context.lowPassOffset = p->lowPassOffset;
  // The items sit one level below the player, however late they start, so a
  // container that plays itself stops at the depth limit.
  context.depth = p->depth + 1;
  // Players live until the end of the block, so `p` outlasts what the item
  // starts, even when that adds players to the list.
  p->startingItem = true;
  p->itemEndedWhileStarting = false;
  PlayTarget(childId, std::move(context));
  p->startingItem = false;

  const float transition =
      container.transitionTime + RandomBetween(container.transitionTimeModMin, container.transitionTimeModMax);
  const std::uint8_t mode = container.transitionMode;
  if (mode == kModeTriggerRate) {
    p->nextScheduled = true;
    // At least one frame on, so that a transition of 0 cannot step again at the same frame.
    p->nextTime = std::max(t + MsToFrames(transition), t + 1);
    ScheduleStep(p->nextTime, ScheduledStep::kContainer, p->id);
  }
  const ItemInFlight* started = p->FindItem(serial);
  // An item that is already gone without having set the flag still counts as played.
  if (!p->itemEndedWhileStarting && (!started || started->voices > 0)) {
    p->emptyItemsInARow = 0;
    return;
  }
  // The item started nothing: try the next one a little later, and give up
  // on a container whose items keep starting nothing.
  p->EraseItem(serial);
  const std::int32_t before = p->emptyItemsInARow++;
  // With three items the limit is 10, and as `before` counts from 0, the eleventh empty item in a
  // row ends the player.
  if (static_cast<std::uint64_t>(before) >= 2 * size + 4) {
    p->finished = true;
    FinishContainerPlayer(*p, 0);
    return;
  }
  if (mode == kModeTriggerRate) return;
  // The wait keeps empty items from being tried over and over at one frame. In delay mode the
  // longer time wins: a transition of 250 ms waits 250 ms, one of 40 ms waits 100 ms.
  p->nextTime = t + std::max(MsToFrames(kEmptyItemRetryMs), mode == kModeDelay ? MsToFrames(transition) : 0);
  p->nextScheduled = true;
  ScheduleStep(p->nextTime, ScheduledStep::kContainer, p->id);
}

// Takes one voice off an item, at frame `e`. When the last one goes, the item is erased and the
// player either finishes or gets its next step. Reports for an unknown player or item are ignored.
void SoundEngine::ContainerItemEnded(std::uint32_t playerId, std::uint32_t serial, std::uint64_t e) {
  ContainerPlayer* p = FindContainerPlayer(playerId);
  if (!p) return;
  ItemInFlight* item = p->FindItem(serial);
  if (!item) return;
  if (item->voices-- > 1) return;
  // Without a known start the length is 0 and nothing is rounded up below.
  const std::uint64_t s = item->hasStart ? item->start : e;
  p->EraseItem(serial);
  const RanSeqObject& container = *p->container;
  const std::uint8_t mode = container.transitionMode;
  // With trigger rate the steps are already scheduled from the item starts, so an end can only
  // complete a finished player.
  if (p->finished || p->breakRequested || mode == kModeTriggerRate) {
    FinishContainerPlayer(*p, e);
    return;
  }
  if (!p->items.empty() || p->nextScheduled) return;
  float delay = 0.0f;
  if (mode == kModeDelay)
    delay = container.transitionTime + RandomBetween(container.transitionTimeModMin, container.transitionTimeModMax);
  // An item from frame 500 to 3500 is 3000 frames long, which rounds up to 3 units or 3072, so the
  // next one follows at 3572.
  if (mode == kModeFollow && s < e) e = s + (e - s + kLengthUnit - 1) / kLengthUnit * kLengthUnit;
  const std::uint64_t next = std::max(now_, e + MsToFrames(delay));
  if (p->startingItem) {
    // Ended inside its own start: the start goes on as for an item that
    // played nothing (retried later, given up after many in a row).
    p->itemEndedWhileStarting = true;
    return;
  }
  // A start inside the present block is made right away, to keep its exact frame; a later one goes
  // through the schedule.
  if (next < blockEnd_) {
    AdvanceContainerPlayer(*p, next);
    return;
  }
  p->nextScheduled = true;
  p->nextTime = next;
  ScheduleStep(next, ScheduledStep::kContainer, p->id);
}

// Can be called at any time: it acts once, when the player is finished or broken off and has no
// item left. `done` ensures that the parent is told, and the hold from PlayRanSeq released, a
// single time.
void SoundEngine::FinishContainerPlayer(ContainerPlayer& player, std::uint64_t time) {
  if (player.done || !player.items.empty() || !(player.finished || player.breakRequested)) return;
  player.finished = true;
  player.done = true;
  if (player.parentPlayerId != 0) ContainerItemEnded(player.parentPlayerId, player.parentSerial, std::max(now_, time));
  ReleasePlayingId(player.playingId);
}

// Newest first: the player that starts a voice is most often the last made.
ContainerPlayer* SoundEngine::FindContainerPlayer(std::uint32_t id) {
  if (id == 0) return nullptr;
  for (auto it = containerPlayers_.rbegin(); it != containerPlayers_.rend(); ++it)
    if ((*it)->id == id) return it->get();
  return nullptr;
}

// Plays the children of the package for the present value and returns the last non-zero result. A
// state or switch that is missing or 0 gives the default.
std::uint64_t SoundEngine::PlaySwitch(const SwitchObject& container, const PlayContext& context) {
  std::uint32_t value = container.defaultSwitchId;
  if (container.groupKind == kStateGroupKind) {
    const auto state = states_.find(container.groupId);
    if (state != states_.end() && state->second != 0) value = state->second;
  } else {
    const auto& own = GetGameObject(context.gameObject).switches;
    auto found = own.find(container.groupId);
    const std::unordered_map<std::uint32_t, std::uint32_t>* map = &own;
    // The global object's switch is consulted only if the object has no entry of its own; an own
    // entry of 0 leads to the default instead.
    if (found == own.end() && context.gameObject != 0) {
      map = &GetGameObject(0).switches;
      found = map->find(container.groupId);
    }
    if (found != map->end() && found->second != 0) value = found->second;
  }
  const auto lastWith = [&](std::uint32_t v) -> const SwitchPackage* {
    const SwitchPackage* last = nullptr;
    // Of several packages with the same id the last one wins.
    for (const SwitchPackage& package : container.packages)
      if (package.switchId == v) last = &package;
    return last;
  };
  const SwitchPackage* package = lastWith(value);
  // A value without a package falls back to the default's package; if that is missing too, nothing
  // plays.
  if (!package) package = lastWith(container.defaultSwitchId);
  if (!package) return 0;
  std::uint64_t result = 0;
  for (const std::uint32_t child : package->nodeIds) {
    PlayContext copy = context;
    ++copy.depth;
    if (const std::uint64_t started = PlayTarget(child, std::move(copy))) result = started;
  }
  return result;
}

// Starts the children at the same frame, each with the inherited layers plus those that name it,
// and returns the last non-zero result.
std::uint64_t SoundEngine::PlayLayer(const LayerObject& container, const PlayContext& context) {
  std::uint64_t result = 0;
  for (const std::uint32_t child : container.children) {
    PlayContext copy = context;
    ++copy.depth;
    for (const LayerEntry& layer : container.layers) {
      for (const LayerAssociation& association : layer.associations) {
        if (association.childId != child) continue;
        const bool crossfades = layer.crossfadeGameParameterId != 0 && !association.points.empty();
        // The binding keeps addresses inside the container object, not copies. A null association
        // marks a layer that applies to the child without a crossfade.
        copy.layers.push_back(LayerBinding{&layer, crossfades ? &association : nullptr});
      }
    }
    if (const std::uint64_t started = PlayTarget(child, std::move(copy))) result = started;
  }
  return result;
}

// A step acts only on the schedule it was made for: a player that is gone,
// paused or re-scheduled since drops it.
void SoundEngine::RunScheduledStep(const ScheduledStep& step, std::uint64_t time) {
  if (step.kind == ScheduledStep::kContainer) {
    ContainerPlayer* p = FindContainerPlayer(step.playerId);
    // The time comparison drops stale steps: if a player was re-scheduled from frame 1000 to 2000,
    // the step for 1000 finds a different nextTime and does nothing.
    if (p && p->nextScheduled && !p->paused && p->nextTime == step.time) AdvanceContainerPlayer(*p, time);
  } else if (step.kind == ScheduledStep::kMusic) {
    MusicPlayer* m = FindMusicPlayer(step.playerId);
    if (m && m->nextScheduled && !m->stopping && !m->paused && m->nextTime == step.time)
      StartSegment(*m, m->nextSegment, time);
  }
}

}  // namespace hv::audio
