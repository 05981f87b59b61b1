/*
 * Runs one wave's side job from placement to reward. Start clears the last record, picks places by
 * the kind of task and announces it; Update then runs each tick, rebuilding prompt, marks and
 * progress before it hands over to the code of that kind. Shots reach the lanterns through
 * BreakLantern between ticks, and Update counts what they broke. Each kind ends in Complete, which
 * pays once and leaves the record standing, so the door can still swing shut and the earned offer
 * can be read until Clear drops it. The task's kind and its list of things gate nearly everything:
 * with no kind or no things, Update only moves the clock on.
 */
#include "game/survival/tasks/survival_tasks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/session/street_house.h"
#include "game/survival/survival_media.h"
#include "game/survival/places/task_places.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/media/night_media.h"
#include "game/survival/notices/survival_notices.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_waves.h"
#include "game/survival/street/night_stage_queries.h"
#include "input/state/input_state.h"

namespace hv::game {

namespace {

// Indexed by the numeric value of TaskKind, so the order here must follow the enum; the empty
// first entry is None's.
constexpr std::array<const char*, 6> kKeys{"",
                                           "pc_survival_task_fuse",
                                           "pc_survival_task_radio",
                                           "pc_survival_task_fragments",
                                           "pc_survival_task_lamps",
                                           "pc_survival_task_door"};
// The photograph's pieces, nearest first.
constexpr std::array<std::array<float, 2>, 4> kPieceBands{{{7.0f, 13.0f}, {10.0f, 16.0f}, {13.0f, 19.0f}, {16.0f, 22.0f}}};

// Distance on the ground plane only. Callers that care about height test y themselves, so a player
// on another floor is not counted as near.
float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The street house stands (built) on the street.
bool HouseStands(const Game& game) { return game.streetHouse != nullptr && game.streetHouse->built; }

// The horizontal unit direction from `from` toward `to`; +z when they meet.
glm::vec3 Toward(const glm::vec3& from, const glm::vec3& to) {
  const glm::vec3 d(to.x - from.x, 0.0f, to.z - from.z);
  const float length = glm::length(d);
  return length < 0.001f ? glm::vec3(0.0f, 0.0f, 1.0f) : d / length;
}

// The night's sound sets by what they play, looked up once.
std::uint8_t SetOf(const char* name) { return SoundSetByName(name); }

}  // namespace

// Apart from calls_, these are kept as references, so the objects behind them must outlive this
// one.
SurvivalTasks::SurvivalTasks(Game& game, NightRulesState& rules, NightWaves& waves, const NightStageQueries& stage,
                             const NightEnemies& enemies, NightMedia& media, NightPickups& pickups,
                             NightDamage& damage, NightStreetThingsState& things, const NightWeaponsState& weapons,
                             NightPlayerState& player, SurvivalNotices& notices, float& fear,
                             const float& lateNight, std::vector<std::string_view>& tickSteps, Calls calls)
    : game_(game),
      rules_(rules),
      waves_(waves),
      stage_(stage),
      enemies_(enemies),
      media_(media),
      pickups_(pickups),
      damage_(damage),
      things_(things),
      weapons_(weapons),
      player_(player),
      notices_(notices),
      fear_(fear),
      lateNight_(lateNight),
      tickSteps_(tickSteps),
      calls_(std::move(calls)) {}

const char* SurvivalTasks::KeyOf(TaskKind kind) {
  // A value past the table gets None's empty key instead of reading out of bounds.
  const auto i = static_cast<std::size_t>(kind);
  return i < kKeys.size() ? kKeys[i] : kKeys[0];
}

// With no player the world's origin stands in, so placing and reach tests still have a point to
// work from.
glm::vec3 SurvivalTasks::Player() const {
  return game_.player != nullptr ? game_.player->body.position : glm::vec3(0.0f);
}

bool SurvivalTasks::InReach(const glm::vec3& point, float reach) const {
  const glm::vec3 p = Player();
  return Flat(p, point) <= reach && std::abs(p.y - point.y) <= kHeightReach;
}

// ---- the start

void SurvivalTasks::Start() {
  // Must come before the record is replaced: the sound ids live in the old record, and overwriting
  // them first would leave its sounds with nothing to stop them by.
  Clear();
  task = SurvivalTask{};
  // taskKind is a plain number in the rules; anything above Door (5) is taken as None, so the cast
  // never makes an unknown kind.
  task.kind = rules_.taskKind <= static_cast<std::uint8_t>(TaskKind::Door) ? static_cast<TaskKind>(rules_.taskKind)
                                                                        : TaskKind::None;
  if (task.kind == TaskKind::None) return;
  // Kept as the base for the door's limit on extra enemies in UpdateDoor, which itself raises
  // enemiesLeft later.
  waveSize_ = rules_.enemiesLeft;
  const glm::vec3 p = Player();
  glm::vec3 pos{0.0f};
  TaskPlaces places(rules_, game_);
  switch (task.kind) {
    case TaskKind::Fuse: {
      glm::vec3 facing(0.0f, 0.0f, 1.0f);
      // Places are tried from best to worst: a doorway, a wall, loose ground 14 to 28 m off, and
      // last a fixed point 18 m along +z. The last two give no wall, so the point is moved onto
      // one below.
      if (!places.FindDoorwayPlace(pos, facing) && !places.FindWallPlace(pos, facing)) {
        // Loose ground or a point ahead: onto the street's wall on its side.
        if (!places.FindTaskPlace(pos, 14.0f, 28.0f, task.things)) pos = p + glm::vec3(0.0f, 0.0f, 18.0f);
        // -1.25 is halfway between the two wall lines, 5.6 and -8.1, so the box goes to the nearer
        // one and faces back across the street. A point at x = 2 ends at 5.6 facing -x.
        if (pos.x > -1.25f) {
          pos.x = 5.6f;
          facing = {-1.0f, 0.0f, 0.0f};
        } else {
          pos.x = -8.1f;
          facing = {1.0f, 0.0f, 0.0f};
        }
        // Read after x has moved, since the ground is wanted under the wall and not under the
        // first point. The box then hangs 1.35 m above it, so this thing is not at ground level.
        pos.y = stage_.GroundHeight({pos.x, pos.y + 1.0f, pos.z}, p.y) + 1.35f;
      }
      task.things.push_back(pos);
      task.facing = facing;
      break;
    }
    case TaskKind::Radio: {
      if (!rules_.perchesFound) waves_.FindCarPerches();
      std::vector<glm::vec3> near;
      for (const glm::vec3& perch : rules_.perches) {
        const float d = Flat(perch, p);
        if (d > 10.0f && d < 24.0f) near.push_back(perch);
      }
      if (!near.empty()) {
        const auto count = static_cast<std::int32_t>(near.size());
        // Scales a random number to an index: with 3 perches, 0.7 gives 2.1 and so index 2. The
        // min keeps a draw of exactly 1 from reaching past the end.
        const std::int32_t pick =
            std::min(count - 1, static_cast<std::int32_t>(std::floor(rules_.NextRandom() * static_cast<float>(count))));
        pos = near[static_cast<std::size_t>(pick)];
        task.onPerch = true;
      } else if (!places.FindTaskPlace(pos, 10.0f, 24.0f, task.things)) {
        pos = p + glm::vec3(0.0f, 0.0f, 14.0f);
      }
      task.things.push_back(pos);
      task.facing = Toward(pos, p);
      // The position handed to the media is a member, so its address stays good after Start
      // returns, which a local's would not.
      soundAt_ = pos;
      task.noiseSound = media_.PlayEvent("Play_radio_noise_lp", &soundAt_);
      break;
    }
    case TaskKind::Fragments:
      // Each search is given the pieces already placed. A band without a place is skipped, so the
      // total can be below four, and later counts use the size of the list, not a fixed four.
      for (const auto& [lo, hi] : kPieceBands)
        if (places.FindTaskPlace(pos, lo, hi, task.things)) task.things.push_back(pos);
      break;
    case TaskKind::Lamps:
      // Up to three tries over the same range; a failed one just means fewer lanterns.
      for (int i = 0; i < 3; ++i)
        if (places.FindTaskPlace(pos, 8.0f, 26.0f, task.things)) task.things.push_back(pos);
      break;
    case TaskKind::Door:
      if (HouseStands(game_)) {
        // The door stands at kHouseDoorZ, but its height is read 0.6 m further out, at
        // kHouseDoorOutZ, where enemies emerge.
        pos = {kHouseDoorX, stage_.GroundHeight({kHouseDoorX, p.y + 2.0f, kHouseDoorOutZ}, p.y), kHouseDoorZ};
        task.things.push_back(pos);
        task.facing = {0.0f, 0.0f, 1.0f};
        task.houseDoor = true;
        // The house door starts shut and swings open in Update, while a door placed on the street
        // keeps the record's default of fully open. Their first extra enemy is due after 2.5 and 2
        // seconds.
        task.doorClock = 2.5f;
        task.doorOpening = 0.0f;
        soundAt_ = pos;
        media_.PlayEvent("Play_sfx_door_open_01", &soundAt_);
      } else {
        if (!places.FindTaskPlace(pos, 16.0f, 26.0f, task.things)) pos = p + glm::vec3(0.0f, 0.0f, 20.0f);
        task.things.push_back(pos);
        task.facing = Toward(pos, p);
        task.doorClock = 2.0f;
      }
      break;
    case TaskKind::None:
      break;
  }

  // Only pieces and lanterns can end up here, as the other kinds fall back to a fixed point. The
  // fresh record has kind None, so Update treats the wave as having no task.
  if (task.things.empty()) {
    LogWarn("survival: no place found for wave {}'s task", rules_.wave);
    task = SurvivalTask{};
    return;
  }
  // Runs parallel to things, index for index; both must change together.
  task.taken.assign(task.things.size(), false);
  key = KeyOf(task.kind);
  // Starts below zero, so it reaches 0 after 2.6 seconds, yet above -10, the mark under which
  // Update leaves it standing.
  clock = -2.6f;
  doneNotice = lostNotice = false;
  shownCount = {0, 0};  // the last task's counts never show on this one
  const glm::vec3& first = task.things.front();
  LogInfo("survival: wave {}'s task {} ({} things, the first at {:.1f} {:.1f} {:.1f})", rules_.wave, key,
          task.things.size(), first.x, first.y, first.z);
  notices_.Push(key, {}, 6.0f, SurvivalNotices::TaskCode(key));
  notices_.AnnounceTask(key);
}

// ---- every tick

bool SurvivalTasks::Hold(float dt, bool use, bool inReach, float needed, const char* promptKey) {
  // Out of reach the hold drains and neither prompt nor progress is set, so both keep the empty
  // values Update gave them. Letting go in reach drains at the same double rate: 2 s held on the
  // fuse and 0.5 s released leaves 1 s, a progress of 0.4. The caller zeroes holdTime on success.
  if (!inReach) {
    task.holdTime = std::max(0.0f, task.holdTime - 2.0f * dt);
    return false;
  }
  prompt = promptKey;
  if (use)
    task.holdTime += dt;
  else
    task.holdTime = std::max(0.0f, task.holdTime - 2.0f * dt);
  progress = std::clamp(task.holdTime / needed, 0.0f, 1.0f);
  return task.holdTime >= needed;
}

void SurvivalTasks::Update(float dt, std::uint32_t heldActions) {
  tickSteps_.push_back("UpdateTask");
  marks.clear();
  prompt.clear();
  // Runs before the early return, so the time since a task ended goes on counting when there is no
  // task.
  if (clock > -10.0f) clock += dt;
  if (task.kind == TaskKind::None || task.things.empty()) {
    progress = 0.0f;
    return;
  }
  task.age += dt;
  // Any of these blocks reads as the button not being held, so a hold under way drains during a
  // reload or a swing instead of freezing.
  const bool use = (heldActions & survival_button::kUse) != 0 && !rules_.dead && weapons_.meleeTime < 0.0f && weapons_.reloadTimer <= 0.0f;
  progress = 0.0f;

  // A finished task shows its full count: a radio finished at 12 of 12 seconds stays at 100 of
  // 100. Kinds without a count stay at 0 of 0.
  if (task.done) {
    shownCount[0] = shownCount[1];
  } else {
    const glm::vec3& thing = task.things.front();
    switch (task.kind) {
      case TaskKind::Fuse:
        marks.push_back(thing + glm::vec3(0.0f, 0.4f, 0.0f));
        if (Hold(dt, use, InReach(thing, 2.4f), kFuseHold, "pc_survival_use_fuse")) {
          task.holdTime = 0.0f;
          media_.PlayRandomVariant(SetOf("flareBounceSounds"), &thing, 0.0f, 1.6f);
          Complete();
        }
        break;
      case TaskKind::Radio:
        UpdateRadio(dt, use);
        break;
      case TaskKind::Fragments:
        UpdatePieces();
        break;
      // Shots set the taken flags outside this tick, so the last lantern completes the task at the
      // next Update. The list is known not to be empty here, so 0 of 0 cannot pass for finished.
      case TaskKind::Lamps: {
        std::int32_t broken = 0;
        for (std::size_t i = 0; i < task.things.size(); ++i) {
          if (task.taken[i]) {
            ++broken;
          } else {
            marks.push_back(task.things[i] + glm::vec3(0.0f, 0.75f, 0.0f));
          }
        }
        shownCount = {broken, static_cast<std::int32_t>(task.things.size())};
        if (broken == shownCount[1]) Complete();
        break;
      }
      case TaskKind::Door:
        UpdateDoor(dt, use);
        break;
      case TaskKind::None:
        break;
    }
  }

  // Kept outside the block above so that it also runs once the task is done, which is what shuts
  // the door. Before that, holding pushes it toward shut: progress 0.5 aims at 0.6 open, and a
  // full hold at 0.2.
  if (task.kind == TaskKind::Door) {
    const float target = task.done ? 0.0f : 1.0f - 0.8f * progress;
    float rate = 6.0f;
    if (task.done)
      rate = 16.0f;
    else if (task.houseDoor && target > task.doorOpening)
      rate = 1.3f;
    // Closes a share of the gap that depends on dt, so the swing looks alike at different frame
    // rates and never overshoots. At rate 6 and a tick of 1/60 s the share is about 0.095.
    task.doorOpening += (1.0f - std::exp(-dt * rate)) * (target - task.doorOpening);
  }
}

// Two stages: first a hold to tune in, which shows no count, then listening nearby, which needs no
// button. Listening time is kept when the player walks off; it only stops growing.
void SurvivalTasks::UpdateRadio(float dt, bool use) {
  const glm::vec3& thing = task.things.front();
  marks.push_back(thing + glm::vec3(0.0f, RadioLift() + 0.5f, 0.0f));
  if (!task.tunedIn) {
    shownCount = {0, 0};
    if (Hold(dt, use, InReach(thing, 1.8f), kRadioHold, "pc_survival_use_radio")) {
      task.holdTime = 0.0f;
      TuneIn();
    }
    return;
  }
  const glm::vec3 p = Player();
  // A fallen player listens no more than they use or take: the body left by
  // the radio never finishes the task.
  if (!rules_.dead && Flat(p, thing) <= 4.5f && std::abs(p.y - thing.y) <= 2.5f) task.listenTime += dt;
  GameAudio* audio = game_.Audio();
  const bool speaking = task.voiceSound != 0 && audio != nullptr && audio->IsPlaying(task.voiceSound);
  // The time needed drops from 15 to 12 s once the voice is no longer playing, or if it never
  // started. A player with 12.5 s sees 83 while it speaks and completes as soon as it ends.
  const float needed = speaking ? 15.0f : 12.0f;
  shownCount = {static_cast<std::int32_t>(std::floor(std::min(task.listenTime / needed, 1.0f) * 100.0f)), 100};
  if (task.listenTime >= needed) Complete();
}

void SurvivalTasks::TuneIn() {
  task.tunedIn = true;
  // Wave and night seed choose the voice, so the same pair repeats it and the random stream is not
  // touched. Wave 3 with seed 10 gives 13 % 6 = 1, the second entry.
  const std::uint32_t entry = (static_cast<std::uint32_t>(rules_.wave) + rules_.nightSeed) % kRadioVoices.size();
  const char* voice = kRadioVoices[entry];
  soundAt_ = task.things.front();
  task.voiceSound = media_.PlayEvent(voice, &soundAt_);
  // Raises the surge to at least 6; a larger one already pending is kept, not added to.
  rules_.surgeSpawns = std::max(rules_.surgeSpawns, 6);
  LogInfo("survival: the radio tuned in ({}{})", voice, task.voiceSound == 0 ? ", not heard" : "");
}

void SurvivalTasks::UpdatePieces() {
  const glm::vec3 p = Player();
  const auto total = static_cast<std::int32_t>(task.things.size());
  std::int32_t taken = static_cast<std::int32_t>(std::count(task.taken.begin(), task.taken.end(), true));
  for (std::size_t i = 0; i < task.things.size(); ++i) {
    if (task.taken[i]) continue;
    const glm::vec3& piece = task.things[i];
    // Marked before the pick-up test, so a piece taken in this tick still has its mark until the
    // next one.
    marks.push_back(piece + glm::vec3(0.0f, 0.35f, 0.0f));
    // Walking over a piece takes it, with no button. Several can be taken in one tick, each with
    // its own sounds and fear.
    if (rules_.dead || Flat(p, piece) > 1.0f || std::abs(p.y - piece.y) > 1.4f) continue;
    task.taken[i] = true;
    ++taken;
    media_.PlayRandomVariant(SetOf("pieceSounds"), nullptr, 0.0f, 0.8f);
    media_.PlayRandomVariant(SetOf("phantomSounds"), nullptr, -8.0f, 1.0f);
    calls_.addFear(0.12f);
    LogInfo("survival: a piece of the photograph ({} of {})", taken, total);
  }
  shownCount = {taken, total};
  if (taken == total) Complete();
}

void SurvivalTasks::UpdateDoor(float dt, bool use) {
  const glm::vec3& thing = task.things.front();
  marks.push_back(thing + glm::vec3(0.0f, 2.3f, 0.0f));
  // The player is measured against a point 0.9 m in front of the door, not against the door
  // itself.
  const glm::vec3 usePoint = thing + 0.9f * task.facing;
  if (Hold(dt, use, InReach(usePoint, 1.8f), kDoorHold, "pc_survival_use_door")) {
    task.holdTime = 0.0f;
    media_.PlayRandomVariant(SetOf("pipeHitSounds"), &thing, 4.0f, 0.8f);
    media_.PlayRandomVariant(SetOf("flareBounceSounds"), &thing, 0.0f, 0.6f);
    player_.shake = std::min(player_.shake + 0.3f, 1.0f);
    Complete();
  }
  task.doorClock -= dt;
  // The done test matters because the hold above may have completed the task in this very tick.
  if (!task.done && task.doorClock <= 0.0f) {
    // Restarts even when no enemy is added, so a refused one is not made up for later.
    task.doorClock = 7.0f;
    // Caps what the door can add: with 20 enemies at the start, one more comes while those left
    // and living total 31, none at 32.
    if (rules_.enemiesLeft + enemies_.LivingEnemies() < waveSize_ + 12) ++rules_.enemiesLeft;
  }
}

// ---- the end

void SurvivalTasks::Complete() {
  // Makes repeated calls harmless, so the score and pickups are given once per record.
  if (task.done) return;
  tickSteps_.push_back("CompleteTask");
  task.done = true;
  doneNotice = true;
  ++rules_.tasksDone;
  clock = 0.0f;

  const glm::vec3 player = Player();
  const glm::vec3 q = task.things.empty() ? player : task.things.front();
  // Rewards lie on the ground under the first thing, which matters for the fuse box on its wall.
  // The lambda below uses this height and ignores the offset's y.
  const float g = stage_.GroundHeight(q + glm::vec3(0.0f, 0.5f, 0.0f), player.y);
  const auto at = [&](const glm::vec3& offset) { return glm::vec3(q.x + offset.x, g, q.z + offset.z); };
  // Wave 5 pays 900; the photograph replaces this with its own base, 1300 at the same wave.
  std::int32_t reward = 800 + 20 * rules_.wave;
  switch (task.kind) {
    case TaskKind::Fuse:
      // A blackout still running is ended by cutting its length to the time already passed; one
      // that is over or not started is left alone.
      if (rules_.blackoutClock >= 0.0f && rules_.blackoutClock < rules_.blackoutLength)
        rules_.blackoutLength = std::max(rules_.blackoutClock, 0.0f);
      pickups_.AddPickup(at(0.8f * task.facing), 0, damage_.PickAmmoSlot());
      break;
    case TaskKind::Radio:
      pickups_.AddPickup(at({0.5f, 0.0f, 0.0f}), 0, damage_.PickAmmoSlot());
      pickups_.AddPickup(at({-0.5f, 0.0f, 0.0f}), 0, damage_.PickAmmoSlot());
      pickups_.AddPickup(at({0.0f, 0.0f, 0.5f}), 1, 0);
      // The fourth pickup appears only below the flare limit, 2 plus the boon's rank: at rank 1, a
      // player with 3 flares gets none.
      if (rules_.flares < 2 + rules_.boonRanks[kPouchBoon]) pickups_.AddPickup(at({0.0f, 0.0f, -0.5f}), 4, 1);
      task.offerEarned = true;
      break;
    case TaskKind::Fragments:
      task.offerEarned = true;
      reward = 1200 + 20 * rules_.wave;
      break;
    case TaskKind::Door:
      pickups_.AddPickup(at(1.2f * task.facing), 0, damage_.PickAmmoSlot());
      break;
    case TaskKind::Lamps:
    case TaskKind::None:
      break;
  }
  rules_.AddScore(reward);
  fear_ = std::max(0.0f, fear_ - 0.35f);
  media_.ScheduleTolls(1);
  LogInfo("survival: wave {}'s task done (+{})", rules_.wave, reward);
}

void SurvivalTasks::Stop(PlayingId& playing, float fadeSeconds) {
  if (playing != 0 && game_.Audio() != nullptr) game_.Audio()->StopPlaying(playing, fadeSeconds);
  // Zeroed even without audio, so a second stop does nothing.
  playing = 0;
}

void SurvivalTasks::Clear() {
  tickSteps_.push_back("ClearTask");
  Stop(task.noiseSound, 0.5f);
  Stop(task.voiceSound, 1.0f);
  // Has to run before kind is reset below. A second Clear then finds None and neither raises the
  // lost notice nor restarts the clock again.
  if (!task.done && task.kind != TaskKind::None) {
    lostNotice = true;
    clock = 0.0f;
    task.failed = true;
  }
  task.kind = TaskKind::None;
  task.offerEarned = false;  // read by the wave's clear just before; never again
  task.things.clear();
  task.taken.clear();
  marks.clear();
  prompt.clear();
  progress = 0.0f;
}

// ---- shots

bool SurvivalTasks::BreakLantern(const glm::vec3& origin, const glm::vec3& direction, float maxDistance) {
  if (task.kind != TaskKind::Lamps || task.done || task.things.empty()) return false;
  const float lift = LanternHeight();
  float best = maxDistance;
  std::size_t hit = task.things.size();
  for (std::size_t i = 0; i < task.things.size(); ++i) {
    if (task.taken[i]) continue;
    const glm::vec3 c = task.things[i] + glm::vec3(0.0f, lift, 0.0f);
    // Distance along the ray to the point nearest the lantern, which holds only for a direction of
    // unit length. Zero or less is behind the shot. With a ray along +z and a lantern 10 m ahead
    // and 0.1 m aside, t is 10 and the miss 0.1, so it is hit unless another lies nearer.
    const float t = glm::dot(c - origin, direction);
    if (t <= 0.0f || t > best) continue;
    if (glm::length(c - (origin + t * direction)) > 0.2f) continue;
    best = t;
    hit = i;
  }
  if (hit == task.things.size()) return false;
  task.taken[hit] = true;
  const glm::vec3 c = task.things[hit] + glm::vec3(0.0f, lift, 0.0f);
  // Each shard takes four draws from the night's shared generator, 72 in all, so changing the
  // count or the draws shifts every later random choice of the night.
  for (int i = 0; i < 18; ++i) {
    Bit shard;
    shard.kind = 4;
    shard.id = rules_.nextId++;
    shard.position = c;
    const float r1 = rules_.NextRandom(), r2 = rules_.NextRandom(), r3 = rules_.NextRandom();
    // For draws from 0 to 1 the shards fly up to 2 m/s to each side and 2.4 to 6.4 m/s upward.
    shard.velocity = {4.0f * (r1 - 0.5f), 4.0f * (r2 + 0.6f), 4.0f * (r3 - 0.5f)};
    shard.floor = c.y - 0.2f;
    shard.lifetime = 0.3f + 0.5f * rules_.NextRandom();
    things_.bits.push_back(shard);
  }
  media_.PlayRandomVariant(SetOf("breakSounds"), &c, 0.0f, 1.0f);
  media_.PlayRandomVariant(SetOf("enemySounds"), &c, -6.0f, 1.3f);
  LogInfo("survival: a hell lantern broken");
  return true;
}

// ---- queries

float SurvivalTasks::DoneFraction() const {
  if (task.kind != TaskKind::Lamps || task.things.empty()) return 0.0f;
  const auto broken = std::count(task.taken.begin(), task.taken.end(), true);
  return static_cast<float>(broken) / static_cast<float>(task.things.size());
}

float SurvivalTasks::BurningFraction() const {
  // Needed although DoneFraction makes the same test: its 0 for other kinds would turn into 1
  // here, as if all were burning.
  if (task.kind != TaskKind::Lamps || task.things.empty()) return 0.0f;
  return 1.0f - DoneFraction();
}

float SurvivalTasks::HouseDoorOpening() const {
  if (!rules_.active) return -1.0f;
  // The task's own door goes first, even once done and shut, so a late night cannot open it again
  // until Clear drops the task.
  if (task.kind == TaskKind::Door && task.houseDoor) return task.doorOpening;
  return lateNight_ > 0.0f ? lateNight_ : -1.0f;
}

// Lifted only when both the radio and carton models are there; otherwise the radio stays at its
// point.
float SurvivalTasks::RadioLift() const {
  return task.kind == TaskKind::Radio && !task.onPerch && radioModel != nullptr && cartonModel != nullptr ? kRadioLift
                                                                                                        : 0.0f;
}

// Also the height BreakLantern aims at, so a missing model moves the target as well as the glow.
float SurvivalTasks::LanternHeight() const { return lanternModel != nullptr ? 0.56f : 0.2f; }

float SurvivalTasks::DoorSpawnPoint(glm::vec3& out) const {
  const glm::vec3 p = Player();
  // An unfinished door task rules out the late night's door, even when the player is too close and
  // the chance is 0. The point is written in that case too, so callers must go by the returned
  // chance.
  if (task.kind == TaskKind::Door && !task.done && !task.things.empty()) {
    out = task.things.front() + 0.6f * task.facing;
    return Flat(p, out) >= 3.0f ? 0.6f : 0.0f;
  }
  if (lateNight_ >= 0.5f && HouseStands(game_)) {
    out = {kHouseDoorX, stage_.GroundHeight({kHouseDoorX, p.y + 2.0f, kHouseDoorOutZ}, p.y), kHouseDoorOutZ};
    return Flat(p, out) > 4.0f ? 0.3f : 0.0f;
  }
  return 0.0f;
}

}  // namespace hv::game
