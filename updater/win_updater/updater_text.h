// The texts of the updater window and of its failure dialog, in the game's
// fourteen languages. The language index is the game's ("--lang"): 0 English,
// 1 French, 2 German, 3 Spanish, 4 Japanese, 5 Italian, 6 Portuguese,
// 7 Turkish, 8 Simplified Chinese, 9 Arabic, 10 Russian, 11 Ukrainian,
// 12 Czech, 13 Polish. Every text is UTF-8; "..." is three full stops, never
// an ellipsis character, so every face of the fonts folder can draw it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::setup {

enum class UpdaterText : std::int32_t {
  Title = 0,
  WaitingForGame = 1,
  CheckingVersion = 2,
  DownloadingVersion = 3,  // "{1}": the version
  VerifyingDownload = 4,
  InstallingVersion = 5,  // "{1}": the version
  StartingGame = 6,
  FailedUnchanged = 7,
  RestoredPrevious = 8,
  DownloadInstead = 9,
  OpenReleasePage = 10,
  Close = 11,
  Cancel = 12,
  Details = 13,
  AskingPermission = 14,
  CannotRepair = 15,
};

inline constexpr int kUpdaterTextCount = 16;
inline constexpr int kUpdaterLanguageCount = 14;
// The language whose texts run right to left (and whose window is mirrored).
inline constexpr int kArabicLanguage = 9;

// The text of `text` in `language` (an index outside 0-13 gives English)
// with its first "{1}" replaced by `argument`; an empty argument removes the
// "{1}". A text of two characters or fewer comes back as it stands. A value
// outside the enumeration gives an empty text.
std::string LookupUpdaterText(int language, UpdaterText text, std::string_view argument = {});

}  // namespace hv::setup
