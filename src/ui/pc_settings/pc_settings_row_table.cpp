// The row table's entries and the mappings between a stored value and the
// index of a choice.
#include "ui/pc_settings/pc_settings_row_table.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

constexpr std::string_view kOffOn[] = {"pc_off", "pc_on"};

// ----- crosshair page (21)
constexpr std::string_view kCrosshairShapes[] = {"pc_crosshair_ticks",  "pc_crosshair_cross",      "pc_crosshair_tee",
                                                 "pc_crosshair_circle", "pc_crosshair_circle_dot", "pc_crosshair_dot",
                                                 "pc_crosshair_none"};
constexpr std::string_view kCrosshairColours[] = {"pc_color_white",   "pc_color_green", "pc_color_yellow",
                                                  "pc_color_cyan",    "pc_color_magenta", "pc_color_red",
                                                  "pc_color_orange"};

constexpr RowEntry OnOffRow(std::int32_t id, std::string_view label, std::string_view note, std::string_view section,
                            std::string_view name, RowEnd end) {
  RowEntry e;
  e.id = id;
  e.label = label;
  e.map = RowMap::OnOff;
  e.choiceKeys = kOffOn;
  e.note = note;
  e.section = section;
  e.name = name;
  e.end = end;
  return e;
}

constexpr RowEntry IndexRow(std::int32_t id, std::string_view label, std::span<const std::string_view> keys,
                            std::string_view note, std::string_view section, std::string_view name, RowEnd end) {
  RowEntry e;
  e.id = id;
  e.label = label;
  e.map = RowMap::Index;
  e.choiceKeys = keys;
  e.note = note;
  e.section = section;
  e.name = name;
  e.end = end;
  return e;
}

// `count` numbers from `numberFirst` by `numberStep`, stored as first + index.
constexpr RowEntry NumberRow(std::int32_t id, std::string_view label, std::int32_t count, double numberFirst,
                             double numberStep, NumberFormat format, std::int32_t first, std::string_view note,
                             std::string_view section, std::string_view name, bool wraps, RowEnd end) {
  RowEntry e;
  e.id = id;
  e.label = label;
  e.map = RowMap::Index;
  e.count = count;
  e.numberFirst = numberFirst;
  e.numberStep = numberStep;
  e.numberFormat = format;
  e.first = first;
  e.note = note;
  e.section = section;
  e.name = name;
  e.wraps = wraps;
  e.end = end;
  return e;
}

constexpr RowEnd kCross = RowEnd::Crosshair;

// ----- sound page (13)
// `count` percents from 0 by `step`, stored as fractions of 1.
constexpr RowEntry PercentRow(std::int32_t id, std::string_view label, std::int32_t count, double step,
                              std::string_view note, std::string_view section, std::string_view name) {
  RowEntry e = NumberRow(id, label, count, 0, step, NumberFormat::Percent, 0, note, section, name, false,
                         RowEnd::Common);
  e.map = RowMap::Percent;
  return e;
}

// Microphone input off ends the microphone test and its monitoring at once.
void EndMicrophoneTestWhenOff(PcSettings& model) {
  if (!model.AppServices().AppSettings().voice.microphone_enabled) model.AppServices().StopMicrophoneTest();
}

