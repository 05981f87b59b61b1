// The loop browser's fixed entries: each loop of the hallway (and the ending
// and the street walk) with the floor the game is set to before entering it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hv::game {

struct LoopBrowserEntry {
  std::string_view name;     // the floor or mode name
  std::string_view before;   // the floor the game is set to before entering
  std::string_view textKey;  // the entry's localised title
  std::int32_t pass = 1;     // which pass of that floor the entry is
};

inline constexpr int kLoopBrowserEntries = 18;
inline constexpr int kLoopBrowserEnding = 16;
inline constexpr int kLoopBrowserStreet = 17;

const std::array<LoopBrowserEntry, kLoopBrowserEntries>& LoopBrowserEntries();

// The entry of a floor or mode name: "f050" is entry 7 on its first pass and
// 8 otherwise; -1 for an unknown name.
int FindLoopBrowserEntry(std::string_view name, bool firstPass);

}  // namespace hv::game
