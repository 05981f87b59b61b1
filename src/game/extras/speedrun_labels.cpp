// The speedrun's texts: split keys, place labels and the two time formats.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "game/extras/speedrun_splits.h"
#include "game/extras/speedrun_timer.h"
#include "text/localize.h"

namespace hv::game {

std::string SpeedrunKey(std::string_view name, int occurrence) {
  if (occurrence < 2) return std::string(name);
  return fmt::format("{}#{}", name, occurrence);
}

std::string SpeedrunSplit::Key() const { return SpeedrunKey(name, occurrence); }

std::string SpeedrunPlaceLabel(std::string_view name, int pass, int language) {
  std::int32_t shownPass = 0;
  const std::int32_t loop = SpeedrunSplitForFloor(name, pass, shownPass);
  std::string label;
  if (loop < 0) {
    label = name;
  } else if (loop == 0) {
    label = Localize("pc_speedrun_start_room", language);
  } else {
    label = Localize("pc_speedrun_loop", language);
    const std::size_t at = label.find("{1}");
    if (label.size() > 2 && at != std::string::npos) label.replace(at, 3, std::to_string(loop));
  }
  if (shownPass > 0) label = fmt::format("{} ({})", label, shownPass);
  return label;
}

std::string SpeedrunSplitLabel(const SpeedrunSplit& split, int language) {
  return SpeedrunPlaceLabel(split.name, split.occurrence, language);
}

std::string FormatRunTime(double seconds) {
  std::int64_t c = 0;
  // Whole hundredths, truncated. The small nudge keeps a time held exactly
  // in hundredths (0.29 s is 28.999... hundredths as a double) from losing
  // one; the cap keeps the conversion defined for absurd times.
  if (std::isfinite(seconds) && seconds > 0.0) c = static_cast<std::int64_t>(std::min(seconds * 100.0 + 1e-6, 9e17));
  const std::int64_t hundredths = c % 100;
  const std::int64_t whole = c / 100;
  if (c < 360000) return fmt::format("{}:{:02}.{:02}", whole / 60, whole % 60, hundredths);
  return fmt::format("{}:{:02}:{:02}.{:02}", whole / 3600, whole / 60 % 60, whole % 60, hundredths);
}

std::string FormatLiveSplitTime(double seconds) {
  // Whole milliseconds first, so that seconds rounding up to 60 carry into
  // the minute instead of showing as "1:60.000".
  std::int64_t ms = 0;
  if (std::isfinite(seconds) && seconds > 0.0) ms = std::llround(std::min(seconds * 1000.0, 9e15));
  return fmt::format("{}:{:02}:{:02}.{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

}  // namespace hv::game
