// Reading, limiting and writing one described hv.ini key. Every rule here is
// driven by the key's description; no key is named in this file.
#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "core/log.h"
#include "settings/ini_writer.h"
#include "settings/limits.h"
#include "settings/settings_keys.h"

namespace hv {
namespace {

// "section.name" in a buffer of the stack (the table keeps every key short enough).
class FullKey {
 public:
  FullKey(std::string_view section, std::string_view name) {
    char* end = std::copy(section.begin(), section.end(), buf_);
    *end++ = '.';
    end = std::copy(name.begin(), name.end(), end);
    size_ = static_cast<std::size_t>(end - buf_);
  }
  std::string_view View() const { return {buf_, size_}; }

 private:
  char buf_[kMaxFullKeyLength];
  std::size_t size_;
};

const Settings& Defaults() {
  static const Settings defaults;
  return defaults;
}

// The field of `key` in a fresh record: the key's default.
template <class T>
T DefaultOf(const SettingKey& key) {
  return FieldOf<T>(key, SaveRecord(Defaults(), key.field.record));
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A name that reads back as the same key of its section: not empty, no "=" or
// line break, no blank at either end (the reader trims them), and not starting
// like a comment. A name may start with "[" (mod folders such as "[HD] Lamp"
// do): the reader takes a line as a section header only when it also ends
// with "]", which the line "name = value" does only when its value does.
bool IsWritableKeyName(std::string_view name, std::string_view value) {
  if (name.empty() || HasLineBreak(name) || name.find('=') != std::string_view::npos) return false;
  const char first = name.front();
  if (first == '#' || first == ';') return false;
  if (first == '[' && TrimSpaceView(value).ends_with(']')) return false;
  return TrimSpaceView(name).size() == name.size();
}

// An entry of an open section whose name comes from outside (a controller
// GUID, a mod folder, an action). False, with a warning, when the name or
// value cannot be written without changing the file's structure.
bool CheckEntry(std::string_view section, std::string_view name, std::string_view value) {
  if (!IsWritableKeyName(name, value)) {
    LogWarn("settings: {}.{} is not saved: the name cannot be an hv.ini key", section, name);
    return false;
  }
  if (HasLineBreak(value)) {
    LogWarn("settings: {}.{} is not saved: its value holds a line break", section, name);
    return false;
  }
  return true;
}

// The entries of `section` in `values`, in key order, with the section prefix removed.
template <class Visit>
void ForEachEntry(const IniValues& values, std::string_view section, Visit visit) {
  const FullKey prefix(section, {});
  const std::string_view p = prefix.View();
  for (auto it = values.lower_bound(p); it != values.end() && it->first.starts_with(p); ++it) {
    visit(std::string_view(it->first).substr(p.size()), it->second, it->first);
  }
}

void ReadOpenSection(const IniValues& values, const SettingKey& key, void* record) {
  switch (key.field.type) {
    case KeyType::GyroOffsets: {
      auto& map = FieldOf<std::map<std::string, Settings::GyroOffset>>(key, record);
      ForEachEntry(values, key.section, [&](std::string_view guid, const std::string& value, const std::string& full) {
        std::istringstream in(value);
        in.imbue(std::locale::classic());
        Settings::GyroOffset o;
        in >> o.x >> o.y >> o.z;
        // An offset is below 0.35 rad/s. Older builds wrote six significant
        // digits, which rounds an accepted offset just below the bound up to
        // "0.35": that one is taken just inside the bound, not dropped (the
        // next save would lose the player's calibration).
        const auto fits = [](float& v) {
          if (!std::isfinite(v) || std::fabs(v) > 0.35f) return false;
          if (std::fabs(v) == 0.35f) v = std::copysign(std::nextafter(0.35f, 0.0f), v);
          return true;
        };
        if (!in.fail() && fits(o.x) && fits(o.y) && fits(o.z)) {
          map.insert_or_assign(std::string(guid), o);
        } else {
          LogWarn("settings: {} = '{}' is not a gyro offset", full, value);
        }
      });
      break;
    }
    case KeyType::Switches: {
      auto& map = FieldOf<std::map<std::string, bool>>(key, record);
      ForEachEntry(values, key.section, [&](std::string_view name, const std::string& value, const std::string&) {
        map.insert_or_assign(std::string(name), ParseIniBool(value));
      });
      break;
    }
    case KeyType::Bindings: {
      auto& map = FieldOf<std::map<std::string, std::string>>(key, record);
      ForEachEntry(values, key.section, [&](std::string_view name, const std::string& value, const std::string&) {
        if (!value.empty()) map.insert_or_assign(std::string(name), value);
      });
      break;
    }
    default:
      break;
  }
}

void LimitInt(const SettingKey& key, std::int32_t& v) {
  const ReadLimit& l = key.limit;
  const auto lo = static_cast<std::int32_t>(l.lo);
  const auto hi = static_cast<std::int32_t>(l.hi);
  switch (l.kind) {
    case LimitKind::Range:
    case LimitKind::FiniteRange:
      limit::Range(v, lo, hi);
      break;
    case LimitKind::OneWhenPositive:
      limit::OneWhenPositive(v);
      break;
    case LimitKind::ZeroOrRange:
      v = v <= 0 ? 0 : std::clamp(v, lo, hi);
      break;
    case LimitKind::InRangeOrDefault:
      if (v < lo || v > hi) v = DefaultOf<std::int32_t>(key);
      break;
    case LimitKind::Anisotropy:
      // Anisotropic filtering exists at 2, 4, 8 and 16 samples; 0 is the original's trilinear filtering.
      v = v > 15 ? 16 : v > 7 ? 8 : v > 3 ? 4 : v >= 2 ? 2 : 0;
      break;
    case LimitKind::OlderUltra:
      if (v == 5) {
        v = 2;
      } else {
        limit::Range(v, 0, 4);
        if (v == 2) {
          v = 3;
          LogInfo(
              "settings: ray quality Ultra from an older version is now Ultra with every light's traced shadows, "
              "bounce light and glossy reflections");
        }
      }
      break;
    case LimitKind::None:
    case LimitKind::Words:
      break;
  }
}

void LimitFloat(const SettingKey& key, float& v) {
  const ReadLimit& l = key.limit;
  const auto lo = static_cast<float>(l.lo);
  const auto hi = static_cast<float>(l.hi);
  switch (l.kind) {
    case LimitKind::Range:
      v = std::clamp(v, lo, hi);
      break;
    case LimitKind::FiniteRange:
      limit::Finite(v, lo, hi, DefaultOf<float>(key));
      break;
    case LimitKind::ZeroOrRange:
      v = (!std::isfinite(v) || v <= 0.0f) ? 0.0f : std::clamp(v, lo, hi);
      break;
    case LimitKind::InRangeOrDefault:
      if (!(v >= lo && v <= hi)) v = DefaultOf<float>(key);
      break;
    default:
      break;
  }
}

// A text that is none of the words becomes the first of them.
void LimitText(const SettingKey& key, std::string& v) {
  if (key.limit.kind != LimitKind::Words) return;
  std::string_view words = key.limit.words;
  const std::string_view first = words.substr(0, words.find(' '));
  while (!words.empty()) {
    const std::size_t end = std::min(words.find(' '), words.size());
    if (words.substr(0, end) == v) return;
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  v.assign(first);
}

void WriteText(std::string& out, const SettingKey& key, std::string_view value) {
  // Outside text with a line break would start a line of its own when read
  // back (a forged key or section), so such a value is saved empty.
  if (HasLineBreak(value)) {
    LogWarn("settings: {}.{} is not saved: its value holds a line break", key.section, key.name);
    value = {};
  }
  const bool quoted = key.write == WriteForm::Quoted;
  ini::AppendKeyPrefix(out, key.name);
  if (quoted) out.push_back('"');
  out.append(value);
  if (quoted) out.push_back('"');
  out.push_back('\n');
}

void WriteOpenSection(std::string& out, const SettingKey& key, const void* record) {
  const void* r = record;
  switch (key.field.type) {
    case KeyType::GyroOffsets:
      for (const auto& [guid, o] : FieldOf<std::map<std::string, Settings::GyroOffset>>(key, r)) {
        if (!CheckEntry(key.section, guid, {})) continue;
        ini::AppendKeyPrefix(out, guid);
        // The shortest form that reads back exactly: six digits would round
        // an offset the calibrator accepted just below the limit up to it,
        // and the load would then refuse that controller's calibration.
        fmt::format_to(std::back_inserter(out), "{} {} {}\n", o.x, o.y, o.z);
      }
      break;
    case KeyType::Switches:
      for (const auto& [name, on] : FieldOf<std::map<std::string, bool>>(key, r)) {
        if (CheckEntry(key.section, name, {})) ini::AppendBool(out, name, on);
      }
      break;
    case KeyType::Bindings:
      for (const auto& [name, text] : FieldOf<std::map<std::string, std::string>>(key, r)) {
        if (!text.empty() && CheckEntry(key.section, name, text)) ini::AppendText(out, name, text);
      }
      break;
    default:
      break;
  }
}

}  // namespace

void* LoadRecord(Settings& s, KeyRecord record) {
  switch (record) {
    case KeyRecord::Settings:
      return &s;
    case KeyRecord::HdrColor:
      return &s.display.hdr_color;
    case KeyRecord::OriginalBlock:
      return &s.graphics;
    case KeyRecord::EnhancedBlock:
      return &s.enhancedGraphics;
  }
  return &s;
}

const void* SaveRecord(const Settings& s, KeyRecord record) {
  switch (record) {
    case KeyRecord::Settings:
      return &s;
    case KeyRecord::HdrColor:
      return &s.display.hdr_color;
    case KeyRecord::OriginalBlock:
      return s.pipelineMode == 0 ? &s.graphics : &s.originalGraphics;
    case KeyRecord::EnhancedBlock:
      return s.pipelineMode == 1 ? &s.graphics : &s.enhancedGraphics;
  }
  return &s;
}

const SettingKey* FindKeyOfField(KeyRecord kind, const void* record, const void* field) {
  for (const SettingKey& key : SettingsKeys()) {
    if (key.field.record == kind && key.field.at(const_cast<void*>(record)) == field) return &key;
  }
  return nullptr;
}

bool IsInFile(const IniValues& values, const SettingKey& key) {
  return values.contains(FullKey(key.section, key.name).View());
}

void ReadSettingKey(const IniValues& values, const SettingKey& key, void* record) {
  if (key.IsOpenSection()) {
    ReadOpenSection(values, key, record);
  } else {
    const FullKey full(key.section, key.name);
    switch (key.field.type) {
      case KeyType::Int:
        ReadInt(values, full.View(), FieldOf<std::int32_t>(key, record));
        break;
      case KeyType::Float:
        ReadFloat(values, full.View(), FieldOf<float>(key, record));
        break;
      case KeyType::Bool:
        ReadBool(values, full.View(), FieldOf<bool>(key, record));
        break;
      case KeyType::Text:
        ReadString(values, full.View(), FieldOf<std::string>(key, record));
        break;
      case KeyType::Hex:
        if (const auto it = values.find(full.View()); it != values.end() && !it->second.empty()) {
          if (const auto v = ParseHex32(it->second)) {
            FieldOf<std::uint32_t>(key, record) = *v;
          } else {
            LogWarn("settings: {} = '{}' is not a hex number", full.View(), it->second);
          }
        }
        break;
      default:
        break;
    }
  }
  if (key.olderVersion != nullptr && key.field.record == KeyRecord::Settings) {
    key.olderVersion(values, key, *static_cast<Settings*>(record));
  }
  if (key.limit.at == LimitAt::Read) LimitSettingKey(key, record);
}

void LimitSettingKey(const SettingKey& key, void* record) {
  switch (key.field.type) {
    case KeyType::Int:
      LimitInt(key, FieldOf<std::int32_t>(key, record));
      break;
    case KeyType::Float:
      LimitFloat(key, FieldOf<float>(key, record));
      break;
    case KeyType::Text:
      LimitText(key, FieldOf<std::string>(key, record));
      break;
    default:
      break;
  }
}

bool IsEmptyOpenSection(const SettingKey& key, const void* record) {
  if (!key.IsOpenSection()) return false;
  const void* r = record;
  switch (key.field.type) {
    case KeyType::GyroOffsets:
      return FieldOf<std::map<std::string, Settings::GyroOffset>>(key, r).empty();
    case KeyType::Switches:
      return FieldOf<std::map<std::string, bool>>(key, r).empty();
    case KeyType::Bindings:
      return FieldOf<std::map<std::string, std::string>>(key, r).empty();
    default:
      return false;
  }
}

void WriteSettingKey(std::string& out, const SettingKey& key, const void* record) {
  out.append(key.comment);
  if (key.IsOpenSection()) {
    WriteOpenSection(out, key, record);
    return;
  }
  const void* r = record;
  switch (key.field.type) {
    case KeyType::Int: {
      std::int32_t v = FieldOf<std::int32_t>(key, r);
      if (key.write == WriteForm::Limited) {
        v = std::clamp(v, static_cast<std::int32_t>(key.limit.lo), static_cast<std::int32_t>(key.limit.hi));
      } else if (key.write == WriteForm::OlderUltraAsFive && v == 2) {
        v = 5;
      }
      ini::AppendInt(out, key.name, v);
      break;
    }
    case KeyType::Float:
      ini::AppendFloat(out, key.name, FieldOf<float>(key, r));
      break;
    case KeyType::Bool:
      ini::AppendBool(out, key.name, FieldOf<bool>(key, r));
      break;
    case KeyType::Text:
      WriteText(out, key, FieldOf<std::string>(key, r));
      break;
    case KeyType::Hex:
      ini::AppendKeyPrefix(out, key.name);
      fmt::format_to(std::back_inserter(out), "{:x}\n", FieldOf<std::uint32_t>(key, r));
      break;
    default:
      break;
  }
}

}  // namespace hv
