#include "game/save/save_language.h"

#include <algorithm>

#include "game/save/save_store.h"
#include "text/localize.h"

namespace hv {

game::GameOptions DefaultOptionsForLanguage(std::string_view tag) {
  game::GameOptions options;
  options.language = LanguageOfTag(tag);
  // English players read the original without subtitles; everyone else,
  // including tags that fall back to English, gets them.
  options.subtitles = !IsEnglishTag(tag);
  options.brightness = 5;
  return options;
}

int PlayerLanguageOfFolder(const std::filesystem::path& dataFolder, const SavedLanguageReader& readSaved) {
  std::optional<int> language;
  language = readSaved ? readSaved(dataFolder) : game::NewestSavedLanguage(dataFolder);
  if (!language) language = LanguageOfTag(SystemLanguageTag());
  return std::clamp(*language, 0, kLanguageCount - 1);
}

}  // namespace hv
