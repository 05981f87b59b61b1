// The row table: a PC row that shows one stored hv.ini key through a fixed
// list of choices is written down once, as an entry, instead of as a builder
// line and a handler that must agree. The page builder makes the row from
// its entry (RowItem) and ApplyChoice stores through the same entry
// (StoreRowChoice), so the id, label, choices and the mapping between a
// stored value and a choice index cannot drift apart.
//
// An entry names its key by the key's description (FindSettingKey), which
// gives the field, its type and its record. The mappings:
//   OnOff   a bool, or a float share stored as 0 or 1: index 1 is on, every
//           other index off; shown as 1 when the stored value is above 0.5.
//   Index   an int: first + the index clamped into the list, times
//           `stride`; shown as the stored value minus `first`, divided by
//           `stride` (truncated), clamped into the list.
//   Table   an int or float taken from `values` at the index clamped into
//           the table; shown at the nearest entry, equal distances going to
//           the lower index.
//   Percent a fraction of 1 shown in percent steps of `numberStep` from 0:
//           shown at the stored value x 100 / numberStep rounded half away
//           from zero, stored as the index x numberStep / 100.
//   Steps   an int or float of evenly spaced steps: choice `first` stands
//           for stepOrigin and each choice is stepSize away from the next;
//           stores the value of the index clamped into the list; shown as
//           `first` plus the stored value's distance from stepOrigin in
//           steps, rounded half away from zero, clamped into the list.
//   Words   a text: choice i stores words[i] (the index clamped into the
//           list, or with outsideIsUnknown an index outside the list stores
//           the word of choice `unknownWord`); shown as the choice whose word
//           equals the text (exactly, or with wordsAnyCase A-Z read as a-z),
//           `unknownWord` for any other text.
// Choices are either fixed text keys or numbers made by a rule (a percent or
// step list: `count` values `numberFirst + i * numberStep`, each written
// with `numberFormat`).
//
// An entry may carry one live effect run after the value is stored (a pad
// field, a game call, a log line) and says how the change ends: the common
// end of a value change, the crosshair step, a plain save, or nothing.
// Rows whose choices, notes or stores depend on running state keep handlers
// of their own. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings_keys.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv {

class PcSettings;

enum class RowMap : std::uint8_t { OnOff, Index, Table, Steps, Percent, Words };

// How a change made through an entry ends.
enum class RowEnd : std::uint8_t {
  Common,     // the graphics hand-over and one save (ApplyChoice's common end)
  Crosshair,  // the game takes the crosshair block, then one save
  SaveOnly,   // one save, no hand-over
  None,       // nothing is written
};

// A generated choice list: `count` numbers numberFirst + i * numberStep.
enum class NumberFormat : std::uint8_t { Integer, OneDecimal, Percent, SignedCentimetres };

struct RowEntry {
  std::int32_t id = 0;
  std::string_view label;
  RowMap map = RowMap::OnOff;
  std::span<const std::string_view> choiceKeys;  // empty: the number rule below
  std::int32_t count = 0;
  double numberFirst = 0.0;
  double numberStep = 1.0;
  NumberFormat numberFormat = NumberFormat::Integer;
  std::string_view note;
  bool wraps = true;
  std::string_view section;  // the stored key, by its description
  std::string_view name;
  std::int32_t first = 0;              // Index: the value of choice 0; Steps: the choice of stepOrigin
  std::int32_t stride = 1;             // Index: the stored step between two choices
  std::span<const double> values;      // Table: the value of each choice
  double stepOrigin = 0.0;             // Steps: the value of choice `first`
  double stepSize = 1.0;               // Steps: the value between two choices
  std::span<const std::string_view> words;  // Words: the stored text of each choice
  std::int32_t unknownWord = 0;             // Words: the choice any other text shows
  bool wordsAnyCase = false;                // Words: A-Z compare as a-z
  bool outsideIsUnknown = false;            // Words: an index outside stores unknownWord's text
  void (*effect)(PcSettings& model) = nullptr;  // run after storing
  RowEnd end = RowEnd::Common;
};

// Every entry, in row id order.
std::span<const RowEntry> RowTable();
// The entry of `rowId`; null when the row is not an entry.
const RowEntry* FindRowEntry(std::int32_t rowId);
// The description of the entry's key; null when the table names a key that
// has none (a fault of the table, which the tests look for).
const SettingKey* RowKey(const RowEntry& entry);

// The number of choices and the text of each.
std::int32_t RowChoiceCount(const RowEntry& entry);
std::string RowChoiceText(const RowEntry& entry, std::int32_t index);
// The index the stored value shows.
std::int32_t ShownIndex(const RowEntry& entry, const Settings& settings);
// The row as the page shows it: id, label, choices, shown index, note, wraps.
game::PcSettingsSource::Item RowItem(const RowEntry& entry, const Settings& settings);
// Stores the choice `index` (any int; clamped as the mapping says).
void StoreRowChoice(const RowEntry& entry, Settings& settings, std::int32_t index);

// The seven crosshair presets in choice order (default, dot, classic,
// tactical, circle, minimal, off); behind sights is off in all. The default
// block of the settings equals preset 0.
std::span<const Settings::Crosshair, 7> CrosshairPresets();

}  // namespace hv
