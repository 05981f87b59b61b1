// The [graphics] and [enhanced_graphics] sections: walks of their key
// descriptions (settings_keys.cpp) over one graphics block.
#include "settings/graphics_options.h"

#include "settings/ini_writer.h"
#include "settings/settings_keys.h"

namespace hv {
namespace {

// Reads every key kept in a block of the kind `kind` into `block` (limits
// marked AtRead included).
void ReadBlock(const IniValues& values, KeyRecord kind, GraphicsOptions& block) {
  for (const SettingKey& key : SettingsKeys()) {
    if (key.field.record == kind) ReadSettingKey(values, key, &block);
  }
}

// Appends the section of the block kind `kind`: an empty line, its header and its keys.
void WriteBlock(std::string& out, KeyRecord kind, const GraphicsOptions& block) {
  bool first = true;
  for (const SettingKey& key : SettingsKeys()) {
    if (key.field.record != kind) continue;
    if (first) {
      out.push_back('\n');
      ini::AppendSection(out, key.section);
      first = false;
    }
    WriteSettingKey(out, key, &block);
  }
}

}  // namespace

void ReadGraphics(const IniValues& values, GraphicsOptions& g) { ReadBlock(values, KeyRecord::OriginalBlock, g); }

void LimitGraphics(GraphicsOptions& g) {
  for (const SettingKey& key : SettingsKeys()) {
    if (key.field.record == KeyRecord::OriginalBlock && key.limit.at == LimitAt::End) LimitSettingKey(key, &g);
  }
}

void ReadEnhancedGraphics(const IniValues& values, GraphicsOptions& g) {
  ReadBlock(values, KeyRecord::EnhancedBlock, g);
}

void WriteGraphics(std::string& out, const GraphicsOptions& g) { WriteBlock(out, KeyRecord::OriginalBlock, g); }

void WriteEnhancedGraphics(std::string& out, const GraphicsOptions& g) { WriteBlock(out, KeyRecord::EnhancedBlock, g); }

}  // namespace hv
