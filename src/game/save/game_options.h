// The console game's own option values, kept in the save data: camera
// inversion, the language, subtitles and brightness. The game session stores
// and loads them; a new save takes its defaults from the system language.
#pragma once

#include <cstdint>

namespace hv::game {

struct GameOptions {
  bool invertHorizontal = false;
  bool invertVertical = false;
  std::int32_t language = 0;  // 0..13
  bool subtitles = false;
  std::int32_t brightness = 5;  // 0..10

  // The renderer's brightness factor: brightness clamped to 0..10 through the
  // table 0.48 .. 1.13 (5 gives 0.84).
  float BrightnessFactor() const;

  bool operator==(const GameOptions&) const = default;
};

}  // namespace hv::game
