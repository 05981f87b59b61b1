#include "text/localize.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "text/text_tables.h"

namespace hv {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The number of the placeholder "{i}" (i written without leading zeros) that
// starts at `at` in `text`, and its length; 0 when none starts there.
std::size_t PlaceholderAt(std::string_view text, std::size_t at, std::size_t& length) {
  if (text[at] != '{') return 0;
  std::size_t number = 0;
  std::size_t end = at + 1;
  for (; end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at <= 9; ++end) {
    number = number * 10 + static_cast<std::size_t>(text[end] - '0');
  }
  if (end == at + 1 || end >= text.size() || text[end] != '}' || text[at + 1] == '0') return 0;
  length = end + 1 - at;
  return number;
}

// `text` with every "{i}" (or with `firstOnly` the first "{i}") replaced by
// args[i-1], in one pass over `text` so that a placeholder inside an argument
// stays as written. Placeholders with no argument stay too; `unfilled` gets
// the place in the result of the first "{n+1}" (n arguments), or npos.
template <typename Args>
std::string FillPlaceholders(std::string_view text, const Args& args, std::size_t& unfilled, bool firstOnly = false) {
  std::string out;
  out.reserve(text.size());
  unfilled = std::string::npos;
  std::vector<bool> filled(firstOnly ? args.size() : 0, false);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    const std::size_t number = PlaceholderAt(text, at, length);
    if (number >= 1 && number <= args.size() && !(firstOnly && filled[number - 1])) {
      out += args[number - 1];
      if (firstOnly) filled[number - 1] = true;
      at += length;
      continue;
    }
    if (number == args.size() + 1 && unfilled == std::string::npos) unfilled = out.size();
    out += text[at++];
  }
  return out;
}

// Removes the paragraph (delimited by blank lines) that holds `at`, with one
// of the blank lines around it.
void RemoveParagraphAt(std::string& text, std::size_t at) {
  std::size_t begin = text.rfind("\n\n", at);
  begin = begin == std::string::npos ? 0 : begin;
  std::size_t end = text.find("\n\n", at);
  if (end == std::string::npos) end = text.size();
  if (begin == 0 && end < text.size()) end += 2;  // the first paragraph takes the blank line after it
  text.erase(begin, end - begin);
}

// A tag in lower case with "_" written "-".
std::string NormalisedTag(std::string_view tag) {
  std::string lower(tag);
  for (char& c : lower) c = c == '_' ? '-' : LowerAscii(c);
  return lower;
}

// The text before the first "-" of a normalised tag.
std::string_view PrimarySubtag(std::string_view tag) { return tag.substr(0, tag.find('-')); }

const char* EnvOrNull(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

}  // namespace

std::string_view TranslatedText(std::string_view key, int language) {
  if (language < 1 || language >= kLanguageCount) return {};
  const text::Row* row = text::FindRow(text::kTranslations[language], key);
  return row != nullptr ? row->text : std::string_view();
}

std::string_view Localize(std::string_view key, int language) {
  const std::uint32_t hash = text::HashKey(key);
  if (language > 0 && language < kLanguageCount) {
    const text::Row* translated = text::FindRow(text::kTranslations[language], key, hash);
    if (translated != nullptr) return translated->text;
  }
  const text::Row* row = text::FindRow(text::kEnglish, key, hash);
  return row != nullptr ? row->text : key;
}

std::string PackedMessage(std::string_view key, std::initializer_list<std::string_view> args) {
  std::string out(key);
  for (std::string_view arg : args) {
    out += kMessageSeparator;
    out += arg;
  }
  return out;
}

std::string LocalizeFormatted(std::string_view message, int language) {
  std::size_t sep = message.find(kMessageSeparator);
  if (sep == std::string_view::npos) return std::string(Localize(message, language));
  const std::string_view text = Localize(message.substr(0, sep), language);
  // Every argument is split off (and localised when it is a key) before any
  // is put in, so text an argument brings, such as a device name holding
  // "{2}", is shown as written rather than taking a later argument.
  std::vector<std::string_view> values;
  while (sep != std::string_view::npos) {
    const std::size_t begin = sep + 1;
    sep = message.find(kMessageSeparator, begin);
    const std::string_view arg =
        message.substr(begin, sep == std::string_view::npos ? std::string_view::npos : sep - begin);
    values.push_back((arg.size() >= 3 && arg.starts_with("pc_")) ? Localize(arg, language) : arg);
  }
  std::size_t unfilled = std::string::npos;
  return FillPlaceholders(text, values, unfilled, true);
}

std::string& LocalizeWithArgs(std::string& out, std::string_view key, int language,
                              const std::vector<std::string>& args, bool fillEvery) {
  std::size_t unfilled = std::string::npos;
  out = FillPlaceholders(Localize(key, std::clamp(language, 0, kLanguageCount - 1)), args, unfilled);
  if (!fillEvery && unfilled != std::string::npos) RemoveParagraphAt(out, unfilled);
  return out;
}

std::vector<std::string_view> DescriptionKeys() {
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < text::kEnglish.count; ++i) {
    const std::string_view key = text::kEnglish.rows[i].key;
    if ((key.size() >= 4 && key.find("note") != std::string_view::npos) || key == "pc_mic_say_jack") {
      keys.push_back(key);
    }
  }
  return keys;
}

std::string SystemLanguageTag() {
  if (const char* forced = EnvOrNull("HV_SYSTEM_LANGUAGE")) return forced;
  const char* locale = EnvOrNull("LC_ALL");
  if (locale == nullptr) locale = EnvOrNull("LC_MESSAGES");
  if (locale == nullptr) locale = EnvOrNull("LANG");
  if (locale == nullptr) return "en-US";
  // language[_territory][.codeset][@modifier]
  std::string tag(locale);
  tag = tag.substr(0, tag.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return "en-US";
  for (char& c : tag) {
    if (c == '_') c = '-';
    if (static_cast<unsigned char>(c) >= 128) c = '?';
  }
  return tag;
}

int LanguageOfTag(std::string_view tag) {
  const std::string lower = NormalisedTag(tag);
  const std::string_view primary = PrimarySubtag(lower);
  static constexpr std::array<std::string_view, kLanguageCount> kTags = {"en", "fr", "de", "es", "ja", "it", "pt",
                                                                         "tr", "zh", "ar", "ru", "uk", "cs", "pl"};
  const auto it = std::find(kTags.begin(), kTags.end(), primary);
  if (it == kTags.end()) return kLanguageEnglish;
  const int language = static_cast<int>(it - kTags.begin());
  if (language == 8) {
    for (std::string_view traditional : {"hant", "-tw", "-hk", "-mo"}) {
      if (lower.find(traditional) != std::string::npos) return kLanguageEnglish;
    }
  }
  return language;
}

bool IsEnglishTag(std::string_view tag) { return PrimarySubtag(NormalisedTag(tag)) == "en"; }

}  // namespace hv
