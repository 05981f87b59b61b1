// hv.ini load: the keys in the order of their load steps (warnings appear in
// this order), the upgrades of files from older versions, then the late
// limits and [enhanced_graphics]. The keys themselves are described in
// settings_keys.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/log.h"
#include "settings/settings.h"
#include "settings/settings_keys.h"
#include "settings/settings_merge.h"

namespace hv {
namespace {

// hv.ini is a few kilobytes; anything far larger is not a settings file.
constexpr std::uint64_t kMaxSettingsFileBytes = 64ull << 20;

// Reads the whole regular file at `path`; `stamp` is the file's as opened,
// before any byte is read. False when it cannot be opened, is not a regular
// file, is implausibly large or cannot be read.
bool ReadSettingsFile(const std::filesystem::path& path, std::string& text, FileStamp& stamp) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  stamp = StampOpenFile(fd);
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFileBytes) {
    LogWarn("settings: {} is {} bytes, too large for a settings file; not read", path,
            static_cast<std::uint64_t>(st.st_size));
    ok = false;
  }
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // The file may grow or shrink while it is read; read until the end either way.
    for (;;) {
      if (done == text.size()) {
        if (text.size() >= kMaxSettingsFileBytes) break;
        text.resize(text.size() + 4096);
      }
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
  }
  ::close(fd);
  return ok;
}

// Upgrades of [graphics] sections written before lens_ghosts, deband and the
// flare strengths existed: their values are recognised by the presets.
void UpgradeOldGraphics(const IniValues& values, Settings& s, const GraphicsPresets& presets) {
  // Whether the file has the [graphics] key of a field of the block.
  const GraphicsOptions& g = s.graphics;
  const auto has = [&](const auto& field) {
    const SettingKey* key = FindKeyOfField(KeyRecord::OriginalBlock, &g, &field);
    return key != nullptr && IsInFile(values, *key);
  };
  if (!has(g.lens_ghosts)) {
    Settings copy = s;
    copy.graphics.lens_ghosts = true;
    const int p0 = Settings::MatchGraphicsPreset(copy, false, presets);
    const int p1 = Settings::MatchGraphicsPreset(copy, true, presets);
    if (has(g.ghostPercent)) {
      s.graphics.lens_ghosts = p0 != 4 || p1 != 4;
    } else {
      s.graphics.lens_ghosts = p0 == 1 || p1 == 1;
    }
  }
  if (!has(g.deband)) {
    Settings copy = s;
    copy.graphics.deband = false;
    const bool original = Settings::MatchGraphicsPreset(copy, false, presets) == 1 ||
                          Settings::MatchGraphicsPreset(copy, true, presets) == 1;
    s.graphics.deband = !original;
  }
  if (!has(g.flarePercent)) Settings::UpgradeOldGraphicsPresets(s, presets);
}

// The limits that wait until every section but [enhanced_graphics] is read.
void ApplyLateLimits(Settings& s) {
  for (const SettingKey& key : SettingsKeys()) {
    if (key.limit.at == LimitAt::End) LimitSettingKey(key, LoadRecord(s, key.field.record));
  }
}

}  // namespace

Settings::Settings() { enhancedGraphics.film_grain_type = 1; }

void ClampHdrColor(Settings::HdrColor& c) {
  for (const SettingKey& key : SettingsKeys()) {
    if (key.field.record == KeyRecord::HdrColor) LimitSettingKey(key, &c);
  }
}

void ApplyIniValues(const IniValues& values, Settings& s, const GraphicsPresets* presets) {
  const std::span<const SettingKey> keys = SettingsKeys();
  const std::span<const std::uint16_t> order = SettingsKeysLoadOrder();
  std::size_t next = 0;
  // Every section up to [graphics], then the upgrades of older [graphics] sections.
  for (; next < order.size() && keys[order[next]].load <= LoadStep::Graphics; ++next) {
    const SettingKey& key = keys[order[next]];
    ReadSettingKey(values, key, LoadRecord(s, key.field.record));
  }
  if (presets != nullptr) UpgradeOldGraphics(values, s, *presets);
  for (; next < order.size() && keys[order[next]].load < LoadStep::EnhancedGraphics; ++next) {
    const SettingKey& key = keys[order[next]];
    ReadSettingKey(values, key, LoadRecord(s, key.field.record));
  }
  ApplyLateLimits(s);
  s.originalGraphics = s.graphics;
  ReadEnhancedGraphics(values, s.enhancedGraphics);
  s.pipelineMode = 0;
}

bool ReadSettingsRecord(const std::filesystem::path& path, Settings& settings, const GraphicsPresets* presets,
                        FileStamp& stamp) {
  std::string text;
  if (!ReadSettingsFile(path, text, stamp)) return false;
  IniValues values;
  ReadIniText(values, text);
  ApplyIniValues(values, settings, presets);
  return true;
}

bool LoadSettings(const std::filesystem::path& path, Settings& settings, const GraphicsPresets* presets) {
  FileStamp stamp;
  if (!ReadSettingsRecord(path, settings, presets, stamp)) return false;
  RememberSettingsFile(path, settings, stamp);
  return true;
}

void Settings::ApplyGraphicsPreset(Settings& settings, int preset, bool rayTracing, const GraphicsPresets& presets) {
  if (preset < 0 || preset > 3) return;
  presets.Apply(settings, preset, rayTracing);
}

int Settings::MatchGraphicsPreset(const Settings& settings, bool rayTracing, const GraphicsPresets& presets) {
  for (int preset = 0; preset < 4; ++preset) {
    Settings candidate;
    candidate.pipelineMode = settings.pipelineMode;
    ApplyGraphicsPreset(candidate, preset, rayTracing, presets);
    if (candidate.graphics == settings.graphics && candidate.raytracing == settings.raytracing) return preset;
  }
  return 4;
}

void Settings::UpgradeOldGraphicsPresets(Settings& settings, const GraphicsPresets& presets) {
  for (const bool rayTracing : {false, true}) {
    for (const int preset : {2, 3}) {
      Settings current;
      ApplyGraphicsPreset(current, preset, rayTracing, presets);
      Settings older = current;
      if (!presets.ApplyOlder(older, preset)) continue;
      if (older.graphics == settings.graphics && older.raytracing == settings.raytracing) {
        settings.graphics = current.graphics;
        return;
      }
    }
  }
}

}  // namespace hv
