// The boons the radio offers between waves: the fixed table of the twenty
// (text key and highest level, in id order), the sum of a night's levels and
// the 20-character code in which a kept night writes its levels.
//
// What each boon does is applied where it acts; the table holds only the keys
// (their texts, and the "_note" keys' texts, are in the localised tables).
// Constant data: safe to read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::game::survival_boons {

inline constexpr std::size_t kBoonCount = 20;

struct Boon {
  const char* key;
  std::int32_t highestLevel;
};

// One level per boon, in table order (the night's boonRanks).
using BoonLevels = std::array<std::uint8_t, kBoonCount>;

// The boons by id, as the rest of the mode names them.
namespace BoonId {
inline constexpr std::uint8_t QuickHands = 0;
inline constexpr std::uint8_t DeepPockets = 1;
inline constexpr std::uint8_t SteadyHands = 2;
inline constexpr std::uint8_t Buckshot = 3;
inline constexpr std::uint8_t HollowPoints = 4;
inline constexpr std::uint8_t HeavyRounds = 5;
inline constexpr std::uint8_t SecondWind = 6;
inline constexpr std::uint8_t Bloodletting = 7;
inline constexpr std::uint8_t LongLegs = 8;
inline constexpr std::uint8_t SearingLight = 9;
inline constexpr std::uint8_t StoppingPower = 10;
inline constexpr std::uint8_t Scavenger = 11;
inline constexpr std::uint8_t Headhunter = 12;
inline constexpr std::uint8_t LampsGrace = 13;
inline constexpr std::uint8_t FlarePouch = 14;
inline constexpr std::uint8_t ColdBlood = 15;
inline constexpr std::uint8_t LastBreath = 16;
inline constexpr std::uint8_t QuickPump = 17;
inline constexpr std::uint8_t FanTheHammer = 18;
inline constexpr std::uint8_t IronGrip = 19;
}  // namespace BoonId

// The row of the id; ids above 19 give row 19.
const Boon& BoonById(std::uint8_t id);
// The sum of the twenty levels.
std::int32_t BoonLevelTotal(const BoonLevels& levels);
// Twenty lower-case hexadecimal digits, one per boon; a level above 15 is "f".
std::string BoonCode(const BoonLevels& levels);
// The levels of a code: "0".."9" and "a".."f" are 0..15, any other character
// (upper case too) 0, each held to its boon's highest level. Characters past
// the twentieth are ignored; a shorter code leaves the rest at 0.
BoonLevels ReadBoonCode(std::string_view code);

}  // namespace hv::game::survival_boons
