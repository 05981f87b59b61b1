/*
 * Turns game state into presence texts, parses a one-shot test switch, and mirrors the game's
 * progress into the settings. The three share no state. The write-back keeps the counters it last
 * saw and compares them on every call: the first call only records them, one later pass merges
 * what the loaded save brings, and after that a difference copies the browser and archive state
 * over and saves.
 */
#include "app/loop/progress_services.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/log.h"
#include "app/loop/session_setup.h"

namespace hv {
namespace {

// The position is the entry index, so the order matters: PresenceFor relies on 16 being the ending
// and 17 the street.
constexpr std::array<std::string_view, 18> kLoopEntryKeys = {
    "pc_loop_f000",  "pc_loop_f010",  "pc_loop_f005",  "pc_loop_f020", "pc_loop_f030",   "pc_loop_f040",
    "pc_loop_f060",  "pc_loop_f050a", "pc_loop_f050b", "pc_loop_f070", "pc_loop_f080",   "pc_loop_f090",
    "pc_loop_f100",  "pc_loop_f110",  "pc_loop_f120",  "pc_loop_f160", "pc_loop_ending", "pc_loop_street"};

// SplitArchiveList reads this form back, so a name must not contain a comma.
std::string JoinArchive(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

}  // namespace

std::string_view LoopEntryTextKey(int index) {
  return index >= 0 && index < static_cast<int>(kLoopEntryKeys.size()) ? kLoopEntryKeys[static_cast<std::size_t>(index)]
                                                                        : std::string_view();
}

PresenceTexts PresenceFor(const PresenceFacts& f, const std::function<std::string(std::string_view)>& localize) {
  PresenceTexts out;
  if (f.step > 14 || f.street) {
    // The street wins over the floor name, and the floor name over loopEntry. With step 3 and
    // street set, the details are still entry 17's text; a loopEntry of -1 falls back to the fixed
    // hallway text.
    const int entry = f.street ? 17 : f.floor == "ending" ? 16 : f.loopEntry;
    out.details = entry >= 0 && entry <= 17 ? localize(LoopEntryTextKey(entry)) : std::string("In the hallway");
  } else {
    out.details = "In the menus";
  }
  if (f.photoMode) {
    out.state = "Photo mode";
  } else if (f.gamePlusTier > 0) {
    // Tiers above 4 show as 4/4, and photo mode hides the tier altogether.
    out.state = fmt::format("New Game+ {}/4", std::min(f.gamePlusTier, 4));
  }
  return out;
}

std::string PresenceClientId(std::string_view environment, std::string_view setting) {
  return std::string(environment.empty() ? setting : environment);
}

FrameGenerationTestSwitch::FrameGenerationTestSwitch(const char* value) {
  if (value == nullptr) return;
  const char* colon = std::strchr(value, ':');
  if (colon == nullptr) return;
  // Parsing stops at the colon: "120:2:menu" gives frame 120, mode 2 and the menu condition. A
  // negative or non-numeric frame becomes 0, which makes the switch due on the first call.
  const long long frame = std::strtoll(value, nullptr, 10);
  frame_ = frame > 0 ? static_cast<std::uint64_t>(frame) : 0;
  mode_ = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
  menu_ = std::strstr(value, ":menu") != nullptr;
  armed_ = true;
}

std::optional<int> FrameGenerationTestSwitch::Frame(std::uint64_t frame, bool menuOpen) {
  // Not an equality test: with the menu condition the switch stays armed past its frame until the
  // menu opens.
  if (!armed_ || frame < frame_ || (menu_ && !menuOpen)) return std::nullopt;
  armed_ = false;
  LogInfo("frame generation: set to {} by HV_TEST_SET_FG at frame {}{}", mode_, frame, menu_ ? " (menu open)" : "");
  return mode_;
}

// The settings and the path are held by reference, so both must outlive this object.
ProgressWriteBack::ProgressWriteBack(Settings& settings, const std::filesystem::path& settingsPath,
                                     std::function<void(const std::filesystem::path&, const Settings&)> save)
    : settings_(settings), settingsPath_(settingsPath), save_(std::move(save)) {}

void ProgressWriteBack::Save() {
  if (!settingsPath_.empty() && save_) save_(settingsPath_, settings_);
}


void ProgressWriteBack::Frame(ProgressGame& game) {
  auto& progress = settings_.progress;
  if (!seen_) {
    // What the session started with is already in hv.ini: only changes are written.
    seen_ = true;
    // Taken before the save-folder check, so changes made while there is no folder still differ
    // from this baseline once there is one.
    lastChanges_ = game.LoopBrowserChanges();
    lastArchiveChanges_ = game.ArchiveChanges();
    lastArchiveCount_ = game.ArchiveReached().size();
    lastReset_ = game.ResetSinceFinish();
  }
  if (game.HasSaveFolder()) {
    if (!firstPassDone_ && game.SaveRead()) {
      firstPassDone_ = true;
      bool changed = false;
      // Comes first because it can set game_finished, which the backfill condition and
      // LockedSinceFinish read next. A finished save on a fresh profile thus gets its backfill in
      // the same pass and does not count as locked.
      if (TakeSaveProgress(settings_, true, game.SaveFinished())) {
        game.UnlockAllLoops();
        changed = true;
      }
      // The retroactive unlock runs once per profile: hv.ini remembers it.
      if (progress.game_finished && progress.archive_backfill <= 0) {
        // The finished flag can be set while the game counts 0 finished games, hence at least 1.
        game.RetroactiveArchiveUnlock(std::max(1, game.FinishedGames()));
        progress.archive_backfill = 1;
        changed = true;
      }
      // A save that completed Game+ tier 4 opens the night's entry, unless
      // the player locked the loop browser since: the lock clears the entry.
      if (!game.NightEntryUnlocked() && game.FinishedGames() >= 5 && !LockedSinceFinish(settings_)) {
        constexpr std::string_view kReason = "the save completed Game+ tier 4";
        LogInfo("{}", kReason);
        game.UnlockNightEntry(kReason);
        progress.night_unlocked = true;
        changed = true;
      }
      if (changed) {
        const std::vector<std::string> archive = game.ArchiveReached();
        progress.archive = JoinArchive(archive);
        // Moves the baselines past this pass's own unlocks, otherwise the comparison below would
        // take them for new changes and save again in the same frame.
        lastChanges_ = game.LoopBrowserChanges();
        lastArchiveChanges_ = game.ArchiveChanges();
        lastArchiveCount_ = archive.size();
        Save();
      }
    }
    const std::vector<std::string> archive = game.ArchiveReached();
    const int changes = game.LoopBrowserChanges();
    const int archiveChanges = game.ArchiveChanges();
    const bool reset = game.ResetSinceFinish();
    // The list's size is compared as well because ArchiveChanges returns 0 unless a game overrides
    // it.
    if (changes != lastChanges_ || archiveChanges != lastArchiveChanges_ || archive.size() != lastArchiveCount_ ||
        reset != lastReset_) {
      lastChanges_ = changes;
      lastArchiveChanges_ = archiveChanges;
      lastArchiveCount_ = archive.size();
      lastReset_ = reset;
      progress.loops_reached = game.LoopMask();
      progress.game_finished = game.LoopBrowserFinished();
      // A finish in play leaves a finished save: this profile has its finish,
      // and a lock of the browser afterwards is not undone by that save.
      if (progress.game_finished) progress.save_progress_taken = true;
      progress.reset_since_finish = reset;
      const bool night = game.NightEntryUnlocked();
      // Logged only on the step from locked to unlocked, and only with a settings file, since the
      // line says that it was written.
      if (night && !progress.night_unlocked && !settingsPath_.empty()) {
        LogInfo("loop browser: the vudodede devev's unlock written to hv.ini ([progress] night_unlocked = 1)");
      }
      progress.night_unlocked = night;
      progress.archive = JoinArchive(archive);
      Save();
    }
  }
  // The progress record and the best wave.
  bool save = false;
  // Taking the line clears the game's mark, so it is stored in the settings even when no save
  // folder allows a write this frame.
  const std::optional<std::string> line = game.TakeChangedProgressLine();
  if (line && *line != settings_.game.survival_profile) {
    settings_.game.survival_profile = *line;
    save = true;
  }
  // Only a higher wave counts: with a stored best of 12, a 9 changes nothing.
  if (const int wave = game.TakeBestWave(); wave > settings_.game.survival_best_wave) {
    settings_.game.survival_best_wave = wave;
    save = true;
  }
  if (save && game.HasSaveFolder()) Save();
}

}  // namespace hv
