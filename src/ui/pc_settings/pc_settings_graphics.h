// The graphics pages' pieces that live outside the model: the preset table
// (low, original, high, ultra) that the preset row, the settings load and the
// start-up's summary line share, the textures section built from the
// settings alone, and the row maker of the strength rows. (The path-traced
// reflection strengths are row-table entries.)
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "settings/graphics_options.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv {

struct Settings;

// The four graphics presets. Every preset starts from the record's defaults
// (which are the original preset) and changes a few fields; the pipeline in
// use decides whether the flare and ghost strengths are percentages or the
// enhanced pipeline's factors.
class GraphicsPresetTable final : public GraphicsPresets {
 public:
  void Apply(Settings& settings, int preset, bool rayTracing) const override;
  // High and ultra before the flare, ghost and grain strengths existed.
  bool ApplyOlder(Settings& settings, int preset) const override;
};

// The program's one table.
const GraphicsPresets& BuiltInGraphicsPresets();

// The textures section ("pc_section_textures", column 0): rows 46 and 57.
void BuildTexturesSection(const Settings& settings, std::vector<game::PcSettingsSource::Page>& out);

// Choices "pc_off", "5%" ... "200%"; the value is strength / 5 while `on`,
// else 0. Steps stop at both ends.
game::PcSettingsSource::Item MakeStrengthRow(std::int32_t rowId, std::string_view label, std::int32_t strength,
                                             bool on, std::string_view note);

}  // namespace hv
