// The survival night's tables and read-outs.
#include <algorithm>
#include <array>
#include <cmath>

#include "game/animation/pose_math.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

constexpr std::array<DifficultyRow, 5> kDifficulty{{
    {0.75f, 0.6f, 0.88f, 0.8f, 1.35f, 1.35f, 75.0f, 120.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 60.0f, 100.0f},
    {1.25f, 1.5f, 1.07f, 1.3f, 0.75f, 1.25f, 45.0f, 100.0f},
    {1.5f, 2.0f, 1.13f, 1.5f, 0.55f, 1.4f, 35.0f, 100.0f},
    {1.7f, 2.5f, 1.18f, 1.6f, 0.42f, 1.5f, 30.0f, 100.0f},
}};

constexpr std::array<WeaponRow, 6> kWeapons{{
    {"pc_survival_flashlight", 0, 8.0f, 1, 0.0f, 7.0f, 0.0f, 12.0f, 0.0f, 0, 0, 0, 0.0f},
    {"pc_survival_handgun", 15, 22.0f, 1, 0.012f, 0.26f, 1.35f, 70.0f, 0.03f, 45, 12, 84, 0.18f},
    {"pc_survival_shotgun", 6, 24.0f, 9, 0.045f, 0.75f, 0.5f, 34.0f, 0.08f, 10, 4, 26, 0.15f},
    {"pc_survival_magnum", 6, 135.0f, 1, 0.006f, 0.55f, 2.2f, 100.0f, 0.11f, 8, 4, 24, 0.6f},
    {"pc_survival_lever", 7, 100.0f, 1, 0.004f, 0.58f, 0.42f, 110.0f, 0.10f, 10, 5, 30, 0.55f},
    {"pc_survival_double", 2, 26.0f, 12, 0.07f, 0.22f, 1.7f, 26.0f, 0.10f, 8, 4, 26, 0.2f},
}};

}  // namespace

const DifficultyRow& DifficultyRowOf(int difficulty) {
  return kDifficulty[static_cast<std::size_t>(std::clamp(difficulty, 0, 4))];
}

const WeaponRow& SurvivalNight::WeaponInfo(std::uint8_t slot) { return kWeapons[std::min<std::size_t>(slot, 5)]; }

std::optional<std::int32_t> SurvivalNight::Count(std::string_view fact) const {
  if (fact == "started") return active ? 1 : 0;
  if (fact == "fallen") return dead ? 1 : 0;
  if (fact == "wave") return wave;
  if (fact == "risen") return risenCount;
  if (fact == "kills") return kills;
  if (fact == "shots") return shotsFired;
  if (fact == "pickups") return pickupsTaken;
  if (fact == "flares") return flaresThrown;
  if (fact == "boss") return bossesCome;
  return std::nullopt;
}

}  // namespace hv::game
