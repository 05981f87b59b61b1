#include "app/user_data.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "app/startup_prompts.h"
#include "app/startup_texts.h"
#include "game/save/save_store.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"
#include "platform/user_folders.h"
#include "ui/pc_settings/pc_settings_graphics.h"
#include "vfs/migrate/migration_log.h"

namespace hv {
namespace {

std::string ReadEnv(const ProfileLookup& lookup, const char* name) {
  return lookup.env ? lookup.env(name) : GetEnv(name);
}

std::string AccountHome(const ProfileLookup& lookup) {
  if (lookup.accountHome) return lookup.accountHome();
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

void WarnTestFolder() {
  LogWarn("user data: HV_TEST_SAVE_MOVE needs APPDATA set to a test folder; the old profile is ignored");
}

// The same folder on disk, or (for folders that do not exist) by name.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  const auto normal = [](const std::filesystem::path& p) {
    std::filesystem::path n = p.lexically_normal();
    return n.has_filename() ? n : n.parent_path();
  };
  return normal(a) == normal(b);
}

}  // namespace

std::string HonouredTestSaveMove(const Options& options) {
  std::string value = GetEnv("HV_TEST_SAVE_MOVE");
  if (value.empty()) return value;
  if (!options.headless) {
    LogWarn("user data: HV_TEST_SAVE_MOVE is a switch of headless test runs; this start ignores it");
    return {};
  }
  return value;
}

bool TestSaveMoveSet() { return !GetEnv("HV_TEST_SAVE_MOVE").empty(); }

std::filesystem::path OldProfileFolder(std::string_view testSaveMove, const ProfileLookup& lookup) {
  if (testSaveMove.empty()) {
    std::filesystem::path base = ReadEnv(lookup, "APPDATA");
    if (base.empty()) base = ConfigHomeFrom(ReadEnv(lookup, "XDG_CONFIG_HOME"), ReadEnv(lookup, "HOME"));
    if (base.empty()) return {};
    return base / "hv-port" / "hv";
  }

  // A test run must never reach the player's real profile: APPDATA must name
  // a folder outside the user's real configuration folders. The account
  // database gives the real home whatever the test's environment says.
  const std::string testFolder = ReadEnv(lookup, "APPDATA");
  std::vector<std::filesystem::path> realFolders;
  if (const std::string home = AccountHome(lookup); !home.empty()) {
    realFolders.push_back(std::filesystem::path(home) / ".config");
  }
  if (const std::string xdg = ReadEnv(lookup, "XDG_CONFIG_HOME"); !xdg.empty()) realFolders.emplace_back(xdg);
  if (testFolder.empty() || realFolders.empty()) {
    WarnTestFolder();
    return {};
  }
  // A relative APPDATA whose base cannot be known (the working folder is
  // gone) cannot be checked, so it is refused like any other doubtful one.
  std::error_code absoluteError;
  const std::filesystem::path absolute = std::filesystem::absolute(testFolder, absoluteError);
  if (absoluteError) {
    WarnTestFolder();
    return {};
  }
  for (std::filesystem::path folder = absolute;; folder = folder.parent_path()) {
    for (const auto& real : realFolders) {
      if (SameFolder(folder, real)) {
        WarnTestFolder();
        return {};
      }
    }
    if (folder.parent_path() == folder || folder.parent_path().empty()) break;
  }
  return absolute / "hv-port" / "hv";
}

int SaveMoveHoldMs(const char* value) { return value == nullptr ? 0 : std::atoi(value); }

