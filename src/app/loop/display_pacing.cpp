/*
 * Picks one sentence by testing the cases in order of precedence: v-sync off, frame generation, no
 * limit, then the limit against the refresh rate. The logging function builds a key from the facts
 * and compares it with the caller's string, which is its only memory between calls.
 */
#include "app/loop/display_pacing.h"

#include <cmath>

#include <fmt/format.h>

#include "core/log.h"

namespace hv {

std::string DisplayPacingSentence(const DisplayPacingFacts& f) {
  if (!f.vsync) return "v-sync off: each frame is shown when it is finished";
  if (f.frameGeneration != "off") return "v-sync on with frame generation: the generator paces the shown frames";
  if (f.fpsLimit <= 0) return "v-sync on, no fps limit: the display paces the frames";
  // The 1 percent slack counts a limit of 143 on a 144 Hz display as reaching the rate, since 143
  // is above 142.56.
  const double limit = static_cast<double>(f.fpsLimit);
  // An unreadable rate (zero, negative or not a number) leaves the pacing to
  // the display, as no rate to divide by.
  if (!std::isfinite(f.refreshHz) || f.refreshHz <= 0.0 || limit >= 0.99 * f.refreshHz) {
    return "v-sync on, the limit at or above the refresh rate: the display paces the frames";
  }
  // 144 Hz with a limit of 60 gives r = 2.4, and 0.4 away from 2 is more than 0.024, so it is
  // uneven.
  const double r = f.refreshHz / limit;  // refreshes per frame
  const double whole = std::round(r);
  if (std::fabs(r - whole) < 0.01 * r) {
    return fmt::format("v-sync on, fps limit {}: every frame stays {} refreshes", f.fpsLimit,
                       static_cast<long long>(whole));
  }
  return fmt::format(
      "v-sync on, fps limit {}: {:.2f} refreshes a frame, so frames stay {} or {} refreshes on screen (uneven: "
      "steady motion judders unless the display runs variable refresh)",
      f.fpsLimit, r, static_cast<long long>(std::floor(r)), static_cast<long long>(std::ceil(r)));
}

void DescribeDisplayPacing(const DisplayPacingFacts& f, std::string& lastKey) {
  if (!f.window) return;
  std::string key = fmt::format("{} {} {:.3f} {} {} {} {} {}", f.display, f.width, f.refreshHz, f.vsync, f.fpsLimit,
                                f.frameGeneration != "off", f.windowMode, f.height);
  if (key == lastKey) return;
  lastKey = std::move(key);
  LogInfo("display: {} {}x{} at {:.2f} Hz, window mode {}; {}", f.displayName.empty() ? "unknown" : f.displayName,
          f.width, f.height, f.refreshHz, f.windowMode, DisplayPacingSentence(f));
}

}  // namespace hv
