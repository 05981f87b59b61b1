// Localised texts: fourteen languages looked up by text key, English as the
// fallback, and the languages' indices and tags.
//
// Languages by index: 0 English, 1 French, 2 German, 3 Spanish, 4 Japanese,
// 5 Italian, 6 Portuguese, 7 Turkish, 8 Simplified Chinese, 9 Arabic,
// 10 Russian, 11 Ukrainian, 12 Czech, 13 Polish.
//
// Texts are UTF-8 and may hold line feeds and placeholders: "{1}", "{2}", ...
// are filled by LocalizeFormatted or LocalizeWithArgs; named ones ("{value}",
// "{kb}"...) by the code that shows the text. Every function here is free of
// shared mutable state and may be called from any thread.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace hv {

inline constexpr int kLanguageCount = 14;
inline constexpr int kLanguageEnglish = 0;

// The three-letter code of each language index, as the console game's file
// names and font styles write it.
inline constexpr std::array<std::string_view, kLanguageCount> kLanguageCodes = {
    "eng", "fra", "deu", "spa", "jpn", "ita", "por", "tur", "zhs", "ara", "rus", "ukr", "ces", "pol"};

// Separates a packed message's key and arguments.
inline constexpr char kMessageSeparator = '\x1f';

// A packed message as LocalizeFormatted reads it: `key`, then each argument
// after a kMessageSeparator byte (an empty argument keeps its place).
std::string PackedMessage(std::string_view key, std::initializer_list<std::string_view> args);

// The text of `key` in translated language `language` (1..13); empty when
// the language has no table or its table lacks the key.
std::string_view TranslatedText(std::string_view key, int language);

// The text of `key` in `language`: the translation when there is one, else
// the English text, else the key itself. Never allocates.
std::string_view Localize(std::string_view key, int language);

// A packed message (key, then each argument after a 0x1F byte) localised:
// argument i replaces the first "{i}" of the key's text; an argument that
// begins with "pc_" is localised first. Placeholders inside the arguments
// stay as written.
std::string LocalizeFormatted(std::string_view message, int language);

// The text of `key` in `language` (clamped to 0..13) with every "{i}" replaced
// by args[i-1]. With `fillEvery` false, the paragraph (text between blank
// lines) that holds the placeholder after the last argument is removed too.
std::string& LocalizeWithArgs(std::string& out, std::string_view key, int language,
                              const std::vector<std::string>& args, bool fillEvery = true);

// Every key of the English table that has "note" in it, and
// "pc_mic_say_jack", in table order: the texts the layout audit lays out.
std::vector<std::string_view> DescriptionKeys();

// The system's language tag, such as "en-US" or "fr-CA": HV_SYSTEM_LANGUAGE
// when set and not empty; else the first of LC_ALL, LC_MESSAGES and LANG that
// is set, without its codeset and modifier and with "_" written "-"; "C",
// "POSIX" or none give "en-US". Characters outside ASCII become "?".
std::string SystemLanguageTag();

// The language index a tag selects (case and "-" or "_" do not matter): the
// primary subtag's language, English for any other; Chinese only when the tag
// names no Traditional script or region.
int LanguageOfTag(std::string_view tag);

// Whether a tag names English as its language ("en", "en-GB", ...; not a
// tag that only falls back to English).
bool IsEnglishTag(std::string_view tag);

}  // namespace hv