// In row id order.
constexpr RowEntry kRows[] = {
    // sound page (13)
    PercentRow(12, "pc_controller_speaker_volume", 21, 5, "pc_note_controller_speaker_volume", "audio",
               "controller_speaker_volume"),
    PercentRow(22, "pc_volume", 21, 10, "", "audio", "volume"),
    [] {
      RowEntry e = OnOffRow(23, "pc_microphone_enabled", "pc_note_microphone_enabled", "voice", "microphone_enabled",
                            RowEnd::Common);
      e.effect = EndMicrophoneTestWhenOff;
      return e;
    }(),
    IndexRow(172, "pc_crosshair_shape", kCrosshairShapes, "pc_note_crosshair_shape", "crosshair", "shape", kCross),
    IndexRow(173, "pc_crosshair_color", kCrosshairColours, "pc_note_crosshair_color", "crosshair", "color", kCross),
    NumberRow(174, "pc_crosshair_length", 20, 1, 1, NumberFormat::Integer, 1, "pc_note_crosshair_length", "crosshair",
              "length", false, kCross),
    NumberRow(175, "pc_crosshair_thickness", 10, 0.5, 0.5, NumberFormat::OneDecimal, 1, "pc_note_crosshair_thickness",
              "crosshair", "thickness", false, kCross),
    NumberRow(176, "pc_crosshair_gap", 21, 0, 1, NumberFormat::Integer, 0, "pc_note_crosshair_gap", "crosshair", "gap",
              false, kCross),
    OnOffRow(177, "pc_crosshair_dynamic", "pc_note_crosshair_dynamic", "crosshair", "dynamic", kCross),
    OnOffRow(178, "pc_crosshair_dot_row", "pc_note_crosshair_dot", "crosshair", "dot", kCross),
    OnOffRow(179, "pc_crosshair_outline", "pc_note_crosshair_outline", "crosshair", "outline", kCross),
    NumberRow(180, "pc_crosshair_opacity", 10, 10, 10, NumberFormat::Percent, 1, "pc_note_crosshair_opacity",
              "crosshair", "opacity", false, kCross),
    OnOffRow(181, "pc_crosshair_hit_marker", "pc_note_crosshair_hit_marker", "crosshair", "hit_marker", kCross),
    OnOffRow(182, "pc_crosshair_sights", "pc_note_crosshair_sights", "crosshair", "behind_sights", kCross),
};

// The record that holds the key's live value: the block in use for the
// graphics sections (the one the save writes).
void* LiveRecord(Settings& settings, KeyRecord record) {
  return const_cast<void*>(SaveRecord(settings, record));
}
const void* LiveRecord(const Settings& settings, KeyRecord record) { return SaveRecord(settings, record); }

std::int32_t ClampIndex(const RowEntry& entry, std::int32_t index) {
  return std::clamp(index, 0, std::max(RowChoiceCount(entry) - 1, 0));
}

// The stored value as a number (bools as 0 or 1); 0 for a type no row shows.
double StoredNumber(const SettingKey& key, const Settings& settings) {
  const void* record = LiveRecord(settings, key.field.record);
  switch (key.field.type) {
    case KeyType::Int: return FieldOf<std::int32_t>(key, record);
    case KeyType::Float: return FieldOf<float>(key, record);
    case KeyType::Bool: return FieldOf<bool>(key, record) ? 1.0 : 0.0;
    default: return 0.0;
  }
}

void StoreNumber(const SettingKey& key, Settings& settings, double value) {
  void* record = LiveRecord(settings, key.field.record);
  switch (key.field.type) {
    case KeyType::Int: FieldOf<std::int32_t>(key, record) = static_cast<std::int32_t>(std::lround(value)); break;
    case KeyType::Float: FieldOf<float>(key, record) = static_cast<float>(value); break;
    case KeyType::Bool: FieldOf<bool>(key, record) = value == 1.0; break;
    default: break;
  }
}

// shape, colour, length, thickness, gap, dynamic, dot, outline, opacity,
// hit marker, behind sights.
constexpr Settings::Crosshair kCrosshairPresets[7] = {
    {0, 0, 7, 3, 3, true, true, true, 8, true, false},     {5, 0, 4, 4, 0, false, true, true, 9, true, false},
    {1, 1, 6, 2, 0, false, false, true, 9, true, false},   {2, 3, 6, 3, 3, true, true, true, 9, true, false},
    {4, 6, 11, 3, 4, true, true, true, 8, true, false},    {0, 0, 4, 2, 2, true, false, true, 6, true, false},
    {6, 0, 7, 3, 3, false, false, false, 8, false, false},
};

}  // namespace

