// One log sentence on who paces the shown frames under the current display
// mode and settings: the display itself (v-sync), the frame generator, or
// nobody (v-sync off), and, with an fps limit under the refresh rate,
// whether every frame stays on screen for the same number of refreshes.
//
// The status section of the frame loop calls it on its first frame and
// every 10 s; a description whose inputs did not change is logged once.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

// What the description is made from: the settings and, from SDL, the game
// window's display and its current mode.
struct DisplayPacingFacts {
  bool window = false;          // no game window (headless): nothing is described
  bool vsync = false;
  int fpsLimit = 0;             // 0 or less: no limit
  std::string frameGeneration;  // only "off" means none
  int windowMode = 0;           // the setting, 0 to 2
  std::uint32_t display = 0;    // 0 when unknown
  std::string displayName;      // empty: no display
  int width = 0;
  int height = 0;
  double refreshHz = 0.0;       // 0 when unknown
};

// The sentence alone ("v-sync on, fps limit 60: every frame stays 2 refreshes").
std::string DisplayPacingSentence(const DisplayPacingFacts& facts);

// Logs "display: {name} {w}x{h} at {Hz} Hz, window mode {m}; {sentence}"
// unless there is no window or the facts give the key in `lastKey`, which
// then takes the new key.
void DescribeDisplayPacing(const DisplayPacingFacts& facts, std::string& lastKey);

}  // namespace hv
