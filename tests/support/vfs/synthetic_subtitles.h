// The subtitle part of the synthetic game folder: the English and French
// subtitle packages, each holding one subp file. Our own test lines in the
// layout of the console game's subtitle files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/ui/subp_writer.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {

// Label names of the synthetic subtitles, English and French alike. The
// French file lacks kSyntheticVoiceSubtitle, so it is found in English only.
inline constexpr std::string_view kSyntheticRadioSubtitle = "synthetic_radio_0010";  // 2 lines, gap 1.5..2.0 s
inline constexpr std::string_view kSyntheticVoiceSubtitle = "synthetic_voice_0020";  // range index 2 (40 m)
inline constexpr std::string_view kSyntheticHiddenSubtitle = "tria1000_1g1010";      // never shown

// "/Assets/qorv/level/ui/subtitles/EngVoice/{code}Text/subtitle.fpk" and the
// subp path inside it, written out here rather than taken from the reader.
std::string SyntheticSubtitlePackagePath(std::string_view code);
std::string SyntheticSubtitleFilePath(std::string_view code);

// The records of the synthetic English ("Eng") or French ("Fre") file.
std::vector<SubpRecord> SyntheticSubtitleRecords(std::string_view code);

// Adds the package of `code` holding a subp file of `records`.
void AddSubtitlePackage(SyntheticGame& game, std::string_view code, const std::vector<SubpRecord>& records);

// Adds the English and French packages.
void AddSyntheticSubtitles(SyntheticGame& game);

}  // namespace hv::test