std::span<const Settings::Crosshair, 7> CrosshairPresets() { return kCrosshairPresets; }

std::span<const RowEntry> RowTable() { return kRows; }

const RowEntry* FindRowEntry(std::int32_t rowId) {
  const auto it = std::lower_bound(std::begin(kRows), std::end(kRows), rowId,
                                   [](const RowEntry& e, std::int32_t id) { return e.id < id; });
  return it != std::end(kRows) && it->id == rowId ? &*it : nullptr;
}

const SettingKey* RowKey(const RowEntry& entry) { return FindSettingKey(entry.section, entry.name); }

std::int32_t RowChoiceCount(const RowEntry& entry) {
  return entry.choiceKeys.empty() ? entry.count : static_cast<std::int32_t>(entry.choiceKeys.size());
}

std::string RowChoiceText(const RowEntry& entry, std::int32_t index) {
  if (!entry.choiceKeys.empty()) return std::string(entry.choiceKeys[static_cast<std::size_t>(index)]);
  const double number = entry.numberFirst + index * entry.numberStep;
  switch (entry.numberFormat) {
    case NumberFormat::OneDecimal: return fmt::format("{:.1f}", number);
    case NumberFormat::Percent: return fmt::format("{}%", std::lround(number));
    case NumberFormat::Integer: break;
  }
  return fmt::format("{}", std::lround(number));
}

std::int32_t ShownIndex(const RowEntry& entry, const Settings& settings) {
  const SettingKey* key = RowKey(entry);
  if (key == nullptr) return 0;
  const double stored = StoredNumber(*key, settings);
  switch (entry.map) {
    case RowMap::OnOff: return stored == 1.0 ? 1 : 0;
    case RowMap::Index: return ClampIndex(entry, static_cast<std::int32_t>(std::lround(stored)) - entry.first);
    case RowMap::Percent: {
      // The list starts at 0 percent: volume 1.04 on steps of 10 is 10.4.
      // std::round takes halves away from zero; the clamp keeps the cast defined.
      const double steps = stored * (100.0 / entry.numberStep);
      if (!std::isfinite(steps)) return 0;
      return ClampIndex(entry, static_cast<std::int32_t>(std::clamp(std::round(steps), -1.0, 1e6)));
    }
    case RowMap::Table: {
      std::int32_t best = 0;
      for (std::size_t i = 1; i < entry.values.size(); ++i)
        if (std::abs(entry.values[i] - stored) < std::abs(entry.values[static_cast<std::size_t>(best)] - stored))
          best = static_cast<std::int32_t>(i);
      return best;
    }
  }
  return 0;
}

game::PcSettingsSource::Item RowItem(const RowEntry& entry, const Settings& settings) {
  std::vector<std::string> choices;
  const std::int32_t count = RowChoiceCount(entry);
  choices.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) choices.push_back(RowChoiceText(entry, i));
  game::PcSettingsSource::Item item(entry.id, std::string(entry.label), std::move(choices), ShownIndex(entry, settings),
                                    std::string(entry.note));
  item.wraps = entry.wraps;
  return item;
}

void StoreRowChoice(const RowEntry& entry, Settings& settings, std::int32_t index) {
  const SettingKey* key = RowKey(entry);
  if (key == nullptr) return;
  switch (entry.map) {
    case RowMap::OnOff: StoreNumber(*key, settings, index == 1 ? 1.0 : 0.0); break;
    case RowMap::Index: StoreNumber(*key, settings, entry.first + ClampIndex(entry, index)); break;
    case RowMap::Percent:
      StoreNumber(*key, settings, (entry.numberFirst + ClampIndex(entry, index) * entry.numberStep) / 100.0);
      break;
    case RowMap::Table:
      if (entry.values.empty()) return;
      StoreNumber(*key, settings,
                  entry.values[static_cast<std::size_t>(
                      std::clamp(index, 0, static_cast<std::int32_t>(entry.values.size()) - 1))]);
      break;
  }
}

}  // namespace hv
