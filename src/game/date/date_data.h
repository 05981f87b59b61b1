// The date's reach into the program's data pack: whole entries, the "pack:"
// path under which the UI's picture loader finds an entry, and the language
// codes of the text tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {
class DataPack;
}

namespace hv::game {

// Text table codes by language index (0 English .. 13 Polish).
inline constexpr std::array<std::string_view, 14> kDateLanguageCodes = {
    "eng", "fra", "deu", "spa", "jpn", "ita", "por", "tur", "zhs", "ara", "rus", "ukr", "ces", "pol"};

// The data pack entry of a language's texts: "text/" + code + ".txt"; an
// index above 13 takes Polish, below 0 English.
std::string DateTextEntry(int language);

// The named entry of `pack`; no value when the pack is not open, has no such
// entry or cannot read it (the pack logs why).
std::optional<std::vector<std::uint8_t>> ReadDataPackFile(const DataPack& pack, std::string_view name);
// The same of the program's data pack.
std::optional<std::vector<std::uint8_t>> ReadDataPackFile(std::string_view name);

// "pack:" + name.
std::string DataPackLabel(std::string_view name);

}  // namespace hv::game
