/*
 * Stateless helpers over the settings, a list and text values. The progress functions share two
 * flags, save_progress_taken and game_finished, whose combination tells a finish from a later
 * lock.
 */
#include "app/loop/session_setup.h"

#include <cstdlib>

#include "core/log.h"

namespace hv {

std::set<std::string> SplitArchiveList(std::string_view text) {
  std::set<std::string> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    // With no comma left, the npos length takes the whole rest as the last piece.
    const std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) out.emplace(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

bool TakeSaveProgress(Settings& settings, bool saveLoaded, bool saveFinished) {
  // Once per profile. game_finished is no guard for it: locking the loop
  // browser clears that flag and leaves the save finished.
  if (!saveLoaded || !saveFinished || settings.progress.save_progress_taken) return false;
  settings.progress.save_progress_taken = true;
  settings.progress.game_finished = true;
  settings.progress.loops_reached = 0x3FFFF;
  LogInfo("loop browser: save has the finished flag, all entries unlocked");
  return true;
}

bool FinishKnown(const Settings& settings) {
  return settings.progress.game_finished || settings.progress.save_progress_taken;
}

bool LockedSinceFinish(const Settings& settings) {
  // Taken but not finished means locked; with both flags clear the profile has no finish yet.
  return settings.progress.save_progress_taken && !settings.progress.game_finished;
}

std::string GamePlusNoticeMessage(int tier) { return "pc_gameplus_notice\x1F" + std::to_string(tier); }

int HeadlessFpsLimit(const char* value) {
  if (value == nullptr) return 0;
  const long n = std::strtol(value, nullptr, 10);
  // Clamped while still a long, so a huge value cannot wrap in the cast: "144" gives 60, "0" or
  // plain text gives 0.
  const int limit = n >= 61 ? 60 : n < 1 ? 0 : static_cast<int>(n);
  if (limit > 0) LogInfo("headless: rendering limited to {} FPS (HV_HEADLESS_FPS_LIMIT)", limit);
  return limit;
}

}  // namespace hv
