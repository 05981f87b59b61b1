// The subtitles of the seven languages this program adds. Their timing comes
// from the English file; each record names the English subtitle it replaces
// and how many lines it has. The texts translate English lines that exist
// only in the player's game files and have not been supplied yet: the records
// carry no texts, so an added language fails to load ("missing or line count
// differs") and the subtitle player answers from English.
#include <array>

#include "ui/subtitles/subtitle_table.h"

namespace hv {

namespace {

// Every added language has these subtitles, in this order (79 lines).
constexpr std::array<SubtitleTranslation, 27> kRecords = {{
    {0x54E4EFDE, 17, {}}, {0xB91F5727, 8, {}}, {0x72E1954B, 5, {}}, {0x7D33E7DF, 9, {}}, {0xFBCD1565, 5, {}},
    {0xDF405E61, 1, {}},  {0x40D69C3A, 1, {}}, {0x0AD16A8E, 1, {}}, {0xC5EB59AA, 2, {}}, {0x879FF72D, 1, {}},
    {0x01E674E7, 2, {}},  {0x30DE6EF0, 1, {}}, {0x4926CF3C, 2, {}}, {0x7AC3E25E, 4, {}}, {0x7980630B, 1, {}},
    {0xCE86DEBA, 1, {}},  {0x3E6F2ED2, 1, {}}, {0xD925B7BD, 1, {}}, {0x4AF4F3D4, 1, {}}, {0x4FA7C4BD, 1, {}},
    {0xF124B2D3, 1, {}},  {0x5D5A2A13, 1, {}}, {0x3FB2DE6F, 3, {}}, {0xBF6D9A27, 6, {}}, {0xC52AE206, 1, {}},
    {0xD62FBBDA, 1, {}},  {0x99242989, 1, {}},
}};

constexpr std::array<SubtitleTranslationSet, 7> kSets = {{
    {"Tur", kRecords},
    {"Zhs", kRecords},
    {"Ara", kRecords},
    {"Rus", kRecords},
    {"Ukr", kRecords},
    {"Ces", kRecords},
    {"Pol", kRecords},
}};

}  // namespace

std::span<const SubtitleTranslationSet> SubtitleTranslations() { return kSets; }

}  // namespace hv
