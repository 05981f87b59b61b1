// hv.ini as the program writes it. The command line's --width, --height and
// --no-vsync are for one run: the start puts them into the settings in
// memory, where the window and the renderer read them, and every write of
// hv.ini puts back the values hv.ini held in their place. A value the player
// changed since (a window size chosen on the PC pages, v-sync turned on in
// the settings window) is the player's: it is written, and from then on the
// command line's value is forgotten.
//
// Every write of the program's settings during a run goes through
// SaveAppSettings. Main thread only.
#pragma once

#include <filesystem>

#include "app/options.h"
#include "settings/settings.h"

namespace hv {

// The display values of hv.ini that the command line replaced for this run.
struct RunOnlyDisplay {
  bool size = false;                      // --width/--height replaced hv.ini's size
  int width = 0, height = 0;              // the command line's size
  int storedWidth = 0, storedHeight = 0;  // hv.ini's
  bool vsyncOff = false;                  // --no-vsync turned hv.ini's v-sync off
};

// The window size and v-sync of a windowed run: --width/--height become the
// size in memory (each side held to the largest hv.ini takes),
// --no-vsync turns v-sync off, and the options follow the settings.
// `runOnly` keeps what hv.ini held where the command line changed it.
void ApplyDisplayOptions(Options& options, Settings& settings, RunOnlyDisplay& runOnly);

// After the start applied the window mode: an exclusive mode picked near a
// run-only size replaced that size in memory, and it is this run's alone too,
// so `runOnly` takes it as the command line's size (a write still puts back
// hv.ini's).
void KeepStartModeRunOnly(const Settings& settings, RunOnlyDisplay& runOnly);

// The settings as hv.ini keeps them: a run-only value still in force gives
// way to hv.ini's; one the player changed stays, and `runOnly` forgets the
// command line's value for it.
Settings SettingsToStore(const Settings& settings, RunOnlyDisplay& runOnly);

// Writes SettingsToStore to hv.ini at `path`; false, and nothing written,
// when the path is empty or the write failed (SaveSettings logs why). What
// another process wrote there since and the save merged in (SaveSettings)
// comes into `settings` too; the run-only values stay in force over it.
bool SaveProgramSettings(const std::filesystem::path& path, Settings& settings, RunOnlyDisplay& runOnly);

// The application record's form: its settingsPath, settings and runOnlyDisplay.
template <class AppT>
bool SaveAppSettings(AppT& app) {
  return SaveProgramSettings(app.settingsPath, app.settings, app.runOnlyDisplay);
}

// The text key of the notice that hv.ini cannot be written.
inline constexpr const char* kSettingsUnwritableNotice = "pc_notice_settings_unwritable";

// A write of hv.ini the player's changes wait on (the PC pages, the progress
// write-back): SaveAppSettings, and at the run's first write that fails, one
// notice for the game UI (startNotices), as the log alone would leave the
// player to find the changes gone at the next start. Later failures of the
// run add none; a run without hv.ini (empty path, told at its start) none.
template <class AppT>
bool SaveRunSettings(AppT& app) {
  const bool saved = SaveAppSettings(app);
  if (!saved && !app.settingsPath.empty() && !app.settingsUnwritableNoticed) {
    app.settingsUnwritableNoticed = true;
    app.startNotices.emplace_back(kSettingsUnwritableNotice);
  }
  return saved;
}

}  // namespace hv
