// The player's data folder at start: where an older version's profile folder
// is looked for, the texts about it, and the preparation step that moves the
// old profile in (with the player's consent), reports the outcome and stops
// the start when the data folder cannot be used.
//
// Where the old profile folder is (this system has no roaming folder of its
// own): $APPDATA when set, else $XDG_CONFIG_HOME, else ~/.config, joined with
// "hv-port" and "hv".
//
// The test switch HV_TEST_SAVE_MOVE (answer the move question without asking,
// and take the old profile from the APPDATA of the test) is honoured only in
// headless runs; a normal start ignores it, so a stray variable can never
// answer the player's question for them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "settings/settings.h"
#include "vfs/migrate/user_data_migration.h"

namespace hv {

// Where the old profile folder's parts come from; empty functions read the
// process environment and the password database.
struct ProfileLookup {
  std::function<std::string(const char* name)> env;  // "" when unset
  std::function<std::string()> accountHome;          // the user's home from the account database
};

// The value of HV_TEST_SAVE_MOVE that this run honours: the variable's value
// in a headless run, empty otherwise (also when unset).
std::string HonouredTestSaveMove(const Options& options);

// True when HV_TEST_SAVE_MOVE is set to a non-empty value.
bool TestSaveMoveSet();

// The old profile folder, or an empty path when there is none to look at.
// Without `testSaveMove` it is "hv-port/hv" below APPDATA, else below the
// configuration folder that XDG_CONFIG_HOME and HOME give (ConfigHomeFrom:
// a relative XDG_CONFIG_HOME counts as unset). With a non-empty `testSaveMove` the folder comes from APPDATA alone, and
// only when that folder is not the user's real configuration folder nor
// inside it; otherwise the warning "user data: HV_TEST_SAVE_MOVE needs APPDATA
// set to a test folder; the old profile is ignored" is logged and the result
// is empty.
std::filesystem::path OldProfileFolder(std::string_view testSaveMove, const ProfileLookup& lookup = {});

// HV_TEST_SAVE_MOVE_HOLD_MS as a decimal integer (atoi; unset counts as 0).
int SaveMoveHoldMs(const char* value);

// Makes the hooks' hold hook log "user data: holding the old folder's lock
// for {} ms (HV_TEST_SAVE_MOVE_HOLD_MS)" and then sleep `ms` milliseconds.
void SetSaveMoveHoldHook(platform::MigrationHooks& hooks, int ms);

// The language (0..13) of the texts about the old profile: the saved language
// of the old folder, else of the data folder, else the system language.
int SaveMoveLanguage(const std::filesystem::path& oldFolder);

// Replaces each "{1}" by `first` and then each "{2}" by `second`; inserted
// text is never searched again, so a path holding a placeholder stays as it is.
std::string FillFolderPlaceholders(std::string text, std::string_view first, std::string_view second);

// The key's text in the language with "{1}" the old folder and "{2}" the
// data folder (UTF-8).
std::string SaveMoveText(std::string_view key, int language, const std::filesystem::path& oldFolder);

// The settings file of this run: --settings when given; else the data
// folder's "hv.ini" unless the run is headless without HV_HEADLESS_USER_DATA,
// which reads and writes no settings file (empty path).
std::filesystem::path SettingsPathFor(const Options& options);

// Reads the run's settings file at `path` into `settings`; true when it was
// read. When a file stands there that cannot be read (not a regular file,
// too large, a read error), the path is cleared so this run writes no
// settings over it (the player's settings, profile and progress stay as they
// are), that is logged, and "pc_notice_settings_unreadable" is added to
// `notices`. An absent file is a first start: the path stays.
bool LoadRunSettings(std::filesystem::path& path, Settings& settings, std::vector<std::string>& notices);

// What the user-data preparation needs from outside, replaceable in tests.
struct UserDataServices {
  // Shows an error box (title, text) and waits until it is closed.
  std::function<void(const std::string& title, const std::string& text)> errorBox;
  // The move question; empty: the start-up's own (AskLegacyMove).
  platform::LegacyMoveQuestion ask;
  ProfileLookup profile;
};

// The user-data preparation of a run that is not a tool run: moves the old
// profile in, logs the outcome, tells the player when moving old saves
// failed. False when the data folder cannot be used: the reason was then
// logged, printed to the standard error stream and (with a window) shown, and
// the start must end with exit code 1.
bool PrepareUserData(const Options& options, const UserDataServices& services = {});

}  // namespace hv
