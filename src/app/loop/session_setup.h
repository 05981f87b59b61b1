// The frame loop's set-up readings that need no game: the progress a save
// brings into hv.ini, the reached archive list, and the headless frame-rate
// limit.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace hv {

// The non-empty pieces of a comma-separated list ("a,,b," -> {a, b}).
std::set<std::string> SplitArchiveList(std::string_view text);

// A loaded save with the finished flag unlocks the whole loop browser once
// per profile: when progress.save_progress_taken is still false it becomes
// true, progress.game_finished becomes true with every loop entry reached
// (0x3FFFF), and "loop browser: save has the finished flag, all entries
// unlocked" is logged. True when the settings changed (the caller writes
// hv.ini when it has a file).
bool TakeSaveProgress(Settings& settings, bool saveLoaded, bool saveFinished);

// hv.ini knows this profile finished the game: progress.game_finished, or
// progress.save_progress_taken, which locking the loop browser keeps while it
// clears game_finished. The save load then recovers a Game+ finish whose save
// was missed.
bool FinishKnown(const Settings& settings);

// The loop browser was locked since this profile took its finish: the finish
// is taken (progress.save_progress_taken) while progress.game_finished, which
// the lock clears and the next finish in play sets again, is clear. What the
// save alone would open (the survival night's entry from a Game+ tier-4 save)
// stays shut then.
bool LockedSinceFinish(const Settings& settings);

// The packed notice announcing Game+ tier `tier`: the key
// "pc_gameplus_notice", the character 0x1F, the tier in decimal.
std::string GamePlusNoticeMessage(int tier);

// The frame-rate limit of a headless run from HV_HEADLESS_FPS_LIMIT (null:
// unset): at most 60, 0 (no limit) for a value below 1. Logs
// "headless: rendering limited to {} FPS (HV_HEADLESS_FPS_LIMIT)" when there
// is a limit.
int HeadlessFpsLimit(const char* value);

}  // namespace hv
