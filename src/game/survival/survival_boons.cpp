/*
 * Turns boon levels into a fixed-length text code and back, holding ids, digits and levels in
 * range so that an odd id or code cannot index outside the table.
 */
#include "game/survival/survival_boons.h"

#include <algorithm>

namespace hv::game::survival_boons {

namespace {

// A row's position is both the boon's id and its place in the code, so moving a row changes what
// an already written code means.
constexpr std::array<Boon, kBoonCount> kBoons{{
    {"pc_boon_quick_hands", 3},    {"pc_boon_deep_pockets", 2},  {"pc_boon_steady_hands", 2},
    {"pc_boon_buckshot", 2},       {"pc_boon_hollow_points", 3}, {"pc_boon_heavy_rounds", 2},
    {"pc_boon_second_wind", 3},    {"pc_boon_bloodletting", 3},  {"pc_boon_long_legs", 2},
    {"pc_boon_searing_light", 2},  {"pc_boon_stopping_power", 2}, {"pc_boon_scavenger", 2},
    {"pc_boon_headhunter", 3},     {"pc_boon_lamps_grace", 1},   {"pc_boon_flare_pouch", 2},
    {"pc_boon_cold_blood", 2},     {"pc_boon_last_breath", 1},   {"pc_boon_quick_pump", 2},
    {"pc_boon_fan_the_hammer", 2}, {"pc_boon_iron_grip", 2},
}};

constexpr std::string_view kDigits = "0123456789abcdef";

}  // namespace

const Boon& BoonById(std::uint8_t id) { return kBoons[std::min<std::size_t>(id, kBoonCount - 1)]; }

std::int32_t BoonLevelTotal(const BoonLevels& levels) {
  std::int32_t total = 0;
  for (const std::uint8_t level : levels) total += level;
  return total;
}

std::string BoonCode(const BoonLevels& levels) {
  std::string code(kBoonCount, '0');
  for (std::size_t i = 0; i < kBoonCount; ++i) code[i] = kDigits[std::min<std::size_t>(levels[i], 15)];
  return code;
}

BoonLevels ReadBoonCode(std::string_view code) {
  BoonLevels levels{};
  for (std::size_t i = 0; i < std::min(code.size(), kBoonCount); ++i) {
    const char c = code[i];
    const std::int32_t value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
    // Row 1 allows at most 2, so the code "0f" gives row 0 level 0 and row 1 level 2 instead of
    // 15.
    levels[i] = static_cast<std::uint8_t>(std::min(value, kBoons[i].highestLevel));
  }
  return levels;
}

}  // namespace hv::game::survival_boons
