// The night's waves part: a plain wave's random events, the next enemy's
// kind and affix, the spawn search and the car-top perches, the waves' reset.
#include "game/survival/rules/night_waves.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/stages/street_footprints.h"
#include "game/survival/street/street_ground.h"
#include "game/survival/survival_waves.h"

namespace hv::game {

namespace {

using namespace wave_event;
using namespace enemy_affix;
using Enemy = NightEnemiesState::Enemy;
using EnemyState = NightEnemiesState::EnemyState;

// These two index the standing counts in ChooseEnemyKind, where any kind above 5 is counted in the
// giant's slot.
constexpr std::uint8_t kNerith = 4;
constexpr std::uint8_t kGiant = 5;

// A switch read on first use and kept for the process.
const std::optional<glm::vec2>& SpawnOverride() {
  static const std::optional<glm::vec2> point = [] {
    const char* text = std::getenv("HV_SURVIVAL_SPAWN");
    return text != nullptr ? SpawnPointFromText(text) : std::nullopt;
  }();
  return point;
}

constexpr glm::vec3 kDown{0.0f, -1.0f, 0.0f};

}  // namespace

void NightWaves::ResetWaves() {
  rules_.wavePlan = WavePlan{};
  rules_.enemiesLeft = rules_.spawned = rules_.atOnce = 0;
  rules_.spawnTimer = rules_.waveTime = 0.0f;
  rules_.nerithLast = false;
  rules_.blackoutAt = rules_.blackoutClock = -1.0f;
  rules_.blackoutLength = 0.0f;
  rules_.lampFailAt = rules_.lampFailClock = -1.0f;
  rules_.nextLampHint = 0;
  rules_.bossPending = false;
  rules_.perches.clear();
  rules_.perchesFound = false;
}

// One pass over the candidates from a random start, so that an event's place in the table doesn't
// favour it when the cap ends the pass early. A candidate that is too early for the wave takes no
// draw and the others take one each, so a change to the table shifts what the wave stream gives
// afterwards.
std::uint32_t NightWaves::RollWaveEvents() {
  struct Candidate {
    std::uint32_t bit;
    std::int32_t fromWave;
    float base, perWave;
  };
  static constexpr std::array<Candidate, 7> kCandidates{{
      {kBlackout, 4, 0.18f, 0.004f},
      {kFog, 9, 0.12f, 0.003f},
      {kFlank, 13, 0.12f, 0.003f},
      {kHorde, 16, 0.10f, 0.003f},
      {kSiren, 21, 0.06f, 0.002f},
      {kDrought, 26, 0.06f, 0.002f},
      {kHunt, 36, 0.08f, 0.002f},
  }};
  const std::int32_t wave = rules_.wave;
  const std::int32_t most = wave < 30 ? 2 : wave < 60 ? 3 : 4;
  // The remainder keeps the index valid should the product round up to 7; the literal has to
  // follow the table's size.
  const auto start = static_cast<std::size_t>(std::floor(7.0f * rules_.NextWaveRandom())) % kCandidates.size();
  std::uint32_t bits = 0;
  std::int32_t taken = 0;
  for (std::size_t i = 0; i < kCandidates.size() && taken < most; ++i) {
    const Candidate& c = kCandidates[(start + i) % kCandidates.size()];
    if (wave < c.fromWave || (bits & c.bit) != 0) continue;
    // The chance grows with the wave: at wave 30 a blackout passes below 0.18 + 0.004 * 30 = 0.30.
    if (rules_.NextWaveRandom() < c.base + c.perWave * static_cast<float>(wave)) {
      bits |= c.bit;
      ++taken;
    }
  }
  return bits;
}

// ---- the next enemy

std::uint8_t NightWaves::ChooseEnemyKind() {
  std::array<std::int32_t, 6> standing{};
  for (const Enemy& e : enemies_.enemies)
    if (e.state != static_cast<std::uint8_t>(EnemyState::Dead)) ++standing[std::min<std::size_t>(e.kind, 5)];

  // Decided before any draw, so the wave's last enemy is certain to be this kind and the wave
  // stream stays where it was.
  if (rules_.nerithLast && rules_.enemiesLeft == 1) {
    rules_.nerithLast = false;
    return kNerith;
  }
  const WavePlan& plan = rules_.wavePlan;
  const bool nerithStands = standing[kNerith] > 0;
  // While none stands, a hunt opens with this kind for certain, and each later enemy has a chance
  // of one in five. That draw comes from NextRandom, not from the wave stream.
  if ((rules_.events & kHunt) != 0 && !nerithStands && (rules_.spawned == 0 || rules_.NextRandom() < 0.2f))
    return kNerith;
  if ((rules_.events & kHorde) != 0 && rules_.NextWaveRandom() < 0.6f) return 1;
  const float r = rules_.NextWaveRandom();
  if (!nerithStands && plan.nerithChance > r) return kNerith;

  const float d = plan.dollWeight;
  const float c = plan.crawlerWeight;
  float s = plan.stretchedWeight;
  // A kind at its cap gets weight 0 and its share falls to the others. The cap is 6 standing when
  // the kind outweighs the dolls, otherwise 3; the next pair works alike with 4 and 2, and also
  // needs the ghost body.
  if (standing[2] >= (s > d ? 6 : 3)) s = 0.0f;
  float m = plan.motherWeight;
  if (enemies_.ghostBody == nullptr || standing[3] >= (m > d ? 4 : 2)) m = 0.0f;

  // Giants that open the wave skip the weighted draw: at wave 25 with a cap of 3, the enemies
  // chosen at spawned 0 and 1 are giants.
  if (plan.giantCap > 0 && plan.giantsFirst != 0 && rules_.spawned < std::min(rules_.wave < 20 ? 1 : 2, plan.giantCap))
    return kGiant;
  const float g =
      standing[kGiant] < plan.giantCap ? 0.05f + 0.01f * static_cast<float>(std::min(40, rules_.wave)) : 0.0f;

  // The draw is laid along the weights end to end. With d 2, c 1, s 0.5, m 0.4 and g 0.1, a draw
  // of 0.8 gives x = 3.2, which passes 2 and 3 but not 3.5, so kind 2 is chosen.
  const float x = rules_.NextWaveRandom() * (d + c + s + m + g);
  if (d > x) return 0;
  if (d + c > x) return 1;
  if (d + c + s > x) return 2;
  if (d + c + s + m > x) return 3;
  // Also reached when all weights are 0; then kind 0 is the fallback.
  return g > 0.0f ? kGiant : 0;
}

std::uint8_t NightWaves::RollEnemyAffix(std::uint8_t kind) {
  const WavePlan& plan = rules_.wavePlan;
  // The draw comes last in the test, so a plan without affixes or a kind from 3 up takes nothing
  // from the wave stream.
  if (plan.affixes == 0 || kind >= 3 || rules_.NextWaveRandom() >= plan.affixChance) return 0;
  static constexpr std::array<std::uint8_t, 3> kAllowed{0x0F, 0x14, 0x07};
  const std::uint8_t candidates = plan.affixes & kAllowed[kind];
  const int n = std::popcount(candidates);
  if (n == 0) return 0;
  const int pick = std::min(n - 1, static_cast<int>(static_cast<float>(n) * rules_.NextWaveRandom()));
  // The pick-th set bit, lowest first (split, armored, shy, screamer, perched).
  std::uint8_t rest = candidates;
  // Each step clears the lowest set bit. For kind 1 with all five affixes in the plan, 0x14 is
  // left; a draw of 0.6 picks index 1, one step leaves 0x10, and that bit is returned.
  for (int i = 0; i < pick; ++i) rest &= static_cast<std::uint8_t>(rest - 1);
  return static_cast<std::uint8_t>(rest & -rest);
}

// ---- the spawn points and perches

bool NightWaves::FindSpawnPoint(glm::vec3& out, float minDistance, float maxDistance) {
  const PlayerController& player = *game_.player;
  const glm::vec3 at = player.body.position;
  const glm::vec3 forward(-std::sin(player.viewYaw), 0.0f, -std::cos(player.viewYaw));
  // A fixed spawn is an offset from the player in the view's own axes, ahead and to the right.
  // Like the override below, it skips the tests for room, distance and crowding.
  if (rules_.fixedSpawn) {
    const glm::vec3 across(-forward.z, 0.0f, forward.x);
    glm::vec3 point = at + forward * rules_.fixedSpawnX + across * rules_.fixedSpawnZ;
    point.y = stage_.GroundHeight({point.x, at.y, point.z}, at.y);
    out = point;
    return true;
  }
  if (const std::optional<glm::vec2>& fixed = SpawnOverride(); fixed.has_value()) {
    out = {fixed->x, stage_.GroundHeight({fixed->x, at.y, fixed->y}, at.y), fixed->y};
    return true;
  }

  // A flank night decides once for the whole search to come from behind.
  float behind = 0.0f;
  // Behind is judged along z only, so a player looking nearly straight across the street gets no
  // flank.
  if ((rules_.events & kFlank) != 0 && std::abs(forward.z) > 0.2f && rules_.NextRandom() < 0.5f)
    behind = forward.z > 0.0f ? -1.0f : 1.0f;
  // The lower bound of 25 keeps the clamp's range from turning inside out when rules_.north is
  // small.
  const float limit = std::max(rules_.north - 2.0f, 25.0f);
  // Heights are compared with the street when the player stands more than 1.2 above or below it,
  // so enemies still rise on the street.
  float reference = at.y;
  if (enemies_.streetHeight.has_value() && std::abs(at.y - *enemies_.streetHeight) > 1.2f)
    reference = *enemies_.streetHeight;

  for (int attempt = 0; attempt < 24; ++attempt) {
    const float side = behind != 0.0f ? behind : rules_.NextRandom() < 0.6f ? 1.0f : -1.0f;
    float z = at.z + side * (minDistance + rules_.NextRandom() * (maxDistance - minDistance));
    // A point past either end is mirrored to the player's other side: from z 40, a point at 18
    // becomes 62. If the mirror image is outside too, the clamp pulls it to the end, perhaps too
    // near, which the distance test below catches.
    if (z > limit || z < 25.0f) z = 2.0f * at.z - z;
    z = std::clamp(z, 25.0f, limit);
    const float x = -7.0f + 11.5f * rules_.NextRandom();
    const auto areas = BlockedAreas();
    if (std::any_of(areas.begin(), areas.end(), [&](const BlockedArea& a) { return a.Contains(x, z); })) continue;

    RayHit hit;
    if (!game_.walkCollision.Raycast({x, reference + 3.0f, z}, kDown, 6.0f, hit, false) || hit.normal.y < 0.7f ||
        std::abs(hit.point.y - reference) > 1.2f)
      continue;
    // Cleared first, because any entry counts as an obstacle. The sphere spans 0.4 to 1.4 above
    // the ground, so level ground itself doesn't touch it.
    roomContacts.clear();
    game_.walkCollision.SphereContacts(hit.point + glm::vec3(0.0f, 0.9f, 0.0f), 0.5f, roomContacts);
    if (!roomContacts.empty()) continue;
    if (GroundDistance(hit.point, at) < 0.7f * minDistance || stage_.Crowded(hit.point)) continue;
    out = hit.point;
    return true;
  }
  // After 24 failed tries `out` is left as it was.
  return false;
}

void NightWaves::FindCarPerches() {
  rules_.perchesFound = true;
  std::vector<glm::vec3>& perches = rules_.perches;
  perches.clear();
  // The height bands below hang on the player's height at this moment, so a call made while the
  // player stands higher moves them up as well.
  const float y0 = game_.player->body.position.y;
  auto hitDown = [&](float x, float z, RayHit& hit) {
    return game_.walkCollision.Raycast({x, y0 + 4.0f, z}, kDown, 6.0f, hit, false);
  };
  // The grid has some 270 by 49 points with at least one ray each, so this is a costly search.
  // Positions come from the index, which keeps rounding errors from adding up.
  for (int iz = 0;; ++iz) {
    const float z = 25.0f + 0.6f * static_cast<float>(iz);
    if (z >= 187.0f) break;
    for (int ix = 0;; ++ix) {
      const float x = -17.5f + 0.6f * static_cast<float>(ix);
      if (x >= 11.5f) break;
      RayHit top;
      if (!hitDown(x, z, top) || top.normal.y < 0.85f || top.point.y < y0 + 0.9f || top.point.y > y0 + 1.8f) continue;
      // Ground beside the car on one side at least.
      bool beside = false;
      for (const glm::vec2 d : {glm::vec2(2.5f, 0.0f), glm::vec2(-2.5f, 0.0f), glm::vec2(0.0f, 3.0f), glm::vec2(0.0f, -3.0f)}) {
        RayHit ground;
        if (hitDown(x + d.x, z + d.y, ground) && std::abs(ground.point.y - y0) <= 0.25f) {
          beside = true;
          break;
        }
      }
      if (!beside) continue;
      // Neighbouring grid points hit the same car; the first one found stays and those within 1.6
      // of it are dropped.
      if (std::any_of(perches.begin(), perches.end(),
                      [&](const glm::vec3& p) { return glm::distance(p, top.point) < 1.6f; }))
        continue;
      perches.push_back(top.point);
    }
  }
  LogInfo("survival: {} perches on the cars", perches.size());
}

}  // namespace hv::game