void SetSaveMoveHoldHook(platform::MigrationHooks& hooks, int ms) {
  hooks.hold = [ms] {
    LogInfo("user data: holding the old folder's lock for {} ms (HV_TEST_SAVE_MOVE_HOLD_MS)", ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
}

int SaveMoveLanguage(const std::filesystem::path& oldFolder) {
  for (const std::filesystem::path& folder : {oldFolder, CurrentDataDir()}) {
    if (folder.empty()) continue;
    if (const std::optional<int> language = game::NewestSavedLanguage(folder)) return *language;
  }
  return std::clamp(startup_text::DefaultOptionsForLanguage(startup_text::SystemLanguageTag()).language, 0, 13);
}

std::string FillFolderPlaceholders(std::string text, std::string_view first, std::string_view second) {
  // One pass over the text: a value put in is never searched again, so a
  // folder whose name holds "{1}" or "{2}" stays as it is.
  std::string out;
  out.reserve(text.size() + first.size() + second.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = std::string_view(text).substr(i);
    if (rest.substr(0, 3) == "{1}") {
      out += first;
      i += 3;
    } else if (rest.substr(0, 3) == "{2}") {
      out += second;
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string SaveMoveText(std::string_view key, int language, const std::filesystem::path& oldFolder) {
  return FillFolderPlaceholders(std::string(startup_text::Localize(key, language)), PathUtf8(oldFolder),
                                PathUtf8(CurrentDataDir()));
}

std::filesystem::path SettingsPathFor(const Options& options) {
  if (!options.settingsFile.empty()) return options.settingsFile;
  if (!options.headless || !GetEnv("HV_HEADLESS_USER_DATA").empty()) return CurrentDataDir() / "hv.ini";
  return {};
}

bool LoadRunSettings(std::filesystem::path& path, Settings& settings, std::vector<std::string>& notices) {
  if (path.empty()) return false;
  if (LoadSettings(path, settings, &BuiltInGraphicsPresets())) return true;
  // Only a file known to be absent may be written afresh: anything else
  // (including a folder that cannot be looked into) may hold the player's
  // settings.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  LogError("settings: {} cannot be read{}: this run uses the default settings and writes none over it", path,
           ec ? fmt::format(" ({})", ec.message()) : std::string());
  path.clear();
  // Without a path every settings change of this run is dropped at its save:
  // the player must know, not only the log.
  notices.push_back("pc_notice_settings_unreadable");
  return false;
}

bool PrepareUserData(const Options& options, const UserDataServices& services) {
  const auto errorBox = [&services](const std::string& title, const std::string& text) {
    if (services.errorBox) {
      services.errorBox(title, text);
    } else {
      sdl::ShowSimpleMessageBox(sdl::kMessageBoxError, title, text);
    }
  };

  // 1. The test switches, read once.
  const std::string testSaveMove = HonouredTestSaveMove(options);
  const bool lookForOldProfile = !options.headless || !testSaveMove.empty();
  platform::MigrationHooks hooks;
  if (const int holdMs = SaveMoveHoldMs(std::getenv("HV_TEST_SAVE_MOVE_HOLD_MS")); holdMs > 0 && !testSaveMove.empty()) {
    SetSaveMoveHoldHook(hooks, holdMs);
  }

  // 2-3. The move itself.
  const std::filesystem::path dataFolder = CurrentDataDir();
  const std::filesystem::path oldFolder =
      lookForOldProfile ? OldProfileFolder(testSaveMove, services.profile) : std::filesystem::path();
  platform::MigrationOutcome outcome;
  {
    platform::LegacyMoveQuestion ask = services.ask ? services.ask : MakeAskLegacyMove(testSaveMove, options);
    platform::MigrateLegacyUserData(outcome, dataFolder, oldFolder, lookForOldProfile, ask, hooks);
  }

  // 6. A data folder that cannot be used ends the start.
  if (!outcome.usable) {
    const std::string message = platform::DataFolderUnusableMessage(outcome, dataFolder);
    LogError("{}", message);
    std::fprintf(stderr, "%s\n", message.c_str());
    if (!options.headless) errorBox("Halvane data folder", message);
    return false;
  }

  // 4-5. The outcome, and the notice when old saves could not be moved.
  if (platform::LogMigrationOutcome(outcome, dataFolder)) {
    const std::filesystem::path old = OldProfileFolder(testSaveMove, services.profile);
    const int language = SaveMoveLanguage(old);
    const std::string text = SaveMoveText("pc_save_move_failed", language, old);
    const std::string title(startup_text::Localize("pc_save_move_title", language));
    if (options.headless) {
      LogInfo("user data: error dialog (language {}):\n{}", language, text);
    } else {
      errorBox(title, text);
    }
  }
  return true;
}

}  // namespace hv
