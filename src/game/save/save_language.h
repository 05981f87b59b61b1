// The language of a new save and of the start-up's messages: the system
// language's defaults for the console game's options, and the language the
// player chose, read from the save data of a data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "game/save/game_options.h"

namespace hv {

// A new save's options for a tag: the tag's language, subtitles on except
// for an English tag ("en..."), brightness 5, no inversion.
game::GameOptions DefaultOptionsForLanguage(std::string_view tag);

// Reads the language stored in a data folder's save data; empty when there
// is none or it cannot be read.
using SavedLanguageReader = std::function<std::optional<int>(const std::filesystem::path& dataFolder)>;

// The player's language for the start-up's messages: the saved one (through
// `readSaved` when given, else the newest save slot in the folder), else
// HV_SYSTEM_LANGUAGE's, else the system's; clamped to 0..13.
int PlayerLanguageOfFolder(const std::filesystem::path& dataFolder, const SavedLanguageReader& readSaved = {});

}  // namespace hv
