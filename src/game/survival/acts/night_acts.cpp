// Scripted acts: one word of a small command language that changes a running
// night from outside (the timed HV_SURVIVAL_SCRIPT, the input script's "sact"
// and the automation agent). Words are matched whole, keyed words ("key=")
// by their prefix; anything else does nothing. Numbers are read leniently
// (an integer from its leading digits, 0 when there are none), but a
// floating-point value that is not finite makes its act do nothing: a NaN
// health or view would never recover.
#include "game/survival/acts/night_acts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/dark/survival_dark.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/notices/survival_notices.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/player/night_player_control.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_services.h"
#include "game/survival/rules/night_waves.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/survival_hud.h"
#include "game/survival/survival_waves.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "game/survival/tasks/survival_tasks.h"
#include "render/scene/camera.h"

namespace hv::game {
namespace {

// The survival action bits the acts press and hold.
constexpr std::uint32_t kFire = 0x1, kAim = 0x2, kReload = 0x4, kSprint = 0x8, kSwap = 0x10, kMelee = 0x20,
                        kFlare = 0x40, kUse = 0x80, kInfo = 0x800;

struct PressWord {
  std::string_view word;
  std::uint32_t bit;
};
constexpr std::array<PressWord, 5> kPressWords{{
    {"fire", kFire}, {"reload", kReload}, {"swap", kSwap}, {"melee", kMelee}, {"flare", kFlare}}};
// These words need a trailing "+" or "-". "fire" is in both tables: alone it is a single press,
// while "fire+" holds the bit until "fire-".
constexpr std::array<PressWord, 5> kHeldWords{{
    {"fire", kFire}, {"aim", kAim}, {"sprint", kSprint}, {"use", kUse}, {"info", kInfo}}};

// A decimal integer from the leading characters (an optional sign, then
// digits); 0 when none, saturated to the 32-bit range.
std::int32_t LeadingInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // Capping at 2^32 on every digit keeps the next multiplication by ten far inside 64 bits however
  // long the number is. "-9999999999" stops at 4294967296, is negated and then clamped to
  // -2147483648.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 32);
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// "%f" or "%f,%f" from the start of `text`: the values read replace the
// defaults, and reading stops at the first that does not parse. Empty when
// a value read is not finite.
std::optional<std::array<float, 2>> LeadingPair(std::string_view text, std::array<float, 2> values) {
  // strtof needs a terminated string, and a view cut from the middle of an act does not end in
  // one.
  const std::string copy(text);
  const char* at = copy.c_str();
  // With defaults {2, 0}, "3,45" gives {3, 45}, "3" gives {3, 0}, and an empty text gives the
  // defaults back.
  for (int k = 0; k < 2; ++k) {
    if (k == 1) {
      if (*at != ',') break;
      ++at;
    }
    char* end = nullptr;
    const float v = std::strtof(at, &end);
    if (end == at) break;
    // strtof accepts "nan" and "inf", and turns a number too large for a float into infinity, so
    // the parsed value has to be checked.
    if (!std::isfinite(v)) return std::nullopt;
    values[static_cast<std::size_t>(k)] = v;
    at = end;
  }
  return values;
}

// A single "%f" value; empty when none parses or it is not finite.
std::optional<float> LeadingFloat(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const float v = std::strtof(copy.c_str(), &end);
  if (end == copy.c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Returns what follows the key, possibly an empty view; no value means that the key did not match.
std::optional<std::string_view> Keyed(std::string_view text, std::string_view key) {
  if (!text.starts_with(key)) return std::nullopt;
  return text.substr(key.size());
}

// Brings a number into 0 to 5, for weapon slots and enemy kinds alike, so that "weapon=9" means
// slot 5.
std::uint8_t Slot(std::int32_t n) { return static_cast<std::uint8_t>(std::clamp(n, 0, 5)); }

}  // namespace

// Runs an act at once, except that a press is left in `pendingPresses` until the next RunScript
// call collects it.
void NightActs::Act(const std::string& text) {
  LogInfo("survival: act {}", text);
  ApplyAct(text, player_.pendingPresses);
}

// Adds to `pressed` the presses waiting from Act, then runs the script steps that have come due.
void NightActs::RunScript(std::uint32_t& pressed) {
  // The exchange empties the store, so a waiting press is delivered exactly once.
  pressed |= std::exchange(player_.pendingPresses, 0u);
  for (ScriptStep& step : rules_.script) {
    // A step runs on the first call at or after its time, and `done` keeps it from repeating.
    // Steps that fall due together run in list order, whatever their times.
    if (step.done || step.time > rules_.aliveTime) continue;
    step.done = true;
    LogInfo("survival: script {:.2f} {}", rules_.aliveTime, step.act);
    ApplyAct(step.act, pressed);
  }
}

// Tries press words, then held words, then the chain of other acts. Press bits go to the caller's
// `presses`, while held bits stay in `player_.actHeld` between calls.
void NightActs::ApplyAct(const std::string& act, std::uint32_t& presses) {
  const std::string_view text = act;
  for (const PressWord& w : kPressWords) {
    if (text == w.word) {
      presses |= w.bit;
      return;
    }
  }
  for (const PressWord& w : kHeldWords) {
    // The exact length matters: "aimat-" begins with "aim" and ends in "-", but it is too long to
    // match here and so reaches its own branch below.
    if (text.size() == w.word.size() + 1 && text.starts_with(w.word)) {
      if (text.back() == '+') {
        player_.actHeld |= w.bit;
        return;
      }
      if (text.back() == '-') {
        player_.actHeld &= ~w.bit;
        return;
      }
    }
  }
  PlayerController& player = *game_.player;

  if (text == "sights") {
    player_.sightsUp = !player_.sightsUp;
    LogInfo("survival: sights {}", player_.sightsUp ? "in" : "out");
  } else if (text == "flashclick") {
    game_.PressFlashlight();
  } else if (text == "wake") {
    player_.WakeOnStreet("pc_survival_title", 0);
  } else if (text == "supply") {
    dark_.PlaceSupply();
  } else if (text == "tosupply") {
    // Puts the player 1.5 along x from the supply and not on it; without an active supply nothing
    // moves.
    if (dark_.supplyActive) player.Warp(dark_.supplyPoint + glm::vec3(1.5f, 0.0f, 0.0f), player.Heading());
  } else if (text == "lay") {
    LayOutPickups();
  } else if (text == "wave") {
    rules_.countdown = 0.01f;
  } else if (text == "hold") {
    rules_.countdown = 1000000.0f;
  } else if (text == "clear" || text == "quiet") {
    // "quiet" does what "clear" does and also sets a flag, which no act turns off again.
    ClearAllEnemies();
    if (text == "quiet") rules_.quiet = true;
  } else if (text == "unhurt") {
    enemies_.unhurt = true;
  } else if (text == "freeze") {
    enemies_.frozen = true;
  } else if (text == "aimat") {
    player_.aimAt = true;
  } else if (text == "aimat-") {
    player_.aimAt = false;
  } else if (text == "offer") {
    progression_.OfferCards();
  } else if (text == "blackout") {
    rules_.blackoutLength = 10.0f;
    rules_.blackoutClock = 0.0f;
    services_.Warn("pc_survival_omen_blackout", 3.5f);
  } else if (text == "pipe") {
    // Current and maximum values are set together, so the pipe comes out full.
    weapons_.pipeUses = weapons_.pipeMaxUses = 14;
    weapons_.pipeCondition = weapons_.pipeMaxCondition = 100.0f;
  } else if (const auto v = Keyed(text, "wave=")) {
    // Held to a million, as a kept checkpoint's wave is: the wave's sums
    // (its score, the next lamp hint) stay far from the 32-bit limit.
    const std::int32_t n = std::clamp(LeadingInt(*v), 1, 1'000'000);
    const std::int32_t tier = DifficultyTier(n);
    // The stored wave is one below n, while the tier, the lamps and the north limit are worked out
    // for n itself. "wave=5" leaves 4 here, and the short countdown follows at once.
    rules_.wave = n - 1;
    rules_.countdown = 0.01f;
    rules_.lampsOut = LampsOutForWave(n);
    rules_.north = NightRulesState::NorthLimitForTier(tier);
    lateNight_ = tier > 3 ? 1.0f : 0.0f;
  } else if (const auto v = Keyed(text, "weapon=")) {
    const std::uint8_t slot = Slot(LeadingInt(*v));
    WeaponSlot& w = weapons_.weapons[slot];
    w.owned = true;
    // The clip takes the capacity from the progression's stats, but the reserve takes the weapon's
    // own starting rounds. Both overwrite what the slot held, and they are set before the switch
    // to it.
    w.clip = progression_.WeaponStats(slot).capacity;
    w.reserve = NightCombat::WeaponInfo(slot).startRounds;
    weapons_.SwitchWeapon(slot, false);
  } else if (const auto v = Keyed(text, "hurt=")) {
    const std::optional<float> amount = LeadingFloat(*v);
    if (!amount) return;
    Camera view;
    game_.ViewCamera(view, false);
    // The point given with the hit lies two units in front of the camera.
    player_.HitPlayer(*amount, view.position + 2.0f * view.Forward(), -1);
  } else if (const auto v = Keyed(text, "drop=")) {
    const std::uint8_t slot = Slot(LeadingInt(*v));
    // The optional part after "@" is the distance ahead and to the side. "drop=3@2,1" is slot 3,
    // two ahead and one aside; without it the pickup lies one unit ahead.
    std::array<float, 2> ab{1.0f, 0.0f};
    if (const std::size_t at = v->find('@'); at != std::string_view::npos) {
      const auto read = LeadingPair(v->substr(at + 1), ab);
      if (!read) return;
      ab = *read;
    }
    // At heading 0, ahead is +z and aside is +x, so "@2,1" adds (1, 0, 2) to the feet.
    const float h = player.Heading();
    const glm::vec3 feet = player.body.position;
    glm::vec3 point =
        feet + ab[0] * glm::vec3(std::sin(h), 0.0f, std::cos(h)) + ab[1] * glm::vec3(std::cos(h), 0.0f, -std::sin(h));
    point.y = stage_.GroundHeight(point, feet.y);
    pickups_.AddPickup(point, 2, slot);
    RestLastPickup(point);
    // The player is moved onto the pickup, slightly above the ground found there.
    player.Warp(point + glm::vec3(0.0f, 0.05f, 0.0f), game_.StreetHeading());
  } else if (const auto v = Keyed(text, "studio=")) {
    taskThings_.Stage(LeadingInt(*v));
  } else if (const auto v = Keyed(text, "accuse=")) {
    // Counted from 1, as the keys are.
    notices_.Accuse(std::max(LeadingInt(*v), 1) - 1);
  } else if (const auto v = Keyed(text, "boon=")) {
    // Builds an offer of a single card and takes it at once. The ids, the HUD's copy with its rank
    // and the card count must be in place before TakeCard(0) runs.
    rules_.offerIds = {static_cast<std::uint8_t>(std::clamp(LeadingInt(*v), 0, 19)), 0, 0};
    hud_.offerBoons = rules_.offerIds;
    hud_.offerRanks = {rules_.boonRanks[hud_.offerBoons[0]], 0, 0};
    rules_.offerCards = 1;
    progression_.TakeCard(0);
  } else if (const auto v = Keyed(text, "pick=")) {
    progression_.TakeCard(LeadingInt(*v));
  } else if (const auto v = Keyed(text, "flares=")) {
    rules_.flares = std::max(LeadingInt(*v), 0);
  } else if (const auto v = Keyed(text, "fear=")) {
    const std::optional<float> level = LeadingFloat(*v);
    // An unreadable or non-finite level leaves the fear as it was; others are held to 0 to 1.
    if (level) fear_ = std::clamp(*level, 0.0f, 1.0f);
  } else if (const auto v = Keyed(text, "mission=")) {
    rules_.missionOverride = std::clamp(LeadingInt(*v), 0, 5);
  } else if (const auto v = Keyed(text, "look=")) {
    const auto da = LeadingPair(*v, {2.0f, 0.0f});
    if (da) LookAtTaskThing((*da)[0], (*da)[1]);
  } else if (const auto v = Keyed(text, "clip=")) {
    const std::int32_t n = std::max(LeadingInt(*v), 0);
    // The index is held to 5 to stay within the six slots this code uses. A negative count became
    // 0 above.
    weapons_.weapons[std::min<std::uint8_t>(weapons_.weapon, 5)].clip = n;
    // The chamber follows the new count: empty with the clip at 0, loaded otherwise.
    weapons_.chambered = n > 0;
    if (weapons_.weapon == 1 && n == 0) weapons_.slideLocked = true;
  } else if (const auto v = Keyed(text, "spawn=")) {
    SpawnByAct(*v);
  }
}

// Settles the newest pickup at `point` with no drop or bounce left. It works on the last element,
// so it must follow an AddPickup that really added one; back() on an empty list is undefined.
void NightActs::RestLastPickup(const glm::vec3& point) {
  Pickup& p = things_.pickups.back();
  p.position = point;
  p.groundY = point.y;
  p.velocity = glm::vec3(0.0f);
  p.landed = true;
}

// Lays one row of seven pickups and two bits near the player. The offsets follow the world's axes
// and not the player's heading.
void NightActs::LayOutPickups() {
  struct Laid {
    std::uint8_t kind, item;
  };
  static constexpr std::array<Laid, 7> kRow{{{0, 1}, {0, 3}, {0, 2}, {0, 4}, {1, 1}, {4, 1}, {3, 1}}};
  const glm::vec3 feet = game_.player->body.position;
  for (std::size_t i = 0; i < kRow.size(); ++i) {
    // The row runs from x -1.2 to 1.32 about the feet, in steps of 0.42, and 1.7 along z.
    glm::vec3 point = feet + glm::vec3(-1.2f + 0.42f * static_cast<float>(i), 0.0f, 1.7f);
    point.y = stage_.GroundHeight(point, feet.y);
    // The size is compared because a refused pickup adds nothing, and resting the last element
    // would then move an older one.
    const std::size_t before = things_.pickups.size();
    pickups_.AddPickup(point, kRow[i].kind, kRow[i].item);
    if (things_.pickups.size() == before) continue;  // a ninth ammunition pickup is refused
    RestLastPickup(point);
    // A lifetime this long keeps the laid pickups from running out while they are looked at.
    things_.pickups.back().lifetime = 1e9f;
  }
  for (std::uint8_t kind = 0; kind < 2; ++kind) {
    Bit bit;
    bit.kind = kind;
    // Each bit takes a fresh id from the night's shared counter.
    bit.id = rules_.nextId++;
    bit.position = feet + glm::vec3(-0.6f + 0.12f * static_cast<float>(kind), 0.02f, 1.2f);
    bit.orientation = glm::angleAxis(1.2f, glm::vec3(0.0f, 1.0f, 0.0f));
    bit.floor = stage_.GroundHeight(bit.position, feet.y);
    bit.size = 1.0f;
    bit.lifetime = 1e9f;
    things_.bits.push_back(bit);
  }
}

void NightActs::ClearAllEnemies() {
  enemies_.ReleaseEnemies();
  // The crawlers a split enemy left would otherwise rise on the cleared street.
  enemies_.splitPoints.clear();
  enemies_.bodies.clear();
  enemies_.ragdolls.clear();
  // Slots are freed along with the bodies and ragdolls, and the count goes to 0, so the record
  // agrees with the emptied lists.
  enemies_.poseSlotUsed.fill(0);
  rules_.enemiesLeft = 0;
}

// Moves the player to `distance` from the task's first thing, turned by `degrees` about it, and
// aims the view at it. Does nothing when the task has no things.
void NightActs::LookAtTaskThing(float distance, float degrees) {
  const SurvivalTask& task = tasks_.task;
  if (task.things.empty()) return;
  PlayerController& player = *game_.player;
  const glm::vec3 thing = task.things.front();
  const float flat = std::hypot(task.facing.x, task.facing.z);
  // A facing with almost no horizontal part cannot be normalised, so +z stands in for it and the
  // division is avoided.
  glm::vec2 base = flat < 0.001f ? glm::vec2(0.0f, 1.0f) : glm::vec2(task.facing.x, task.facing.z) / flat;
  if (task.kind == TaskKind::Fragments || task.kind == TaskKind::Lamps) {
    // For these two kinds the task's facing is not used: the player stays on the side of the thing
    // where they already are.
    const glm::vec2 away(player.body.position.x - thing.x, player.body.position.z - thing.z);
    const float length = glm::length(away);
    base = length < 0.001f ? glm::vec2(0.0f, 1.0f) : away / length;
  }
  const float a = glm::radians(degrees);
  // With base (0, 1), 90 degrees gives (1, 0), so a positive angle turns +z towards +x.
  const glm::vec2 dir(base.x * std::cos(a) + base.y * std::sin(a), base.y * std::cos(a) - base.x * std::sin(a));
  glm::vec3 view = thing + distance * glm::vec3(dir.x, 0.0f, dir.y);
  view.y = stage_.GroundHeight(thing + glm::vec3(0.0f, 1.0f, 0.0f), player.body.position.y);
  const float facing = std::atan2(thing.x - view.x, thing.z - view.z);
  player.Warp(view, facing);
  // Raises the point to aim at above the thing's own position, by an amount that depends on the
  // task; other kinds are aimed at directly.
  const float lift = task.kind == TaskKind::Lamps   ? 0.4f
                     : task.kind == TaskKind::Radio ? tasks_.RadioLift() + 0.15f
                     : task.kind == TaskKind::Door  ? 1.0f
                                                    : 0.0f;
  const glm::vec3 eye = view + glm::vec3(0.0f, 1.6f, 0.0f);
  const glm::vec3 to = thing + glm::vec3(0.0f, lift, 0.0f) - eye;
  // View yaw 0 looks along -z, while heading 0 faces +z, hence the negated terms here and their
  // absence in `facing`.
  const float yaw = std::atan2(-to.x, -to.z);
  // With the eye 1.6 above a thing two units away and no lift, the pitch is about -39 degrees
  // before clamping.
  const float pitch =
      std::clamp(std::atan2(to.y, std::hypot(to.x, to.z)), PlayerController::kPitchMin, PlayerController::kPitchMax);
  player.SetView(yaw, pitch);
  LogInfo("survival: looking at the task's thing at {:.1f} {:.1f} {:.1f} from {:.1f} {:.1f} {:.1f}", thing.x, thing.y,
          thing.z, view.x, view.y, view.z);
}

// Reads a kind, then an optional "@x,z" place and an optional "~" number of affix bits. "2@3,40~5"
// is kind 2 at x 3, z 40 with affixes 5.
void NightActs::SpawnByAct(std::string_view value) {
  const std::uint8_t kind = Slot(LeadingInt(value));
  const std::size_t at = value.find('@');
  const std::size_t tilde = value.find('~');
  if (at != std::string_view::npos) {
    // The coordinates end at a "~" that comes after the "@", otherwise at the end of the text, so
    // the two parts may stand in either order.
    const std::size_t end = tilde != std::string_view::npos && tilde > at ? tilde : value.size();
    const auto xz = LeadingPair(value.substr(at + 1, end - at - 1), {0.0f, 0.0f});
    // Leaving here is harmless to later spawns, because `fixedSpawn` has not been set yet.
    if (!xz) return;
    rules_.fixedSpawn = true;
    rules_.fixedSpawnX = (*xz)[0];
    rules_.fixedSpawnZ = (*xz)[1];
  }
  if (tilde != std::string_view::npos) {
    // Only the low eight bits are kept: 256 becomes 0 and -1 becomes 255.
    const auto affixes = static_cast<std::uint8_t>(LeadingInt(value.substr(tilde + 1)) & 0xFF);
    glm::vec3 point{0.0f};
    // When no spawn point is found, nothing rises.
    if (waves_.FindSpawnPoint(point, 20.0f, 33.0f)) waves_.RiseEnemy(kind, point, 1.0f, affixes, false);
  } else {
    waves_.SpawnWaveEnemy(kind);
  }
  // The fixed place holds for this one act; left set, it would still be in force for later spawns.
  rules_.fixedSpawn = false;
}

}  // namespace hv::game
