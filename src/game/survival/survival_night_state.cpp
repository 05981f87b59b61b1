// The survival night's tables and read-outs.
#include <algorithm>
#include <array>
#include <cmath>

#include "game/animation/pose_math.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

// The row's position is the difficulty number, and the values fill DifficultyRow's fields in
// declared order, so moving either shifts the numbers.
constexpr std::array<DifficultyRow, 5> kDifficulty{{
    {0.75f, 0.6f, 0.88f, 0.8f, 1.35f, 1.35f, 75.0f, 120.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 60.0f, 100.0f},
    {1.25f, 1.5f, 1.07f, 1.3f, 0.75f, 1.25f, 45.0f, 100.0f},
    {1.5f, 2.0f, 1.13f, 1.5f, 0.55f, 1.4f, 35.0f, 100.0f},
    {1.7f, 2.5f, 1.18f, 1.6f, 0.42f, 1.5f, 30.0f, 100.0f},
}};

}  // namespace

const DifficultyRow& DifficultyRowOf(int difficulty) {
  // Out-of-range difficulties take the nearest row: -1 reads row 0, 9 reads row 4. The bound 4
  // must follow the table's size.
  return kDifficulty[static_cast<std::size_t>(std::clamp(difficulty, 0, 4))];
}

std::optional<std::int32_t> SurvivalNight::Count(std::string_view fact) const {
  // Yes-or-no facts answer 1 or 0, to share one type with the counts.
  if (fact == "started") return active ? 1 : 0;
  if (fact == "fallen") return dead ? 1 : 0;
  if (fact == "wave") return wave;
  if (fact == "risen") return risenCount;
  if (fact == "kills") return kills;
  if (fact == "shots") return shotsFired;
  if (fact == "pickups") return pickupsTaken;
  if (fact == "flares") return flaresThrown;
  if (fact == "boss") return bossesCome;
  // An unmatched name gives no value, which stays distinct from a count of 0.
  return std::nullopt;
}

}  // namespace hv::game
