// The mods page (7): one on/off row per mod found at start, at most 20, each
// switch stored in [mods] for the next start. Choosing a row is handled with
// the other value rows (ApplyChoice, ids from 2000).
#include <algorithm>

#include "settings/settings.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

constexpr std::int32_t kModRows = 2000;
constexpr std::size_t kListedMods = 20;
constexpr std::size_t kLabelBytes = 28;  // kept whole up to this size
constexpr std::size_t kCutBytes = 26;    // a longer label keeps at most this much before "..."

// At most 28 bytes shown whole; a longer label is cut at the last code-point
// boundary at or before byte 26 (never inside a UTF-8 character) and "..."
// is added.
std::string ModLabel(std::string label) {
  if (label.size() <= kLabelBytes) return label;
  std::size_t cut = kCutBytes;
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0u) == 0x80u) --cut;
  label.resize(cut);
  label += "...";
  return label;
}

// Appends `part` to `note`, a blank between them when `note` is not empty.
void Append(std::string& note, std::string_view part) {
  if (!note.empty()) note += ' ';
  note += part;
}

}  // namespace

void PcSettings::BuildModsPage(std::vector<Page>& out) {
  Page page;
  page.title = "pc_section_mods";
  if (app_.ModSetLoaded()) {
    const Settings& settings = app_.AppSettings();
    const std::string_view localNote =
        Localize("pc_note_mods", std::clamp(game_.Language(), 0, kLanguageCount - 1));
    const std::size_t count = std::min(app_.InstalledModCount(), kListedMods);
    for (std::size_t i = 0; i < count; ++i) {
      const InstalledMod mod = app_.ModAt(i);
      const auto entry = settings.mods.find(mod.folderName);
      const bool on = entry != settings.mods.end() ? entry->second : mod.defaultOn;
      std::string label = mod.name.empty() ? mod.folderName : mod.name;
      if (!mod.version.empty()) label += " " + mod.version;
      std::string note = mod.description;
      if (!mod.author.empty()) Append(note, "(" + mod.author + ")");
      Append(note, localNote);
      std::vector<std::string> choices;
      OffOnChoices(choices);
      page.items.emplace_back(kModRows + static_cast<std::int32_t>(i), ModLabel(std::move(label)), std::move(choices),
                              on ? 1 : 0, std::move(note));
    }
  }
  out.push_back(std::move(page));
}

}  // namespace hv
